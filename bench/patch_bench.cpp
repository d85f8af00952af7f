// The patch document's block step over a chain of contraptions, the contraption record text, and
// pasting a copied chain.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "patch/ContraptionClipboardText.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFContraptionText.h"
#include "patch/PFDocument.h"
#include "patch/PFPropertyControllerTable.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"

namespace {

struct Patch {
    explicit Patch(int effects)
    {
        PFContraptionFactory::Instance().RegisterMakers({&fx, &source, &sink});
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        PFContraption* previous = doc->CreateContraptionByType("Source");
        for (int i = 0; i < effects; ++i) {
            PFContraption* next = doc->CreateContraptionByType("Fx");
            doc->Connect(*previous, 0, *next, 0);
            next->Controllers().GetController(2); // the gain gets a controller
            previous = next;
        }
        doc->Connect(*previous, 0, *doc->CreateContraptionByType("Sink"), 0);
        doc->Play();
    }
    ~Patch()
    {
        PFDocument::DestroyInstance();
        for (PFContraptionMaker* maker : {static_cast<PFContraptionMaker*>(&fx), static_cast<PFContraptionMaker*>(&source),
                                          static_cast<PFContraptionMaker*>(&sink)})
            PFContraptionFactory::Instance().UnregisterMaker(*maker);
    }

    pf::test::TestMaker<pf::test::TestProcessor> fx{"Fx", "Effects"};
    pf::test::TestMaker<pf::test::TestSource> source{"Source", "Sources"};
    pf::test::TestMaker<pf::test::TestSink> sink{"Sink", "Outputs"};
    pf::fake::DocDialogs dialogs;
    PFDocument* doc = nullptr;
};

// One 256-frame block of a chain of N gain contraptions, controllers updated.
void BM_DocumentBlockStep(benchmark::State& state)
{
    Patch patch(static_cast<int>(state.range(0)));
    for (auto _ : state)
        patch.doc->ProcessBlock();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DocumentBlockStep)->Arg(8)->Arg(64)->Arg(256);

// Writing and reading back one contraption record with all twenty presets stored.
void BM_ContraptionRecordRoundTrip(benchmark::State& state)
{
    Patch patch(1);
    PFContraption* c = patch.doc->GetContraption(1);
    for (int slot = 0; slot < PFContraption::kPresetCount; ++slot)
        c->StorePreset(slot);
    for (auto _ : state) {
        pf::TextWriter out;
        WriteContraption(out, *c);
        pf::TextReader in(out.Take());
        pf::ReadToken(in);
        pf::ReadToken(in);
        ReadContraptionBody(in, *c);
        benchmark::DoNotOptimize(in.Good());
    }
}
BENCHMARK(BM_ContraptionRecordRoundTrip);

// Pasting a copied chain of N gain contraptions (each with all twenty presets stored) with its
// N + 1 connections into the document: the text checked whole, the contraptions made and read,
// the group wired. Deleting the pasted group again is not timed.
void BM_PasteChain(benchmark::State& state)
{
    const int effects = static_cast<int>(state.range(0));
    Patch patch(effects);
    std::vector<pf::SelectedContraption> all;
    for (int i = 0; i < patch.doc->ContraptionCount(); ++i) {
        PFContraption* c = patch.doc->GetContraption(i);
        for (int slot = 0; slot < PFContraption::kPresetCount; ++slot)
            c->StorePreset(slot);
        all.push_back({c, {20 * i, 10 * i}});
    }
    const std::string text = pf::WriteContraptionsText(*patch.doc, all);
    for (auto _ : state) {
        const pf::PastedContraptions pasted = pf::PasteContraptionsText(*patch.doc, text, {0, 0});
        state.PauseTiming();
        if (pasted.contraptions.size() != all.size() || pasted.connections.size() != all.size() - 1) {
            state.SkipWithError("the chain was not pasted whole");
            break;
        }
        for (PFContraption* c : pasted.contraptions)
            patch.doc->DeleteContraption(c);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_PasteChain)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
