#pragma once
// Copy and paste of contraptions: the selected contraptions of the patcher pane, with their
// parameters, presets, window state and the connections among them, as a clipboard text, and such
// a text pasted into the document as a new group, wired among itself as it was.
//
// The text is a small document fragment ("\t" is a tab, "\n" a line feed):
//   "contraptions:\n"
//   "\t" ContraptionRecord "\n"        one per selected contraption, in selection order; the patcher
//                                      position in the record is relative to the selection's
//                                      top-left corner
//   "connections:\n"
//   "\t" source "\t" outlet "\t" destination "\t" inlet "\n"
//                                      one per connection whose two ends are both selected
//   "end\n"
//
// A clipboard text comes from outside (a text editor can hold it and give it back), so a paste
// trusts nothing in it: the whole text is read and checked before the document changes, and a text
// that cannot be pasted whole changes nothing and raises ClipboardTextError with a message for the
// user. The pasted contraptions are named afresh: each asks for its old name, which it gets when
// that name's number is free for its type (so a Cut followed by a Paste brings the same names back),
// else it gets the type name and the lowest free number. A contraption of a one-instance type that
// is already in the patch (a second SoundIn) is passed over with its connections; that is not an
// error.
//
// User-interface thread only. Each contraption is created and read under the graph lock, as the
// document reader does, after its maker prepared it outside the lock; the connections of the group are made together in one hold of it, so the
// audio thread never hears part of the group's wiring. A refused paste deletes what it had made;
// none of it was ever connected.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "patch/TContraptionFormState.h"

class PFClipboard;
class PFContraption;
class PFDocument;

namespace pf {

// A point of the patcher pane (its scrolled coordinates).
struct PatcherPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PatcherPoint&, const PatcherPoint&) = default;
};

// A clipboard text that could not be pasted; nothing of it was pasted.
class ClipboardTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};


// One selected node: its contraption and where the node stands in the pane.
struct SelectedContraption {
    PFContraption* contraption = nullptr;
    PatcherPoint position;
};

// The paste test: the first 62 characters are more than 13 and begin with "contraptions:".
bool IsContraptionsText(std::string_view text);

// The clipboard text of the selection (in its order; a contraption listed twice is written once),
// and in *topLeft the smallest left and the smallest top of the selected nodes. Empty for an empty
// selection. The records are written under the graph lock; every contraption keeps its position.
std::string WriteContraptionsText(PFDocument& document, const std::vector<SelectedContraption>& selection,
                                  PatcherPoint* topLeft = nullptr);

// What a paste made.
struct PastedContraptions {
    struct Connection {
        PFContraption* source;
        int outlet;
        PFContraption* destination;
        int inlet;
    };
    // In the order of the text; each placed at the origin plus its position in the text.
    std::vector<PFContraption*> contraptions;
    std::vector<Connection> connections;
};

// Pastes a clipboard text into the document with the group's top-left corner at origin: creates
// the contraptions, reads their records, connects them as the text says, marks the document
// modified and opens the windows stored as open. ClipboardTextError, with the document unchanged,
// when the text cannot be pasted whole: it is no contraptions text, a line is malformed, a type is
// not available, two contraptions share an old name, or a connection names no contraption of the
// text or a port that does not exist. Positions are kept within kMaxPatcherCoordinate of the
// pane's origin.
PastedContraptions PasteContraptionsText(PFDocument& document, std::string_view text, PatcherPoint origin);

// The model's side of the Edit commands Cut, Copy and Paste and of the patcher's "Paste": the
// clipboard and the paste origin, where the next paste puts its group. The origin starts at
// (25, 25); Copy sets it to the selection's top-left moved by 25 (a paste lands beside the
// original), Cut to the selection's top-left (a paste puts the group back where it was); every
// paste moves it on by 25, and a paste at a point (the patcher's popup menu) starts from that point.
class ContraptionCopyPaste {
public:
    static constexpr int kStep = 25;

    // The clipboard is not owned; none uses the installed user-interface port.
    explicit ContraptionCopyPaste(PFClipboard* clipboard = nullptr) : clipboard_(clipboard) {}

    // Whether the clipboard holds a contraptions text (enables Paste).
    bool CanPaste() const;
    // Nothing for an empty selection.
    void Copy(PFDocument& document, const std::vector<SelectedContraption>& selection);
    // As Copy; true once the clipboard holds the selection's text and that text reads back as a
    // paste reads it, and only then may the Cut command delete the selection. False for an empty
    // selection or no clipboard; ClipboardTextError (origin unchanged) when the text does not come
    // back whole.
    bool Cut(PFDocument& document, const std::vector<SelectedContraption>& selection);
    // Paste at the origin, or at a point. Nothing when the clipboard holds no contraptions text;
    // ClipboardTextError (origin and document unchanged) when the text cannot be pasted.
    PastedContraptions Paste(PFDocument& document);
    PastedContraptions PasteAt(PFDocument& document, PatcherPoint point);

    PatcherPoint Origin() const { return origin_; }

private:
    PFClipboard* Clipboard() const;
    // The text put on the clipboard; empty when nothing was.
    std::string CopyText(PFDocument& document, const std::vector<SelectedContraption>& selection,
                         PatcherPoint& topLeft);
    PastedContraptions PasteFrom(PFDocument& document, PatcherPoint point);

    PFClipboard* clipboard_;
    PatcherPoint origin_{kStep, kStep};
};

} // namespace pf
