#pragma once
// The application's part of the patch document. When the document is cleared (New, Open, Revert)
// the view of the old patch goes: the notes window is hidden and emptied, the automation window
// loses its channels and the patcher pane its boxes (with its handlers detached, since the
// contraptions behind the boxes are gone already). Pane visibility and sizes stay.
//
// The document's layout sections (pane sizes, notes) are not kept in documents yet: no section is
// read, none is written.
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
    TMainForm& window_;
};
