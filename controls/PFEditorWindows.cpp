/*
 * Creates, raises, saves and destroys editor forms, keeping each form's pointer in its state so
 * that a second ShowForm reuses the open form.
 */
#include "controls/PFEditorWindows.h"

#include "controls/TContraptionForm.h"
#include "controls/TPatternedScrollBox.h"
#include "patch/PFContraption.h"

PFEditorWindows::PFEditorWindows(TPatternedScrollBox& pane) : pane_(&pane) {}

PFEditorWindows::~PFEditorWindows() = default;

void PFEditorWindows::ShowForm(TContraptionFormState& state)
{
    TContraptionForm* form = state.Form();
    if (!form) {
        form = state.Contraption().CreateForm();
        // Without a form the state stays empty, so the next ShowForm tries again.
        if (!form)
            return;
        form->host_ = this;
        form->setWindowTitle(QString::fromStdString(state.Contraption().Name()));
        state.SetForm(form);
        form->setParent(pane_->Content());
        form->show();
    }
    form->raise();
    pane_->ensureWidgetVisible(form, 0, 0);
}

void PFEditorWindows::DestroyForm(TContraptionFormState& state)
{
    if (TContraptionForm* form = state.Form())
        form->DestroyFromState();
    // Clearing the pointer makes a later ShowForm create a new form.
    state.SetForm(nullptr);
}

void PFEditorWindows::SaveFormPosition(TContraptionFormState& state)
{
    if (TContraptionForm* form = state.Form())
        form->SaveFormPosition();
}
