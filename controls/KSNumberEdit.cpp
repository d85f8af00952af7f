/*
 * Keeps a number within a range and lets the user change it by typing, with the arrow keys or by
 * dragging the small button. Typing arrives in TextChanged, which parses the text and leaves it as
 * typed; arrows and drags arrive in Step, which moves the value and rewrites the text through
 * ShowValue. Both report a changed value through OnChange, while the setters change it silently.
 * validity_ tells how the text relates to the value (0 fits, 1 no number, 2 below the minimum, 3
 * above the maximum) and is drawn as a mark between the text and the button.
 */
#include "controls/KSNumberEdit.h"

#include <cmath>
#include <limits>

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/NumberText.h"

using pf::Canvas;
using pf::Rect;
using pf::SysColor;

namespace {

// Selects the whole text from its end: typing replaces it, and the cursor, and the view, stay at
// its first character.
void SelectAllFromStart(QLineEdit& edit)
{
    const int length = static_cast<int>(edit.text().size());
    edit.setSelection(length, -length);
}

// 10^n, exact for the powers a double holds exactly.
double Pow10(int n)
{
    // The sign of n is ignored, so Pow10(-2) is 100; Scaled and Pow10Signed choose between
    // multiplying and dividing.
    double r = 1.0;
    for (int i = 0; i < (n < 0 ? -n : n); ++i)
        r *= 10.0;
    return r;
}

// k / 10^n without the error of multiplying by an inexact tenth.
double Scaled(double k, int n)
{
    // Scaled(0.2, 1) is 0.02 and Scaled(0.5, -2) is 50.
    return n >= 0 ? k / Pow10(n) : k * Pow10(-n);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KSEditUpDownButton

KSEditUpDownButton::KSEditUpDownButton(KSNumberEdit* owner) : pf::CustomControl(owner), owner_(owner)
{
    SetBackground(SysColor::BtnFace);
}

void KSEditUpDownButton::changeEvent(QEvent* event)
{
    pf::CustomControl::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        Invalidate();
}

void KSEditUpDownButton::DrawGlyph(Canvas& c, int dx, int dy, QColor color)
{
    // A small up arrow over a small down arrow: drag up or down.
    const Rect r{2 + dx, 2 + dy, width() - 2 + dx, height() - 2 + dy};
    const int cx = (r.left + r.right - 1) / 2;
    const int cy = (r.top + r.bottom) / 2;
    c.SetPenColor(color);
    // Each arrow is three rows of 1, 3 and 5 pixels, as LineTo leaves out its end pixel. The up
    // arrow widens downward and the down arrow upward, so their broad sides face each other.
    for (int i = 0; i < 3; ++i) {
        c.MoveTo(cx - i, cy - 4 + i);
        c.LineTo(cx + i + 1, cy - 4 + i);
        c.MoveTo(cx - i, cy + 3 - i);
        c.LineTo(cx + i + 1, cy + 3 - i);
    }
}

void KSEditUpDownButton::Paint(Canvas& c)
{
    const Rect client{0, 0, width(), height()};
    c.SetBrushColor(SysColor::BtnFace);
    if (pressed_) {
        c.DrawEdge(client, pf::BDR_SUNKENOUTER, pf::BF_LEFT | pf::BF_TOP | pf::BF_MIDDLE);
        c.DrawEdge(client, pf::BDR_RAISEDINNER, pf::BF_RIGHT | pf::BF_BOTTOM);
    } else {
        c.DrawEdge(client, pf::BDR_RAISEDOUTER, pf::BF_RIGHT | pf::BF_BOTTOM | pf::BF_MIDDLE);
        const Rect inner = client.Inflated(-1);
        c.DrawEdge(inner, pf::BDR_RAISEDINNER, pf::BF_LEFT | pf::BF_TOP);
        c.DrawEdge(inner, pf::BDR_RAISEDINNER, pf::BF_RIGHT | pf::BF_BOTTOM);
    }
    const int shift = pressed_ ? 1 : 0;
    if (isEnabled()) {
        DrawGlyph(c, shift, shift, pf::ColorOf(SysColor::BtnText));
    } else {
        // The light copy goes first, one pixel down and right, so that the dark one lies over it
        // and the arrows look engraved.
        DrawGlyph(c, shift + 1, shift + 1, pf::ColorOf(SysColor::BtnHighlight));
        DrawGlyph(c, shift, shift, pf::ColorOf(SysColor::BtnShadow));
    }
}

void KSEditUpDownButton::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseDown(button, shift, x, y);
    if (button != pf::MouseButton::Left || !isEnabled())
        return;
    dragging_ = true;
    lastY_ = y;
    pressed_ = true;
    Invalidate();
    setCursor(Qt::SizeVerCursor);
    // Puts the real value back in place of a half-typed or out-of-range text before the drag
    // starts changing it.
    owner_->ShowValue();
    owner_->edit_->setFocus(Qt::MouseFocusReason);
}

void KSEditUpDownButton::MouseMove(pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseMove(shift, x, y);
    if (!dragging_ || y == lastY_)
        return;
    // Each pixel upward is one step up. A move of several pixels is a single call, and so reports
    // at most one change.
    owner_->Step(lastY_ - y, (shift & pf::ssCtrl) != 0);
    lastY_ = y;
}

void KSEditUpDownButton::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseUp(button, shift, x, y);
    if (!isEnabled())
        return;
    dragging_ = false;
    pressed_ = false;
    Invalidate();
    unsetCursor();
    owner_->edit_->setFocus(Qt::MouseFocusReason);
}

