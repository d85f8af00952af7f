// The user-interface thread edits the patch while another thread runs block steps the way the
// engine does (holding the graph lock for a whole device buffer of several blocks).
#include "Fixture.h"

#include <atomic>
#include <thread>

#include "patch/PFPropertyControllerTable.h"

using DocumentThreads = PatchFixture;

TEST_F(DocumentThreads, EditsWhileBlocksRun)
{
    std::atomic<bool> done{false};
    std::atomic<int> buffers{0};
    doc->Play();
    std::thread audio([&] {
        while (!done.load()) {
            SGLock lock(doc->GraphLock());
            for (int block = 0; block < 4; ++block)
                doc->ProcessBlock();
            // A preset recall from the audio thread, as preset automation makes it.
            if (PFContraption* first = PFContraptionFactory::Instance().GetContraption(0)) {
                first->ClearCurrentPreset();
                first->RecallPreset(buffers.load() % 3);
            }
            buffers.fetch_add(1);
        }
    });

    for (int round = 0; round < 60; ++round) {
        // At least one device buffer between rounds, so edits and blocks interleave.
        int seen = buffers.load();
        while (buffers.load() == seen)
            std::this_thread::yield();
        PFContraption* src = doc->CreateContraptionByType("Source");
        PFContraption* fx = doc->CreateContraptionByType("Flanger");
        PFContraption* out = doc->CreateContraptionByType("Sink");
        doc->Connect(*src, 0, *fx, 0);
        doc->Connect(*fx, 0, *out, 0);
        doc->Connect(*fx, 0, *fx, 1);
        {
            SGLock lock(doc->GraphLock());
            fx->Controllers().GetController(2);
        }
        Proc(fx)->gain.SetValue(0.1 * round);
        Proc(fx)->file.SetValue(round % 2 ? "a.wav" : "b.wav");
        fx->StorePreset(round % 3);
        fx->ClearPreset((round + 1) % 3);
        ports.clipboard.text = "preset: Flanger { 0, 2, 0.5 }";
        fx->PastePreset(round % 3);
        fx->RecallPreset(round % 3);
        PFContraption* first = PFContraptionFactory::Instance().GetContraption(0);
        first->StorePreset(round % 3);
        doc->SetLoopRange(0.0, 96.0 + round);
        doc->SetTempo(100.0 + round);
        doc->Disconnect(*fx, 0, *out, 0);
        if (round % 2 == 0) {
            doc->DeleteContraption(out);
            doc->DeleteContraption(src);
        }
    }
    done.store(true);
    audio.join();
    EXPECT_GT(buffers.load(), 0);
}
