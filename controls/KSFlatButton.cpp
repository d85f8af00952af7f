/*
 * Turns mouse traffic into one of four pointer states and paints the button from that state plus a
 * separate held-down flag. MouseDown, MouseMove and MouseUp carry the state forward and then pass
 * the event to the base class; leaving, hiding and SetDown act on the same state. While the button
 * is held down the state is still tracked on moves but not repainted for them, as Paint then shows
 * it sunken whatever the state is. A glyph, when set, is drawn in place of the caption.
 */
#include "controls/KSFlatButton.h"

#include <QCursor>

KSFlatButton::KSFlatButton(QWidget* parent) : pf::CustomControl(parent)
{
    // Hot tracking needs every move over the button and the moment the pointer leaves it.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

KSFlatButton::~KSFlatButton() = default;

void KSFlatButton::SetCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    Invalidate();
}

void KSFlatButton::SetGlyph(Glyph glyph)
{
    glyph_ = glyph;
    Invalidate();
}

// The state changes before the base class is called, so whatever runs from there already finds the
// button pressed. MouseUp keeps the same order.
void KSFlatButton::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    if (button == pf::MouseButton::Left) {
        state_ = Pressed;
        Invalidate();
    }
    pf::CustomControl::MouseDown(button, shift, x, y);
}

void KSFlatButton::MouseMove(pf::ShiftState shift, int x, int y)
{
    const bool inside = Inside(x, y, width(), height());
    const State old = state_;
    // A press survives leaving and coming back: Pressed, PressedOutside, then Pressed again. With
    // a width of 20 and y in range, x = 0 is outside and x = 20 is inside.
    if (state_ == Normal && inside)
        state_ = Hot;
    else if (state_ == Hot && !inside)
        state_ = Normal;
    else if (state_ == Pressed && !inside)
        state_ = PressedOutside;
    else if (state_ == PressedOutside && inside)
        state_ = Pressed;
    if (!heldDown_ && state_ != old)
        Invalidate();
    pf::CustomControl::MouseMove(shift, x, y);
}

void KSFlatButton::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    if (button == pf::MouseButton::Left && (state_ == Pressed || state_ == PressedOutside)) {
        state_ = Inside(x, y, width(), height()) ? Hot : Normal;
        Invalidate();
    }
    pf::CustomControl::MouseUp(button, shift, x, y);
}

void KSFlatButton::leaveEvent(QEvent* event)
{
    // The pointer left without a button held (a held button keeps the mouse, so its moves keep
    // coming): the same as a move to a point outside.
    if (state_ == Normal || state_ == Hot)
        MouseMove(0, -1, -1);
    pf::CustomControl::leaveEvent(event);
}

// A button hidden while hot or pressed comes back normal, without waiting for a leave or a
// release.
void KSFlatButton::hideEvent(QHideEvent* event)
{
    CancelMode();
    pf::CustomControl::hideEvent(event);
}

void KSFlatButton::CancelMode()
{
    state_ = Normal;
    if (!heldDown_)
        Invalidate();
}

void KSFlatButton::SetDown(bool down)
{
    if (down == heldDown_)
        return;
    heldDown_ = down;
    // The state is worked out afresh from the real pointer position. Starting from Normal,
    // MouseMove can arrive only at Normal or Hot, so a press in progress is dropped.
    const QPoint p = mapFromGlobal(QCursor::pos());
    state_ = Normal;
    MouseMove(0, p.x(), p.y());
    Invalidate();
}

void KSFlatButton::Paint(pf::Canvas& canvas)
{
    canvas.SetFont(font());
    canvas.SetBrushColor(pf::SysColor::BtnFace);
    const pf::Rect client{0, 0, width(), height()};
    const bool sunken = state_ == Pressed || heldDown_;
    if (sunken || state_ == Hot || state_ == PressedOutside) {
        const unsigned edge = sunken ? pf::BDR_SUNKENOUTER : pf::BDR_RAISEDINNER;
        canvas.DrawEdge(client, edge, pf::BF_LEFT | pf::BF_TOP | pf::BF_MIDDLE);
        canvas.DrawEdge(client, edge, pf::BF_RIGHT | pf::BF_BOTTOM);
    } else {
        canvas.FillRect(client);
    }

    pf::Rect text = client.Inflated(-2);
    // Serves just the one-pixel drop below; what is drawn is chosen by glyph_ and caption_.
    const QString shown = glyph_ == Glyph::Close ? QStringLiteral("r")
                          : glyph_ == Glyph::Help ? QStringLiteral("s")
                                                  : caption_;
    if (shown.startsWith(u'r'))
        text.top += 1;
    if (sunken)
        text = text.Offset(1, 1);
    canvas.SetBrushClear();
    canvas.SetFontColor(isEnabled() ? pf::SysColor::BtnText : pf::SysColor::GrayText);
    if (glyph_ != Glyph::None)
        DrawGlyph(canvas, text);
    else if (!caption_.isEmpty())
        canvas.DrawText(text, caption_, pf::DT_SINGLELINE | pf::DT_VCENTER | pf::DT_CENTER);
}

void KSFlatButton::DrawGlyph(pf::Canvas& canvas, const pf::Rect& r)
{
    const QColor color = pf::ColorOf(isEnabled() ? pf::SysColor::BtnText : pf::SysColor::GrayText);
    // A 7 x 7 figure centred in the text rectangle.
    const int x = r.left + (r.Width() - 7) / 2;
    const int y = r.top + (r.Height() - 6) / 2;
    if (glyph_ == Glyph::Close) {
        // A cross two pixels thick.
        for (int i = 0; i < 7; ++i) {
            // i + d runs from 0 to 7, so the cross is eight columns wide. In a 20 x 20 button at
            // rest x is 2 + (16 - 7) / 2 = 6, which fills columns 6 to 13.
            for (int d = 0; d < 2; ++d) {
                canvas.SetPixel(x + i + d, y + i, color);
                canvas.SetPixel(x + 6 - i + d, y + i, color);
            }
        }
        return;
    }
    // A question mark: a hook over a stem and a dot.
    static const char* const kHelp[7] = {
        ".XXXXX.", "XX...XX", ".....XX", "...XXX.", "...XX..", ".......", "...XX..",
    };
    for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 7; ++col) {
            if (kHelp[row][col] == 'X')
                canvas.SetPixel(x + col, y + row, color);
        }
    }
}
