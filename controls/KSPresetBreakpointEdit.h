#pragma once
// The preset breakpoint editor: (time, preset slot) timepoints drawn as numbered flags on a
// baseline (the number is the slot counted from 1). A press on the baseline plants a flag holding
// the preset in force there and drags it; a flag drags along the time axis (passing its
// neighbours, never before time 0) or above or below the editor, where its release deletes it;
// hovering a flag's number raises it, and a press there chooses another stored preset for it
// (ChoosePreset). Numbers of empty slots are drawn embossed.
//
// User-interface thread only (see KSTimelinePanel for the lock hooks).

#include <QPoint>

#include "controls/KSTimelinePanel.h"

// The preset in force at time t: 0 for no timepoints; the first's before or at its time; the
// last's at or after its time; between, the timepoint's whose successor is not earlier than t.
int PresetAtTime(const std::vector<PFPresetTimepoint>& items, double t);
// The same on a list (found by halving when it is in time order).
int PresetAtTime(const PFPresetTimepointList& list, double t);

class KSPresetBreakpointEdit : public KSTimelinePanel {
    Q_OBJECT

public:
    static constexpr int kBaseline = 35;

    explicit KSPresetBreakpointEdit(QWidget* parent = nullptr);

    PFPresetTimepointList* Timepoints() const { return list_; }
    void SetTimepoints(PFPresetTimepointList* list);
    int DragIndex() const { return dragIndex_; }
    int HoverFlag() const { return hoverFlag_; }
    bool BoxRaised() const { return boxRaised_; }

    QPoint TimepointToPixel(double time) const;
    // The flag at the pointer (-1 none) and the part hit: 2 the number box, 1 the flag (found in the
    // panel's copy of the list).
    int HitTestFlag(int mx, int my, int& part);
    static bool IsOnBaseline(int mx, int my) { return mx > 5 && 31 < my && my < 39; }

    // Fills a mask of the slots that hold values (bit i = slot i); every slot counts without it.
    std::function<void(unsigned& mask)> OnGetStoredPresets;
    // Asks the user for a stored slot at a screen point: the slot 0..19, or -1 for no choice.
    // The default runs the shared preset grid in choose-only mode.
    std::function<int(QPoint screen, unsigned storedMask)> ChoosePreset;

protected:
    void RenderBitmap() override;
    // The baseline and the flags of a copy of the list's records that reach into columns left ..
    // right - 1, the dragged one on top, as the whole render draws them; keeps the dragged flag's
    // column.
    void DrawRecords(pf::Canvas& canvas, const DrawnRecords<PFPresetTimepoint>& records, int left, int right);
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;

private:
    unsigned StoredMask();
    void DrawFlag(pf::Canvas& canvas, QPoint anchor, int preset, bool stored, int style) const;
    // DrawRecords over the records that reach into columns left .. right - 1.
    void DrawStrip(pf::Canvas& canvas, int left, int right) override;
    // DrawStrip of a list out of time order, from the copy's time index; false when it cannot be
    // drawn so (the list in order, no index, or every record drawn). synced: whether it brought
    // the copy of the list up to date.
    bool DrawIndexed(pf::Canvas& canvas, int left, int right, bool& synced);
    int FlagAt(const PFPresetTimepointList& list, int mx, int my, int& part) const;
    // After a drag step: the strips at the dragged flag's old and new place drawn again and shown.
    void RedrawDragStrip();

    PFPresetTimepointList* list_ = nullptr;
    int dragIndex_ = -1;
    bool draggedOff_ = false;
    int dragColumn_ = INT_MAX; // where the dragged flag was last drawn; INT_MAX while off
    int hoverFlag_ = -1;
    bool boxRaised_ = false;
    int boxStyleFlag_ = -1; // the flag whose number box is drawn raised over the picture
};
