/*
 * Tests the I/O contraptions from the outside: made by type name in a document, with the
 * processors coming from the shared pool. The fixture registers the makers and then creates the
 * document; the tests create, connect and delete contraptions and look at the pool to see which
 * pairs are taken. Two tests also run blocks through a sound-out and read the file on disk, to
 * check that clearing the document completes a recording and that recalling a preset starts none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IOTestSupport.h"
#include "engine/PFAux.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/PFInstanceNumberer.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"

namespace pf {
namespace {

// The factory, the document and the pool are shared by the whole program, so each test has to
// leave them empty for the next. SetUp checks this for the factory before it registers anything.
class IOMakerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PFContraptionFactory::Instance().MakerCount(), 0);
        // Registered first, the Source maker gets index 0 and the I/O makers follow from index 1,
        // which SixteenTypesInTheirOrder relies on.
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMaker(source), 0);
        ASSERT_EQ(RegisterIOContraptionMakers(), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<fake::AppData>());
    }
    void TearDown() override
    {
        // The document goes before the makers and the pool, because its contraptions use
        // processors that return to the pool when they are deleted.
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        // Unregisters from the end, asking for the count anew each time, so the index stays valid
        // as the list shrinks.
        while (factory.MakerCount() > 0)
            factory.UnregisterMaker(*factory.GetMaker(factory.MakerCount() - 1));
        PFIOContraptionPool::DestroyInstance();
    }

    test::TestMaker<test::TestSource> source{"Source", "Sources"};
    fake::DocDialogs dialogs;
    fake::ScopedPorts ports;
    PFDocument* doc = nullptr;
};

TEST_F(IOMakerTest, SixteenTypesInTheirOrder)
{
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    // The Source maker, SoundIn, SoundOut, seven AuxOut and seven AuxIn.
    ASSERT_EQ(factory.MakerCount(), 17);
    const char* names[] = {"SoundIn", "SoundOut", "AuxOut1", "AuxOut2", "AuxOut3", "AuxOut4", "AuxOut5", "AuxOut6",
                           "AuxOut7", "AuxIn1", "AuxIn2", "AuxIn3", "AuxIn4", "AuxIn5", "AuxIn6", "AuxIn7"};
    for (int i = 0; i < 16; ++i) {
        const PFContraptionMaker* maker = factory.GetMaker(i + 1);
        EXPECT_EQ(maker->TypeName(), names[i]);
        EXPECT_EQ(maker->Category(), "Input / Output");
        EXPECT_TRUE(maker->HasUniqueNames());
        EXPECT_EQ(maker->HelpContext(), i == 0 ? 1000 : i == 1 ? 1001 : 1024);
        EXPECT_FALSE(maker->HasForm());
    }
    EXPECT_EQ(RegisterIOContraptionMakers(), 16);  // registered once only
}

TEST_F(IOMakerTest, EachPairOnceAndItsProcessorReturnsToThePool)
{
    PFContraption* aux3 = doc->CreateContraptionByType("AuxIn3");
    ASSERT_NE(aux3, nullptr);
    EXPECT_EQ(aux3->Name(), "AuxIn3");
    EXPECT_EQ(aux3->OutletCount(), 2);
    EXPECT_FALSE(PFContraptionFactory::Instance().FindMaker("AuxIn3")->CanCreate());
    EXPECT_EQ(doc->CreateContraptionByType("AuxIn3"), nullptr);
    // Inputs are counted with SoundIn as 0 and AuxIn1 to AuxIn7 as 1 to 7.
    EXPECT_TRUE(PFIOContraptionPool::Instance().IsInputInUse(3));

    PFContraption* aux2 = doc->CreateContraptionByType("AuxOut2");
    // Kept to compare after the deletion. The pool goes on holding the processor, so this pointer
    // outlives aux2, which must not be used once it is deleted.
    SGSignalProcessor* processor = &aux2->Processor();
    EXPECT_EQ(aux2->InletCount(), 2);
    PFContraption* src = doc->CreateContraptionByType("Source");
    ASSERT_TRUE(doc->Connect(*src, 0, *aux2, 0));
    doc->DeleteContraption(aux2);
    EXPECT_FALSE(PFIOContraptionPool::Instance().IsOutputInUse(2));
    // A processor back in the pool belongs to no graph, and the source no longer lists it as a
    // target; a connection left behind would reach into the pair's next use.
    EXPECT_EQ(processor->Context(), nullptr);
    EXPECT_TRUE(src->Processor().OutletTargets(0).empty());
    PFContraption* again = doc->CreateContraptionByType("AuxOut2");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(&again->Processor(), processor);
    // Created again, the same object joins the document's graph as a new one would.
    EXPECT_EQ(processor->Context(), &doc->Graph());

    PFContraption* in = doc->CreateContraptionByType("SoundIn", "Microphone");
    EXPECT_EQ(in->Name(), "Microphone");  // a requested name is kept
    EXPECT_EQ(static_cast<SGSignalProcessor*>(PFIOContraptionPool::Instance().GetSoundIn()), &in->Processor());
}

TEST_F(IOMakerTest, APairWithoutAFreeNameStaysFree)
{
    // Other contraptions hold every name SoundIn could take (an AuxIn that asked for "SoundIn",
    // Sources that asked for every numbered one): nothing is made, and the pair is still free
    // once one of those names is given back.
    std::vector<PFContraption*> holders;
    holders.push_back(doc->CreateContraptionByType("AuxIn1", "SoundIn"));
    ASSERT_EQ(holders.back()->Name(), "SoundIn");
    for (int i = 1; i <= PFInstanceNumberer::kMax; ++i)
        holders.push_back(doc->CreateContraptionByType("Source", "SoundIn_" + std::to_string(i)));
    ASSERT_EQ(holders.back()->Name(), "SoundIn_1024");
    // Creation fails for want of a name, not of a processor. The pair must not stay marked as
    // taken, or SoundIn could not be made again after a name is freed.
    EXPECT_EQ(doc->CreateContraptionByType("SoundIn"), nullptr);
    EXPECT_FALSE(PFIOContraptionPool::Instance().IsInputInUse(0));
    EXPECT_TRUE(PFContraptionFactory::Instance().FindMaker("SoundIn")->CanCreate());

    // The first holder is the AuxIn1 with the plain name, so the new SoundIn gets "SoundIn"
    // without a number.
    doc->DeleteContraption(holders.front());
    PFContraption* in = doc->CreateContraptionByType("SoundIn");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->Name(), "SoundIn");
    EXPECT_TRUE(PFIOContraptionPool::Instance().IsInputInUse(0));
}

TEST_F(IOMakerTest, ClearingTheDocumentCompletesARecording)
{
    iotest::ScratchDir dir;
    const std::string path = dir.File("take.wav");
    PFContraption* out = doc->CreateContraptionByType("SoundOut");
    PFContraption* src = doc->CreateContraptionByType("Source");
    doc->Connect(*src, 0, *out, 0);
    auto& soundOut = static_cast<PFSoundOut&>(out->Processor());
    soundOut.outputFile.SetValue(path);
    soundOut.PropertiesChanged();
    soundOut.action.SetValue(PFSoundOut::kRecord);
    for (int i = 0; i < 20; ++i)
        doc->ProcessBlock();
    ASSERT_EQ(soundOut.CurrentState(), PFSoundOut::kRecording);
    // Cleared with the recording still running and no stop requested, so releasing the processor
    // has to complete the file.
    doc->Clear();
    EXPECT_EQ(PFIOContraptionPool::Instance().GetSoundOut(), nullptr);
    // The reference is still good here, since the processor stays with the pool while its
    // contraption is gone.
    EXPECT_EQ(soundOut.CurrentState(), PFSoundOut::kNoFile);
    const auto wave = iotest::ReadWave(path);
    // Two channels, 20 blocks and 256 frames a block make 10240 samples: not one block may be lost
    // at the end.
    ASSERT_EQ(wave.samples.size(), 2u * 20u * 256u);
    EXPECT_EQ(wave.samples[0], 32767);  // the source's 1.0 on the left
    // Only the left inlet was connected, so the right channel is silent.
    EXPECT_EQ(wave.samples[1], 0);
}

// A preset stored while a recording was requested holds that request; recalling it (also from a
// MIDI program change on the audio thread) must not start recording over the file.
TEST_F(IOMakerTest, RecallingAPresetStartsNoRecording)
{
    iotest::ScratchDir dir;
    const std::string path = dir.File("keep.wav");
    // The size tells the outcomes apart: the file holds 2000 samples, while recording the five
    // blocks below would give 5 * 256 * 2 = 2560.
    iotest::WriteWave(path, 44100, 2, std::vector<int16_t>(2000, 321));
    PFContraption* out = doc->CreateContraptionByType("SoundOut");
    auto& soundOut = static_cast<PFSoundOut&>(out->Processor());
    {
        SGLock lock(doc->GraphLock());
        soundOut.outputFile.SetValue(path);
        soundOut.PropertiesChanged();
    }
    soundOut.fileMode.SetValue(PFSoundOut::kOverwrite);
    soundOut.action.SetValue(PFSoundOut::kRecord);
    out->StorePreset(3);
    soundOut.action.SetValue(PFSoundOut::kStop);
    // Clears the mark left by the two SetValue calls, so that a request seen by the blocks below
    // could only come from the recall.
    soundOut.action.TestAndClearChanged();
    out->RecallPreset(3);
    // Shows that the recall did restore the preset's other values, so the stopped state below
    // isn't the result of a recall that did nothing.
    EXPECT_EQ(soundOut.fileMode.Get(), PFSoundOut::kOverwrite);
    for (int i = 0; i < 5; ++i)
        doc->ProcessBlock();
    EXPECT_EQ(soundOut.CurrentState(), PFSoundOut::kStopped);
    EXPECT_EQ(iotest::ReadWave(path).samples.size(), 2000u);
}

} // namespace
} // namespace pf
