// The every-type document (bench/every-type.pfz, written by bench/make_every_type): it holds one
// contraption of every registered type, so a type added to a library without a place in the
// document fails here by name; every contraption with outlets leads to an output, so the graph runs
// it; and opened as the program opens it, with the shipped test soundfiles found through the search
// directories, it plays through the export's render core with every outlet finite, every
// contraption but the device-less auxiliary inputs sounding, and SoundOut audible and unclipped.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/EveryTypeDocument.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFWaveExport.h"
#include "engine/SoundfileLoader.h"
#include "patch/PFContraption.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"

namespace {

const std::string kDocument = std::string(PF_SOURCE_DIR) + "/bench/every-type.pfz";

class EveryTypeDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::bench::FindSoundfilesIn(std::string(PF_SOURCE_DIR) + "/tests/data");
        makers = std::make_unique<pf::bench::EveryTypeMakers>(PF_TEST_PLUGIN_DIR);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        ASSERT_TRUE(doc->Open(kDocument)) << kDocument;
        makers->QuietenPlugin();
    }
    void TearDown() override
    {
        PFDocument::DestroyInstance();
        makers.reset();
        pf::WaitForSoundfileLoads();
        pf::bench::ForgetSoundfileFolder();
    }

    std::unique_ptr<pf::bench::EveryTypeMakers> makers;
    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    PFDocument* doc = nullptr;
};

TEST_F(EveryTypeDocument, HoldsOneContraptionOfEveryRegisteredType)
{
    std::map<std::string, int> count;
    for (int i = 0; i < doc->ContraptionCount(); ++i)
        ++count[doc->GetContraption(i)->TypeName()];
    std::set<std::string> types;
    for (PFContraptionMaker* maker : makers->All()) {
        types.insert(maker->TypeName());
        EXPECT_EQ(count[maker->TypeName()], 1)
            << "bench/every-type.pfz holds no contraption of the type " << maker->TypeName()
            << ": give it a place in bench/EveryTypeDocument.h and run make_every_type";
    }
    for (const auto& [type, n] : count)
        EXPECT_TRUE(types.count(type)) << type << " is no registered type";
    EXPECT_EQ(doc->Tempo(), 120.0);
}

TEST_F(EveryTypeDocument, EveryContraptionLeadsToAnOutput)
{
    // Back from the outputs (the contraptions without outlets) along the connections.
    std::set<PFContraption*> reached;
    std::vector<PFContraption*> todo;
    for (int i = 0; i < doc->ContraptionCount(); ++i) {
        if (doc->GetContraption(i)->OutletCount() == 0)
            todo.push_back(doc->GetContraption(i));
    }
    while (!todo.empty()) {
        PFContraption* c = todo.back();
        todo.pop_back();
        if (!reached.insert(c).second)
            continue;
        int inlet = 0;
        int outlet = 0;
        PFContraption* source = nullptr;
        for (int k = 0; c->GetInputConnection(k, inlet, source, outlet); ++k)
            todo.push_back(source);
    }
    for (int i = 0; i < doc->ContraptionCount(); ++i)
        EXPECT_TRUE(reached.count(doc->GetContraption(i))) << doc->GetContraption(i)->Name() << " leads nowhere";
}

TEST_F(EveryTypeDocument, PlaysThroughTheRenderCoreFiniteAudibleAndUnclipped)
{
    PFIOContraptionPool& pool = PFIOContraptionPool::Instance();
    doc->ResetProcessors();
    doc->Play();
    doc->SetSongPosition(0.0);
    pf::bench::StartSoundInFile(pool);
    std::vector<int16_t> block(SGBlockLength * 2);
    std::map<std::string, bool> sounded;
    std::set<std::string> notFinite;
    int peak = 0;
    const int blocks = static_cast<int>(4.0 * SGSampleRate / SGBlockLength); // two bars
    for (int b = 0; b < blocks; ++b) {
        ASSERT_EQ(RenderExportChunk(*doc, pool, block.data(), SGBlockLength), 1u);
        for (int16_t s : block)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        for (int i = 0; i < doc->ContraptionCount(); ++i) {
            PFContraption* c = doc->GetContraption(i);
            bool& heard = sounded[c->Name()];
            for (int k = 0; k < c->OutletCount(); ++k) {
                const SGSignal& out = c->Processor().OutletSignal(k);
                for (uint32_t n = 0; n < SGBlockLength; ++n) {
                    if (!std::isfinite(out[n]))
                        notFinite.insert(c->Name());
                    heard = heard || std::fabs(out[n]) > 1e-4f;
                }
            }
        }
    }
    doc->Stop();
    EXPECT_TRUE(notFinite.empty()) << "not finite: " << *notFinite.begin();
    for (int i = 0; i < doc->ContraptionCount(); ++i) {
        PFContraption* c = doc->GetContraption(i);
        if (c->OutletCount() == 0 || c->TypeName().rfind("AuxIn", 0) == 0)
            continue;
        EXPECT_TRUE(sounded[c->Name()]) << c->Name() << " is silent";
    }
    EXPECT_GT(peak, 3277) << "SoundOut is all but silent";
    EXPECT_LT(peak, 32767) << "SoundOut clips";
}

} // namespace
