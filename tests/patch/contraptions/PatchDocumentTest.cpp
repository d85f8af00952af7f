/*
 * Drives a document through its public calls and checks its defaults, tempo limits, contraption
 * creation and deletion, signal graph, transport state and block step. Every test gets a fresh
 * fixture object from GoogleTest, whose members supply the document, its scripted dialogs, the
 * application data and a pooled sound input type. Most tests make contraptions by type, connect
 * them, step the graph with ProcessBlock and read the result at the sink. Makers registered with
 * the shared factory must be unregistered by the test that added them.
 */
#include "Fixture.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "patch/PFPropertyControllerTable.h"
#include "tests/support/AllocationCounter.h"

using PatchDocument = PatchFixture;

TEST_F(PatchDocument, NewDocumentDefaults)
{
    EXPECT_EQ(PFDocument::Instance(), doc);
    EXPECT_EQ(doc->SamplesPerTick(), 918.75);
    EXPECT_DOUBLE_EQ(doc->Tempo(), 120.0);
    EXPECT_EQ(doc->SongPosition(), 0.0);
    EXPECT_FALSE(doc->IsPlaying());
    EXPECT_FALSE(doc->IsLooping());
    // Values that no default has, so a GetLoopRange that wrote nothing would fail the checks.
    double start = -1, end = -1;
    doc->GetLoopRange(start, end);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 768.0);
    EXPECT_EQ(doc->ContraptionCount(), 0);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(doc->IsAutomationPlayEnabled());
    EXPECT_FALSE(doc->IsAutomationRecordEnabled());
    EXPECT_FALSE(doc->IsAnyControllerRecording());
    // A second CreateInstance keeps the first.
    pf::fake::DocDialogs other;
    EXPECT_EQ(PFDocument::CreateInstance(other, std::make_unique<pf::fake::AppData>()), doc);
}

TEST_F(PatchDocument, Tempo)
{
    EXPECT_TRUE(doc->SetTempo(90.0));
    EXPECT_NEAR(doc->Tempo(), 90.0, 1e-9);
    EXPECT_TRUE(doc->IsModified());

    // The accepted range is 1 to 999: 0.5 and 1000 lie just outside it. A refused value leaves the
    // earlier 90 in force.
    const double refused[] = {0.0, -120.0, std::nan(""), std::numeric_limits<double>::infinity(), 0.5, 1000.0};
    for (double bpm : refused) {
        EXPECT_FALSE(doc->SetTempo(bpm)) << bpm;
        EXPECT_NEAR(doc->Tempo(), 90.0, 1e-9) << bpm;
    }
    EXPECT_TRUE(doc->SetTempo(1.0));
    EXPECT_TRUE(doc->SetTempo(999.0));

    // The document is modified at this point, so the answer to the save question is queued before
    // New needs it.
    dialogs.saveChanges.push_back(pf::fake::DocDialogs::Answer::No);
    ASSERT_TRUE(doc->New());
    EXPECT_FALSE(doc->IsModified());
    doc->SetSamplesPerTick(1000.0);
    EXPECT_EQ(doc->SamplesPerTick(), 1000.0);
    // Unlike SetTempo, setting the samples per tick does not mark the document modified.
    EXPECT_FALSE(doc->IsModified());
    doc->SetSamplesPerTick(std::nan(""));
    EXPECT_EQ(doc->SamplesPerTick(), 1000.0);
    // Where SetTempo refuses, this setter clamps: more samples per tick mean a slower tempo, so 0
    // and -5 end at 999 and 1e12 ends at 1. Only NaN is ignored.
    doc->SetSamplesPerTick(0.0);
    EXPECT_NEAR(doc->Tempo(), 999.0, 1e-9);
    doc->SetSamplesPerTick(-5.0);
    EXPECT_NEAR(doc->Tempo(), 999.0, 1e-9);
    doc->SetSamplesPerTick(1e12);
    EXPECT_NEAR(doc->Tempo(), 1.0, 1e-9);
}

TEST_F(PatchDocument, UnknownTypeLeavesTheLockFreeAndTheDocumentClean)
{
    EXPECT_THROW(doc->CreateContraptionByType("Nonesuch"), PFUnknownContraptionTypeError);
    EXPECT_FALSE(doc->IsModified());
    bool locked = false;
    // The try comes from a second thread because a thread that already holds a mutex learns
    // nothing by trying it again: a recursive one would let it in, and for std::mutex the try is
    // undefined. The join makes the result visible here.
    std::thread other([&] { locked = std::unique_lock<SGMutex>(doc->GraphLock(), std::try_to_lock).owns_lock(); });
    other.join();
    EXPECT_TRUE(locked);
}

TEST_F(PatchDocument, PooledTypeInUseMakesNothing)
{
    // Lend the pooled processor out without touching the document.
    PFContraption* lent = PFContraptionFactory::Instance().CreateContraptionByIndex(soundIn.Index());
    ASSERT_NE(lent, nullptr);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(doc->MakerCanCreate(soundIn.Index()));
    EXPECT_EQ(doc->CreateContraptionByIndex(soundIn.Index()), nullptr);
    EXPECT_FALSE(doc->IsModified());
    // Deleting the lent contraption gives the pooled processor back, so the type can be created
    // again.
    doc->DeleteContraption(lent);
    EXPECT_TRUE(doc->MakerCanCreate(soundIn.Index()));
    EXPECT_NE(doc->CreateContraptionByIndex(soundIn.Index()), nullptr);
}