// ---------------------------------------------------------------------------------------------
// KSNumberEdit

KSNumberEdit::KSNumberEdit(QWidget* parent) : pf::CustomControl(parent)
{
    SetBackground(SysColor::Window);
    UpdateAutoStep();

    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, pf::ColorOf(SysColor::Window));
    palette.setColor(QPalette::Active, QPalette::Text, pf::ColorOf(SysColor::WindowText));
    palette.setColor(QPalette::Inactive, QPalette::Text, pf::ColorOf(SysColor::WindowText));
    palette.setColor(QPalette::Disabled, QPalette::Text, pf::ColorOf(SysColor::GrayText));
    edit_->setPalette(palette);
    // Set before textChanged is connected, so this first text does not run TextChanged.
    edit_->setText(QString::fromStdString(
        pf::FormatInt(static_cast<long long>(std::trunc(value_)))));
    edit_->installEventFilter(this);
    edit_->setFocusPolicy(Qt::StrongFocus);
    connect(edit_, &QLineEdit::textChanged, this, [this] { TextChanged(); });
    setFocusProxy(edit_);

    button_ = new KSEditUpDownButton(this);
    // Presses on the button are passed on as the control's own, with the button as sender. The
    // handler is looked up at the time of the press, so it may be assigned after construction.
    button_->OnMouseDown = [this](QWidget* sender, pf::MouseButton b, pf::ShiftState s, int x, int y) {
        if (OnMouseDown)
            OnMouseDown(sender, b, s, x, y);
    };
    button_->OnMouseUp = [this](QWidget* sender, pf::MouseButton b, pf::ShiftState s, int x, int y) {
        if (OnMouseUp)
            OnMouseUp(sender, b, s, x, y);
    };

    setFixedHeight(kHeight);
    resize(80, kHeight);
    // A widget that is not visible yet gets its resize event only before it is shown, so the
    // children are placed here once by hand.
    AlignChildren();
}

KSNumberEdit::~KSNumberEdit() = default;

KSNumberEdit::AutoStepResult KSNumberEdit::ComputeAutoStep(double min, double max, int decimals)
{
    const double raw = (max - min) / 140.0;
    // An empty or infinite range has no usable step. Step ignores the 0, and the decimals passed
    // in are handed back unchanged.
    if (!(raw > 0.0) || !std::isfinite(raw))
        return {0.0, decimals};
    int n = 0; // the scale e = 10^n
    int dec = 1;
    double step = 0.0;
    // Rounds the raw step up to 0.2, 0.5 or 1 times a power of ten, so crossing the range takes at
    // most about 140 steps. The callers first choose n so that d lies between 0.1 and 1. For a
    // range of 0 to 1000 the raw step is 7.14, n is -1, d is 0.714 and the step becomes 10.
    auto pick = [&](bool lowersDecimals) {
        const double d = raw * Pow10Signed(n);
        if (d < 0.2) {
            step = Scaled(0.2, n);
        } else if (d < 0.5) {
            step = Scaled(0.5, n);
        } else {
            step = Scaled(1.0, n);
            if (lowersDecimals)
                --dec;
        }
    };
    if (raw > 1.0) {
        while (raw * Pow10Signed(n) > 1.0 && n > -400)
            --n;
        pick(false);
    } else {
        // A range of 0 to 1 has a raw step of 0.00714, so n reaches 2 and dec 3. The step is then
        // 0.01; pick lowers dec to 2 and the line after it restores 3.
        while (raw * Pow10Signed(n) < 0.1 && n < 400) {
            ++n;
            ++dec;
        }
        pick(true);
        // Leaves one decimal more than the step itself needs, which is what a fine step of a tenth
        // takes: 0.5 is shown with two decimals, so 0.05 is visible.
        ++dec;
    }
    return {step, dec};
}

