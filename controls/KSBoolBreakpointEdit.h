#pragma once
// The bool breakpoint editor: (time, on/off) timepoints drawn as flags carrying a check box, with
// a thick bar along the baseline wherever the value is on. A press on the baseline plants a flag
// that inverts the value in force there and drags it; a check box toggles when released over the
// same box (it shows pushed while the pointer stays on it); flags drag and delete as in the
// preset editor.
//
// User-interface thread only (see KSTimelinePanel for the lock hooks).

#include <QPoint>

#include "controls/KSTimelinePanel.h"

class KSBoolBreakpointEdit : public KSTimelinePanel {
    Q_OBJECT

public:
    static constexpr int kBaseline = 35;

    explicit KSBoolBreakpointEdit(QWidget* parent = nullptr);

    PFBoolTimepointList* Timepoints() const { return list_; }
    void SetTimepoints(PFBoolTimepointList* list);
    int DragIndex() const { return dragIndex_; }
    bool BoxPressed() const { return boxPressed_; }

    QPoint TimepointToPixel(double time) const;
    // The flag at the pointer (-1 none) and the part hit: 2 the check box, 1 the flag (found in the
    // panel's copy of the list).
    int HitTestFlag(int mx, int my, int& part);
    static bool IsOnBaseline(int mx, int my) { return mx >= 6 && 32 <= my && my <= 38; }

protected:
    void RenderBitmap() override;
    // The baseline, the on-bars and the flags of a copy of the list's records that reach into
    // columns left .. right - 1, the dragged flag on top, as the whole render draws them; keeps
    // the dragged flag's column.
    void DrawRecords(pf::Canvas& canvas, const DrawnRecords<PFBoolTimepoint>& records, int left, int right);
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;

private:
    void DrawFlag(pf::Canvas& canvas, QPoint anchor, bool value, bool pushed) const;
    // DrawRecords over the records that reach into columns left .. right - 1.
    void DrawStrip(pf::Canvas& canvas, int left, int right) override;
    int FlagAt(const PFBoolTimepointList& list, int mx, int my, int& part) const;
    // Whether the pointer is on the check box of the flag the list holds (asked of the panel's
    // copy of the list; the flag then toggled is the one the list holds, read where it changes).
    bool HeldBoxAt(const PFBoolTimepointList& list, int mx, int my) const;
    // After a drag step or a push of a check box: the strip from the flag's neighbours over its
    // old and new place drawn again and shown.
    void RedrawDragStrip();
    // Of the bars between the same columns only the last (by index) stays drawn: it covers every
    // pixel the others cover, after them.
    void KeepLastOfEachBar();

    PFBoolTimepointList* list_ = nullptr;
    int dragIndex_ = -1;
    bool dragging_ = false;
    bool boxPressed_ = false;
    bool draggedOff_ = false;
    int dragColumn_ = INT_MAX; // where the dragged flag was last drawn; INT_MAX while off
    // The bars a picture draws, and room to sort them (kept from one picture to the next).
    struct Bar {
        int from = 0, to = 0;
        bool drawn = false;
    };
    std::vector<Bar> bars_;
    std::vector<int> barEnds_;
    std::vector<int> barOrder_;
    std::vector<int> barMarks_;
};