TEST_F(PatchDocument, GraphEditsMarkTheDocumentAndProcess)
{
    PFContraption* src = doc->CreateContraptionByType("Source");
    PFContraption* fx = doc->CreateContraptionByType("Flanger");
    PFContraption* out = doc->CreateContraptionByType("Sink");
    EXPECT_TRUE(doc->IsModified());
    ASSERT_TRUE(doc->Connect(*src, 0, *fx, 0));
    ASSERT_TRUE(doc->Connect(*fx, 0, *out, 0));
    Proc(fx)->gain.SetValue(0.5);
    doc->ProcessBlock();
    EXPECT_EQ(static_cast<pf::test::TestSink&>(out->Processor()).last, 0.5f);
    EXPECT_TRUE(doc->Disconnect(*src, 0, *fx, 0));
    // This connection was never made, so there is nothing to remove.
    EXPECT_FALSE(doc->Disconnect(*src, 3, *fx, 0));
    doc->ProcessBlock();
    // With its source gone the flanger passes on silence, not the 0.5 of the block before.
    EXPECT_EQ(static_cast<pf::test::TestSink&>(out->Processor()).last, 0.0f);
}

TEST_F(PatchDocument, ClearDeletesNewestFirstAndKeepsTheLoop)
{
    struct Logged : pf::test::TestSink {
        ~Logged() override { order().push_back(tag); }
        // A local class cannot have static data members, so the log lives in a static inside a
        // function.
        static std::vector<int>& order()
        {
            static std::vector<int> log;
            return log;
        }
        int tag = 0;
    };
    pf::test::TestMaker<Logged> logged{"Logged", "Test"};
    PFContraptionFactory::Instance().RegisterMaker(logged);
    for (int i = 1; i <= 3; ++i)
        static_cast<Logged&>(doc->CreateContraptionByType("Logged")->Processor()).tag = i;
    doc->EnableLoop();
    doc->SetLoopRange(96.0, 192.0);
    doc->SetTempo(100.0);
    doc->Play();
    doc->SetSongPosition(50.0);
    // Drops anything logged so far, so that only the deletions made by Clear are compared.
    Logged::order().clear();
    doc->Clear();
    EXPECT_EQ(Logged::order(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(doc->ContraptionCount(), 0);
    EXPECT_FALSE(doc->IsPlaying());
    EXPECT_EQ(doc->SongPosition(), 0.0);
    EXPECT_DOUBLE_EQ(doc->Tempo(), 120.0);
    EXPECT_TRUE(doc->IsLooping());
    double start = 0, end = 0;
    doc->GetLoopRange(start, end);
    EXPECT_EQ(start, 96.0);
    EXPECT_EQ(end, 192.0);
    EXPECT_EQ(app->resets, 1);
    PFContraptionFactory::Instance().UnregisterMaker(logged);
}

TEST_F(PatchDocument, TransportStateForTheControllers)
{
    EXPECT_EQ(doc->TransportState(), TransportStopped);
    doc->Play();
    EXPECT_EQ(doc->TransportState(), TransportPlaying);
    doc->EnableAutomationRecord();
    EXPECT_EQ(doc->TransportState(), TransportRecording);
    // The transport still runs and recording is still enabled, yet controllers see it as stopped:
    // automation play gates both other states.
    doc->DisableAutomationPlay();
    EXPECT_EQ(doc->TransportState(), TransportStopped);
    doc->EnableAutomationPlay();
    doc->DisableAutomationRecord();
    doc->Stop();
    EXPECT_EQ(doc->TransportState(), TransportStopped);
}

TEST_F(PatchDocument, BlockStepAllocatesNothing)
{
    PFContraption* src = doc->CreateContraptionByType("Source");
    PFContraption* a = doc->CreateContraptionByType("Flanger");
    PFContraption* b = doc->CreateContraptionByType("Flanger");
    PFContraption* out = doc->CreateContraptionByType("Sink");
    doc->Connect(*src, 0, *a, 0);
    doc->Connect(*src, 0, *b, 0);
    doc->Connect(*a, 0, *out, 0);
    doc->Connect(*b, 0, *out, 0); // a summing inlet
    doc->Connect(*b, 0, *a, 1);   // and a feedback loop through a's second inlet
    doc->Connect(*a, 0, *b, 1);
    {
        // Controllers that the block step updates.
        SGLock lock(doc->GraphLock());
        ASSERT_NE(a->Controllers().GetController(2), nullptr);
        ASSERT_NE(b->Controllers().GetPresetController(), nullptr);
    }
    a->StorePreset(1);
    doc->Play();
    doc->ProcessBlock(); // warm up
    pf::test::CountAllocationsOnThisThread();
    pf::test::StartCountingAllocations();
    for (int i = 0; i < 100; ++i) {
        doc->ProcessBlock();
        if (i == 50) {
            SGLock lock(doc->GraphLock()); // a preset recall as the audio thread makes it
            // StorePreset made slot 1 current, and recalling the current slot does nothing.
            // Clearing it first makes the recall do its work inside the counted stretch.
            a->ClearCurrentPreset();
            a->RecallPreset(1);
        }
    }
    pf::test::StopCountingAllocations();
    EXPECT_EQ(pf::test::CountedAllocations(), 0);
    // One warm-up block and 100 counted ones.
    EXPECT_EQ(Proc(a)->blocks, 101);
}