double KSNumberEdit::Pow10Signed(int n)
{
    return n >= 0 ? Pow10(n) : 1.0 / Pow10(-n);
}

std::string KSNumberEdit::ValueText(double value, bool integersOnly, int decimals)
{
    if (integersOnly) {
        double t = std::trunc(value);
        // The limits lie just inside the range of long long, outside which the cast is undefined.
        // Written as a negation, this test also catches NaN.
        if (!(t > -9.2e18))
            t = -9.2e18;
        if (t > 9.2e18)
            t = 9.2e18;
        return pf::FormatInt(static_cast<long long>(t));
    }
    // Fixed decimals, unless that hides digits of the value.
    std::string a = pf::FormatFixed(value, decimals);
    std::string b = pf::FormatNumber(value, 15);
    // The longer text wins and a tie goes to the fixed form.
    return a.size() < b.size() ? b : a;
}

void KSNumberEdit::UpdateAutoStep()
{
    // The current decimals go in so that a range without a step keeps them.
    const AutoStepResult r = ComputeAutoStep(min_, max_, autoDecimals_);
    autoStep_ = r.step;
    autoDecimals_ = r.decimals;
}

void KSNumberEdit::ShowValue()
{
    // setText emits textChanged before it returns. Without this flag TextChanged would parse the
    // rounded text back into value_ and report a change that nobody typed.
    updatingText_ = true;
    const int decimals = autoIncrement_ ? autoDecimals_ : incrementDecimals_;
    edit_->setText(QString::fromStdString(ValueText(value_, integersOnly_, decimals)));
    // setText leaves the cursor after the last digit, and a text wider than the field would show
    // its tail ("1.71875" of 1571.71875): a value shown is read from its first digit.
    edit_->setCursorPosition(0);
    updatingText_ = false;
    // The text now comes from the value, so any earlier mark is out of date.
    validity_ = 0;
    RedrawMark();
}

void KSNumberEdit::SetValue(double v)
{
    if (std::isnan(v))
        return; // not a value: the field keeps the one it has
    if (v > max_)
        v = max_;
    if (v < min_)
        v = min_;
    // Setting the value the field already has leaves the text alone, so typing in progress is not
    // reformatted under the user.
    if (v != value_) {
        value_ = v;
        ShowValue();
    }
}

void KSNumberEdit::SetMin(double v)
{
    if (std::isnan(v) || v == min_)
        return;
    // The other limit is pushed along, so the range never turns over: SetMin(20) on 0 to 10 gives
    // 20 to 20 with a value of 20. SetMax does the same downward.
    if (v > max_)
        max_ = v;
    if (v > value_) {
        value_ = v;
        ShowValue();
    }
    min_ = v;
    UpdateAutoStep();
}

void KSNumberEdit::SetMax(double v)
{
    if (std::isnan(v) || v == max_)
        return;
    if (v < min_)
        min_ = v;
    if (v < value_) {
        value_ = v;
        ShowValue();
    }
    max_ = v;
    UpdateAutoStep();
}

void KSNumberEdit::SetRange(double min, double max)
{
    // With the limits the wrong way round the order decides which one wins. SetRange(5, 2) sets
    // the maximum to 2, and then SetMin(5) pushes it up, ending at 5 to 5.
    if (min > max_) {
        SetMax(max);
        SetMin(min);
    } else {
        SetMin(min);
        SetMax(max);
    }
}

void KSNumberEdit::SetIncrement(double v)
{
    if (std::isnan(v) || v == increment_)
        return;
    increment_ = v;
    // An integral step shows one decimal; a fractional one as many as it needs.
    incrementDecimals_ = 1;
    if (std::isfinite(v) && v != std::floor(v)) {
        // Looks for the first power of ten that makes the step whole, within a relative error,
        // because most decimal fractions are inexact in binary. 0.25 gives 2.5 and then 25, so two
        // decimals. If none fits, 15 remains.
        for (int d = 1; d <= 15; ++d) {
            const double scaled = std::fabs(v) * Pow10(d);
            if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled) {
                incrementDecimals_ = d;
                break;
            }
            incrementDecimals_ = d;
        }
    }
}

