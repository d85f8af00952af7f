#pragma once
// The application's part of the patch document: the pane layout and the notes.
//
// When the document is cleared (New, Open, Revert) the view of the old patch goes: the notes
// window is hidden and emptied, the automation window loses its channels and the patcher pane its
// boxes (with its handlers detached, since the contraptions behind the boxes are gone already).
// Pane visibility and sizes stay.
//
// The document keeps four sections of the window's layout, written right after its tempo:
//
//     splitter:            the patcher pane's width
//         <width>
//     visual1:             the patcher pane's width again, whether the patcher and the
//         <width>          properties panes are shown (0 or 1)
//         <patcher>
//         <properties>
//     visual2:             the automation pane's height, whether it is shown
//         <height>
//         <shown>
//     notes:               only when the notes window is shown or has text: whether it is shown
//         <shown> <left> <top> <width> <height>       and where, then each line of the text
//         <line>...
//
// (each value line begins with a tab). Reading applies each value as it comes, kept within what
// the window can show: a pane no wider or higher than its splitter allows in the content area as
// it is (the screen, before the window has a size), a notes window no larger than the screen (a
// notes window off the screen comes back beside the properties pane when shown). A negative size,
// a number that cannot be read or a flag other than 0 or 1 fails the section's stream there; what
// was applied before stays.
//
// User-interface thread only.

#include "patch/PFDocument.h"

class TMainForm;

class PebbleDocAppData final : public PFDocAppData {
public:
    explicit PebbleDocAppData(TMainForm& window) : window_(window) {}

    void Reset() override;
    bool ReadSection(const std::string& name, pf::TextReader& in) override;
    void WriteSections(pf::TextWriter& out) override;

private:
    void ApplyPatcherWidth(long long width);
    bool ReadNotes(pf::TextReader& in);

    TMainForm& window_;
};
