#pragma once
// The user interface's side of the editor-window state: it opens a contraption's editor window in
// the properties pane (through the contraption's maker), brings an open one forward, saves its
// place and destroys it with its contraption. The application builds one over its properties pane
// and installs it as the model's form-windows port (pf::UiPorts::forms). It also holds the one
// preset grid that every editor window's preset button opens.
//
// User-interface thread only.

#include "controls/TPresetMenuForm.h"
#include "patch/PFUiPorts.h"

class TPatternedScrollBox;

class PFEditorWindows : public PFFormWindows {
public:
    explicit PFEditorWindows(TPatternedScrollBox& pane);
    ~PFEditorWindows() override;
    PFEditorWindows(const PFEditorWindows&) = delete;
    PFEditorWindows& operator=(const PFEditorWindows&) = delete;

    void ShowForm(TContraptionFormState& state) override;
    void DestroyForm(TContraptionFormState& state) override;
    void SaveFormPosition(TContraptionFormState& state) override;

    TPatternedScrollBox& Pane() const { return *pane_; }
    TPresetMenuForm& PresetMenu() { return presetMenu_; }

private:
    TPatternedScrollBox* pane_;
    TPresetMenuForm presetMenu_;
};
