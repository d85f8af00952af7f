#pragma once
// The small borderless caption button of the editor windows' title strip: flat until the pointer
// is over it, raised while hot, sunken while pressed or while held down from code (the preset
// button is held down while the preset grid is open). The strip's close and help buttons show a
// drawn glyph (a cross, a question mark) instead of a caption.
//
// States: normal (0), hot (1: pointer over it, no button pressed), pressed (2: left button
// pressed on it, pointer over it), pressed with the pointer outside (3). A point is inside when
// 0 < x <= width and 0 < y <= height. OnClick fires for a left release inside after a press on it.
//
// User-interface thread only.

#include <QString>

#include "controls/CustomControl.h"

class KSFlatButton : public pf::CustomControl {
    Q_OBJECT

public:
    enum State { Normal = 0, Hot = 1, Pressed = 2, PressedOutside = 3 };
    enum class Glyph { None, Close, Help };

    explicit KSFlatButton(QWidget* parent = nullptr);
    ~KSFlatButton() override;

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    Glyph GetGlyph() const { return glyph_; }
    void SetGlyph(Glyph glyph);

    // Holds the button down from code (sunken, hot tracking suspended) or releases it; a release
    // shows the hot state at once when the pointer is over the button.
    void SetDown(bool down);
    bool IsDown() const { return heldDown_; }
    State GetState() const { return state_; }

    static bool Inside(int x, int y, int width, int height)
    {
        return x > 0 && x <= width && y > 0 && y <= height;
    }

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void DrawGlyph(pf::Canvas& canvas, const pf::Rect& r);
    // The class library's cancel of any mouse mode: back to normal.
    void CancelMode();

    QString caption_;
    Glyph glyph_ = Glyph::None;
    State state_ = Normal;
    bool heldDown_ = false;
};
