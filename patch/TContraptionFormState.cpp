/*
 * Ties a contraption's window state to the installed form windows, the dirty marks and the record
 * text. Opening, destroying and locating a window go through the forms port and are skipped when
 * none is installed. Marks set here stay until TakeDirty clears them; HasDirtyMarks only looks.
 */
#include "patch/TContraptionFormState.h"

#include <algorithm>

#include "patch/PFContraption.h"
#include "patch/PFUiPorts.h"

TContraptionFormState::~TContraptionFormState()
{
    if (form_) {
        // Called while form_ is still set, so the port can reach the window through Form().
        if (PFFormWindows* forms = pf::GetUiPorts().forms)
            forms->DestroyForm(*this);
        form_ = nullptr;
    }
}

void TContraptionFormState::ShowForm()
{
    if (PFFormWindows* forms = pf::GetUiPorts().forms)
        forms->ShowForm(*this);
}

void TContraptionFormState::FormClosed()
{
    form_ = nullptr;
    MarkDocumentModified();
}

void TContraptionFormState::MarkPropertyDirty(int index)
{
    if (index < 0 || index >= kMarkedProperties) {
        MarkAllDirty();
        return;
    }
    // Index 70 sets bit 6 of word 1. The atomic OR keeps marks made concurrently, and release
    // pairs with the acquire in TakeDirty, so whoever takes the mark also sees what was written
    // before it.
    words_[static_cast<std::size_t>(index) / 64].fetch_or(uint64_t{1} << (index % 64), std::memory_order_release);
}

bool TContraptionFormState::HasDirtyMarks() const
{
    if (all_.load(std::memory_order_acquire))
        return true;
    for (const auto& word : words_) {
        if (word.load(std::memory_order_acquire) != 0)
            return true;
    }
    return false;
}

void WriteContraptionFormState(pf::TextWriter& out, TContraptionFormState& state)
{
    if (state.IsFormOpen()) {
        if (PFFormWindows* forms = pf::GetUiPorts().forms)
            forms->SaveFormPosition(state);
    }
    // The node is written left first, the form top first. A fresh state gives 0 0 F for the node
    // and flag, and -1 -1 for the form.
    out << "{ " << state.NodeLeft() << ' ' << state.NodeTop() << ' ' << (state.IsFormOpen() ? 'T' : 'F')
        << " Z Z " << state.FormTop() << ' ' << state.FormLeft() << " Z Z Z Z " << " }";
}

void ReadContraptionFormState(pf::TextReader& in, TContraptionFormState& state, bool* openLater)
{
    // Twelve items, each after white space: brace, node left, node top, open flag, two
    // placeholders, form top, form left, four placeholders and the closing brace.
    if (in.GetNonWhite() != '{') {
        in.SetFailed();
        return;
    }
    int left = 0;
    int top = 0;
    if (!in.ReadInt(left) || !in.ReadInt(top))
        return;
    // Any flag other than 'T' counts as closed, and the placeholders are skipped unchecked.
    int open = in.GetNonWhite();
    in.GetNonWhite();
    in.GetNonWhite();
    int formTop = 0;
    int formLeft = 0;
    if (!in.ReadInt(formTop) || !in.ReadInt(formLeft))
        return;
    for (int i = 0; i < 4; ++i)
        in.GetNonWhite();
    if (in.GetNonWhite() != '}') {
        in.SetFailed();
        return;
    }
    auto bounded = [](int v) { return std::clamp(v, -pf::kMaxPatcherCoordinate, pf::kMaxPatcherCoordinate); };
    state.SetNodePosition(bounded(left), bounded(top));
    // Stored before ShowForm, so the window can open at its recorded place.
    state.SetFormPosition(formTop, formLeft);
    if (openLater)
        *openLater = open == 'T';
    else if (open == 'T')
        state.ShowForm();
}
