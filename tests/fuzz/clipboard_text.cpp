// Fuzz target of pasting contraptions: any bytes pasted into a small patch (a TestGen feeding a
// Gain, and the one-instance SoundIn) must either paste whole, every pasted contraption in the
// graph and every connection the paste reports made, or be refused with the document exactly as it
// was. What was pasted, cut, must be let go (its text reads back), then paste whole into an empty
// document, and copying it there must give the very same text: a cut that does not paste back
// loses what the user cut. The input is pasted as it is, line breaks inside quoted texts included.
//
// Every contraption type a document may hold is available (see FuzzPatch.h).
#include "patch/ContraptionClipboardText.h"
#include "patch/PFContraption.h"
#include "patch/PFDocument.h"
#include "patch/PFUiPorts.h"
#include "signal/SGSignalProcessor.h"
#include "tests/fuzz/FuzzPatch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using pf::fuzz::Check;


// The contraptions with the positions of their nodes.
std::vector<pf::SelectedContraption> Selection(const std::vector<PFContraption*>& contraptions)
{
    std::vector<pf::SelectedContraption> selection;
    for (PFContraption* c : contraptions) {
        int left = 0;
        int top = 0;
        c->GetPatcherPosition(left, top);
        selection.push_back({c, {left, top}});
    }
    return selection;
}

std::vector<PFContraption*> Everything(PFDocument& document)
{
    std::vector<PFContraption*> all;
    for (int i = 0; i < document.ContraptionCount(); ++i)
        all.push_back(document.GetContraption(i));
    return all;
}

// Every contraption with its position and inputs, as text, and the modified mark.
std::string State(PFDocument& document)
{
    return pf::WriteContraptionsText(document, Selection(Everything(document))) + (document.IsModified() ? "M" : "-");
}

// The clipboard of the cut.
class HeldText : public PFClipboard {
public:
    std::optional<std::string> text;
    std::optional<std::string> GetText() override { return text; }
    void SetText(const std::string& value) override { text = value; }
};

bool IsConnected(const pf::PastedContraptions::Connection& link)
{
    for (int k = 0; k < link.destination->InputConnectionCount(); ++k) {
        int inlet = 0;
        int outlet = 0;
        PFContraption* source = nullptr;
        if (link.destination->GetInputConnection(k, inlet, source, outlet) && source == link.source &&
            outlet == link.outlet && inlet == link.inlet)
            return true;
    }
    return false;
}

// A paste that must go through whole: everything in the graph, every reported connection made.
pf::PastedContraptions PasteWhole(PFDocument& document, const std::string& text, int countBefore,
                                  pf::PatcherPoint origin)
{
    pf::PastedContraptions pasted = pf::PasteContraptionsText(document, text, origin);
    Check(document.ContraptionCount() == countBefore + static_cast<int>(pasted.contraptions.size()),
          "a paste made other contraptions than it reports");
    for (PFContraption* c : pasted.contraptions)
        Check(c->Processor().Context() == &document.Graph(), "a pasted contraption is not in the graph");
    for (const auto& link : pasted.connections)
        Check(IsConnected(link), "a pasted connection was not made");
    return pasted;
}

// A TestGen feeding a Gain, and the SoundIn, in an otherwise empty document.
void SmallPatch(PFDocument& document)
{
    document.New();
    PFContraption* source = document.CreateContraptionByType("TestGen");
    PFContraption* effect = document.CreateContraptionByType("Gain");
    Check(source && effect && document.Connect(*source, 0, *effect, 0), "the small patch cannot be made");
    Check(document.CreateContraptionByType("SoundIn") != nullptr, "no SoundIn");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PFDocument& document = pf::fuzz::Document();
    pf::fuzz::WriteScratchSoundfiles();
    const std::string text(reinterpret_cast<const char*>(data), size);

    SmallPatch(document);
    const int before = document.ContraptionCount();
    const std::string state = State(document);
    pf::PastedContraptions pasted;
    try {
        pasted = PasteWhole(document, text, before, {40, 40});
    } catch (const pf::ClipboardTextError&) {
        pf::fuzz::CheckSame(state, State(document), "a refused paste changed the document");
        document.New();
        return 0;
    }

    // What was pasted, copied, pastes whole into an empty document and copies to the same text.
    if (pasted.contraptions.empty()) {
        document.New();
        return 0;  // a text of sections without records, or of a SoundIn only: nothing to copy
    }
    const std::string copied = pf::WriteContraptionsText(document, Selection(pasted.contraptions));
    HeldText clipboard;
    pf::ContraptionCopyPaste commands(&clipboard);
    try {
        Check(commands.Cut(document, Selection(pasted.contraptions)), "what was pasted was not cut");
    } catch (const pf::ClipboardTextError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        Check(false, "what was pasted cannot be cut");
    }
    pf::fuzz::CheckSame(copied, clipboard.text.value_or(""), "the cut put another text on the clipboard");
    document.New();
    pf::PastedContraptions again;
    try {
        // At the corner of the pane: a group as wide as the pane itself (a hostile text) would
        // otherwise be squeezed against its far edge.
        again = PasteWhole(document, copied, 0, {0, 0});
    } catch (const pf::ClipboardTextError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        Check(false, "a copy of what was pasted cannot be pasted");
    }
    Check(again.contraptions.size() == pasted.contraptions.size() &&
              again.connections.size() == pasted.connections.size(),
          "a copy of what was pasted pastes something else");
    pf::fuzz::CheckSame(copied, pf::WriteContraptionsText(document, Selection(again.contraptions)),
                        "what was pasted from a copy copies to another text");
    document.New();  // nothing left over for the leak check at exit
    pf::fuzz::ForgetPluginCalls();
    return 0;
}