void KSNumberEdit::SetIntegersOnly(bool on)
{
    if (on == integersOnly_)
        return;
    integersOnly_ = on;
    if (on) {
        value_ = std::floor(value_);
        // Flooring may leave the range (Min 0.5, Value 0.7): keep the value within it.
        if (value_ < min_)
            value_ = min_;
        if (value_ > max_)
            value_ = max_;
    }
    ShowValue();
}

bool KSNumberEdit::EditTabStop() const
{
    return edit_->focusPolicy() == Qt::StrongFocus;
}

void KSNumberEdit::SetEditTabStop(bool on)
{
    // ClickFocus still lets the mouse enter the field but takes it out of the Tab order.
    edit_->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

void KSNumberEdit::Step(int n, bool fine)
{
    double step = autoIncrement_ ? autoStep_ : increment_;
    if (fine)
        step *= 0.1;
    // A zero step (an empty range, or Increment 0) leaves the value alone.
    if (step == 0.0 || !std::isfinite(step))
        return;
    // Steps smaller than one become one whole unit in their own direction; otherwise flooring the
    // result could leave the value stuck. This covers fine steps too: 1 with Ctrl is 0.1 and goes
    // back to 1.
    if (integersOnly_) {
        if (step >= -1.0 && step < 0.0)
            step = -1.0;
        else if (step > 0.0 && step <= 1.0)
            step = 1.0;
    }
    const double s = std::fabs(step);
    // The value is first moved to the nearest multiple of the step, counted from zero and not from
    // the minimum, a tie going to the lower one. From 7.3 with a step of 0.5, f is 7.0 and the
    // rest 0.3 is more than half a step, so the base is 7.5; one step up gives 8.0 and one down
    // 7.0.
    const double f = s * std::floor(value_ / s);
    const double base = (value_ - f <= s / 2) ? f : f + s;
    double next = n * step + base;
    if (integersOnly_)
        next = std::floor(next);
    if (next > max_)
        next = max_;
    if (next < min_)
        next = min_;
    // At a limit the clamped result equals the current value, so there is no redraw and no
    // OnChange.
    if (!std::isfinite(next) || next == value_)
        return;
    value_ = next;
    ShowValue();
    SelectAllFromStart(*edit_);
    if (OnChange)
        OnChange(this, next);
}

void KSNumberEdit::TextChanged()
{
    if (updatingText_)
        return;
    const std::string text = edit_->text().toStdString();
    // Stays 1 unless the whole text is a number. With a range of 0 to 10, "12" sets the value to
    // 10 with validity 3, while "12 x" keeps the old value with validity 1.
    int validity = 1;
    double value = value_;
    // A plain decimal number, blanks after it allowed; "nan", "inf" and hex numbers are no numbers.
    if (auto parsed = pf::ParseDoublePrefix(text)) {
        bool restBlank = true;
        for (std::size_t i = parsed->length; i < text.size(); ++i)
            restBlank = restBlank && IsBlank(text[i]);
        if (restBlank) {
            const double x = parsed->value;
            if (x > max_) {
                value = max_;
                validity = 3;
            } else if (x < min_) {
                value = min_;
                validity = 2;
            } else {
                value = x;
                validity = 0;
            }
        }
    }
    // The text is not rewritten even when the value was clamped, so the user can go on typing; the
    // mark shows the difference.
    if (validity != 1 && value != value_) {
        value_ = value;
        if (OnChange)
            OnChange(this, value);
    }
    SetValidity(validity);
}

void KSNumberEdit::SetValidity(int validity)
{
    if (validity == validity_)
        return;
    validity_ = validity;
    RedrawMark();
}

// Judges single characters, not whether they form a number: "1.2.3" can be typed and is left to
// TextChanged to mark. Signs are accepted only when the minimum is negative.
bool KSNumberEdit::AcceptsChar(QChar c) const
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return true;
    if (c == QLatin1Char('\b'))
        return true;
    if (!integersOnly_ && c == QLatin1Char('.'))
        return true;
    if (min_ < 0.0 && (c == QLatin1Char('+') || c == QLatin1Char('-')))
        return true;
    return false;
}

