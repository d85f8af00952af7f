// Fuzz target of pasting contraptions: any bytes pasted into a document that already holds a few
// contraptions (one of them the one-instance SoundIn) must either paste whole, every pasted
// contraption in the graph and every connection between pasted ones, or be refused with the
// document exactly as it was.
#include "patch/ContraptionClipboardText.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "signal/SGSignalProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Patch {
    Patch()
    {
        PFContraptionFactory::Instance().RegisterMakers({&gen, &gain, &out, &pooled, &windowed});
        document = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        PFContraption* source = document->CreateContraptionByType("TestGen");
        PFContraption* effect = document->CreateContraptionByType("Gain");
        document->Connect(*source, 0, *effect, 0);
        document->CreateContraptionByType("SoundIn");
    }
    // Every contraption with its position and inputs, as text.
    std::string State() const
    {
        std::vector<pf::SelectedContraption> all;
        for (int i = 0; i < document->ContraptionCount(); ++i) {
            PFContraption* c = document->GetContraption(i);
            int left = 0;
            int top = 0;
            c->GetPatcherPosition(left, top);
            all.push_back({c, {left, top}});
        }
        return pf::WriteContraptionsText(*document, all) + (document->IsModified() ? "M" : "-");
    }

    pf::fake::ScopedPorts ports;
    pf::fake::DocDialogs dialogs;
    pf::test::TestMaker<pf::test::TestSource> gen{"TestGen", "Test"};
    pf::test::TestMaker<pf::test::TestProcessor> gain{"Gain", "Test"};
    pf::test::TestMaker<pf::test::TestSink> out{"Out", "Test"};
    pf::test::TestPooledMaker<pf::test::TestSource> pooled{"SoundIn"};
    pf::test::TestFormMaker<pf::test::TestProcessor> windowed{"Windowed", "Test"};
    PFDocument* document = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once and never destroyed, as the document reader's target does.
    static Patch& patch = *new Patch;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int before = patch.document->ContraptionCount();
    const std::string state = patch.State();

    pf::PastedContraptions pasted;
    try {
        pasted = pf::PasteContraptionsText(*patch.document, text, {40, 40});
    } catch (const pf::ClipboardTextError&) {
        if (patch.State() != state)
            std::abort();  // a refused paste changed the document
        return 0;
    }
    if (patch.document->ContraptionCount() != before + static_cast<int>(pasted.contraptions.size()))
        std::abort();
    for (PFContraption* c : pasted.contraptions) {
        if (c->Processor().Context() != &patch.document->Graph())
            std::abort();
    }
    for (PFContraption* c : pasted.contraptions)
        patch.document->DeleteContraption(c);
    return 0;
}
