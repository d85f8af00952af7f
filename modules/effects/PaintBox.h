#pragma once
// A plain drawing surface for the effect windows' own views: whoever owns it draws it through
// OnPaint and hears its mouse through the control's OnMouseDown / OnMouseMove / OnMouseUp events
// (each with the Shift and Ctrl state of its event).
//
// User-interface thread only.

#include <functional>

#include "controls/CustomControl.h"

namespace pf {

class PaintBox final : public CustomControl {
public:
    explicit PaintBox(QWidget* parent = nullptr) : CustomControl(parent) {}

    std::function<void(Canvas& canvas)> OnPaint;

protected:
    void Paint(Canvas& canvas) override
    {
        if (OnPaint)
            OnPaint(canvas);
    }
};

} // namespace pf