bool KSNumberEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != edit_)
        return pf::CustomControl::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            // On a text that does not match the value, the first arrow press only brings the value
            // back; the next one steps.
            if (validity_ != 0)
                ShowValue();
            else
                Step(key->key() == Qt::Key_Up ? 1 : -1, (key->modifiers() & Qt::ControlModifier) != 0);
            return true;
        }
        // Typed characters pass the filter; keys and shortcuts (Ctrl+V pastes) are not characters.
        const QString text = key->text();
        if (text.size() == 1 && text[0].isPrint()
            && !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && !AcceptsChar(text[0]))
            return true;
        return false;
    }
    case QEvent::FocusIn: {
        // A field entered from the keyboard, or the first field of a dialog that opens, selects
        // its whole text; the line edit would put the cursor after the last digit and show the
        // tail of a text wider than the field ("7.95880017344075" of -7.95880017344075). The
        // same selection made from the end keeps the cursor, and the view, at the first
        // character, as ShowValue does; the line edit keeps a selection it finds.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            && !edit_->hasSelectedText())
            SelectAllFromStart(*edit_);
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The handler gets the line edit as sender and positions relative to it. Returning false
        // afterwards lets the line edit place its cursor as usual.
        const auto& handler = event->type() == QEvent::MouseButtonPress ? OnMouseDown : OnMouseUp;
        if (handler) {
            const pf::MouseButton b = mouse->button() == Qt::RightButton ? pf::MouseButton::Right
                                      : mouse->button() == Qt::MiddleButton ? pf::MouseButton::Middle
                                                                            : pf::MouseButton::Left;
            const QPoint pos = mouse->position().toPoint();
            handler(edit_, b, ShiftOf(mouse->modifiers(), mouse->buttons()), pos.x(), pos.y());
        }
        return false;
    }
    default:
        return false;
    }
}

void KSNumberEdit::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseDown(button, shift, x, y);
    if (!isEnabled())
        return;
    // A click beside the line edit, on the mark for instance, replaces a rejected text with the
    // value in force.
    ShowValue();
    edit_->setFocus(Qt::MouseFocusReason);
}

void KSNumberEdit::AlignChildren()
{
    const int cw = ClientW();
    const int ch = ClientH();
    // The 23 is the 13 of the button plus a 10 pixel strip for the mark, which DrawMark fills
    // using the same numbers. A client width of 76 gives a 53 pixel line edit and a button 63
    // pixels in. Widths and heights stop at zero in a very small control.
    edit_->setGeometry(kBorder + 1, kBorder + 1, cw - 23 > 0 ? cw - 23 : 0, ch - 1 > 0 ? ch - 1 : 0);
    button_->setGeometry(kBorder + cw - 13, kBorder, 13, ch > 0 ? ch : 0);
}

void KSNumberEdit::resizeEvent(QResizeEvent* event)
{
    pf::CustomControl::resizeEvent(event);
    AlignChildren();
}

void KSNumberEdit::changeEvent(QEvent* event)
{
    pf::CustomControl::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        Invalidate();
}

void KSNumberEdit::Paint(Canvas& c)
{
    c.DrawEdge(Rect{0, 0, width(), height()}, pf::EDGE_SUNKEN, pf::BF_RECT);
    DrawMark(c);
}

void KSNumberEdit::RedrawMark()
{
    // Draws the mark alone, so a change of validity does not repaint the frame.
    DrawNow([this](Canvas& c) { DrawMark(c); });
}

void KSNumberEdit::DrawMark(Canvas& c)
{
    const int cw = ClientW();
    const int ch = ClientH();
    const int ox = kBorder;
    const int oy = kBorder;
    c.SetBrushColor(SysColor::Window);
    // Wipes the previous mark first, since RedrawMark draws over what is already on the surface;
    // for validity 0 this is all that happens.
    c.FillRect(Rect{ox + cw - 23, oy, ox + cw - 13, oy + ch});
    c.SetPenColor(isEnabled() ? QColor(255, 0, 0) : pf::ColorOf(SysColor::GrayText));
    const int cx = ox + cw - 18;
    const int cy = oy + ch / 2;
    auto line = [&](int x0, int y0, int x1, int y1) {
        c.MoveTo(x0, y0);
        c.LineTo(x1, y1);
    };
    switch (validity_) {
    case 1:
        c.SetPenWidth(1);
        // Each stroke of the cross is drawn twice, one pixel apart, to make it two pixels thick.
        line(cx - 3, cy - 2, cx + 2, cy + 3);
        line(cx - 2, cy - 2, cx + 3, cy + 3);
        line(cx - 3, cy + 2, cx + 2, cy - 3);
        line(cx - 2, cy + 2, cx + 3, cy - 3);
        break;
    case 2:
        c.SetPenWidth(2);
        // A minus for a number below the minimum; the next case adds an upright to make a plus for
        // one above the maximum.
        line(cx - 2, cy, cx + 2, cy);
        break;
    case 3:
        c.SetPenWidth(2);
        line(cx - 2, cy, cx + 2, cy);
        line(cx, cy - 2, cx, cy + 2);
        break;
    default:
        break;
    }
    c.SetPenWidth(1);
}
