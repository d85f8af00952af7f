#include "controls/KSScrollingCanvas.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

namespace {

// A scroll bar that also says when the mouse lets go of it: the end of a scroll, after the thumb
// has been dropped (the bar's own release handling reports the drop first).
class CanvasBar : public QScrollBar {
public:
    CanvasBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

    std::function<void()> OnRelease;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QScrollBar::mouseReleaseEvent(event);
        if (OnRelease)
            OnRelease();
    }
};

} // namespace

KSScrollingCanvas::KSScrollingCanvas(QWidget* parent) : pf::CustomControl(parent)
{
    SetBackgroundColor(Qt::white);
    auto* h = new CanvasBar(Qt::Horizontal, this);
    auto* v = new CanvasBar(Qt::Vertical, this);
    hbar_ = h;
    vbar_ = v;
    for (auto* bar : {h, v}) {
        const bool horizontal = bar == h;
        bar->hide();
        bar->setFocusPolicy(Qt::NoFocus);
        // The canvas decides where the contents go; the bar only reports what the user asked for.
        connect(bar, &QAbstractSlider::actionTriggered, this,
                [this, horizontal](int action) { BarAction(horizontal, action); });
        connect(bar, &QAbstractSlider::sliderReleased, this, [this, horizontal, bar] {
            Scroll(horizontal, KSScrollCode::ThumbPosition, bar->sliderPosition());
        });
        bar->OnRelease = [this, horizontal] { Scroll(horizontal, KSScrollCode::EndScroll, 0); };
    }
}

KSScrollingCanvas::~KSScrollingCanvas() = default;

void KSScrollingCanvas::SetBorderStyle(KSBorderStyle style)
{
    if (style == borderStyle_)
        return;
    borderStyle_ = style;
    update();
}

int KSScrollingCanvas::BarThickness() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vbar_);
}

int KSScrollingCanvas::ClientWidth() const
{
    return std::max(0, width() - (barsShown_ ? BarThickness() : 0));
}

int KSScrollingCanvas::ClientHeight() const
{
    return std::max(0, height() - (barsShown_ ? BarThickness() : 0));
}

void KSScrollingCanvas::LayoutBars()
{
    if (!barsShown_)
        return;
    const int t = BarThickness();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    hbar_->setGeometry(0, ch, cw, t);
    vbar_->setGeometry(cw, 0, t, ch);
}

void KSScrollingCanvas::SetExtent(int left, int top, int right, int bottom)
{
    // Once there is an extent both bars stay shown (disabled while there is nothing to scroll), so
    // the client area the extent must cover is the widget less both bars.
    if (!barsShown_) {
        barsShown_ = true;
        LayoutBars();
        hbar_->show();
        vbar_->show();
    }
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    extent_.left = std::min(left, 0);
    extent_.top = std::min(top, 0);
    extent_.right = std::max(right, cw);
    extent_.bottom = std::max(bottom, ch);
    UpdateBar(true);
    UpdateBar(false);
}

void KSScrollingCanvas::UpdateBar(bool horizontal)
{
    QScrollBar* bar = horizontal ? hbar_ : vbar_;
    const int client = horizontal ? ClientWidth() : ClientHeight();
    const int size = horizontal ? extent_.Width() : extent_.Height();
    const int offset = -(horizontal ? extent_.left : extent_.top);
    const KSScrollingCanvasScrollBar& settings = horizontal ? horz_ : vert_;
    settingBar_ = true;
    bar->setRange(0, std::max(0, size - client));
    bar->setPageStep(std::max(1, client));
    bar->setSingleStep(std::max(1, settings.Increment));
    bar->setValue(offset);
    bar->setEnabled(size > client);
    settingBar_ = false;
}

void KSScrollingCanvas::HScroll(KSScrollCode code, int thumb)
{
    Scroll(true, code, thumb);
}

void KSScrollingCanvas::VScroll(KSScrollCode code, int thumb)
{
    Scroll(false, code, thumb);
}

void KSScrollingCanvas::Scroll(bool horizontal, KSScrollCode code, int thumb)
{
    // There is nothing to scroll before an extent exists (the bars are not there yet).
    if (!barsShown_)
        return;
    const KSScrollingCanvasScrollBar& settings = horizontal ? horz_ : vert_;
    const int client = horizontal ? ClientWidth() : ClientHeight();
    const int size = horizontal ? extent_.Width() : extent_.Height();
    const int current = horizontal ? extent_.left : extent_.top;
    int x = current;
    switch (code) {
    case KSScrollCode::LineUp:
        x += settings.Increment;
        break;
    case KSScrollCode::LineDown:
        x -= settings.Increment;
        break;
    case KSScrollCode::PageUp:
        x += client;
        break;
    case KSScrollCode::PageDown:
        x -= client;
        break;
    case KSScrollCode::ThumbPosition:
        x = -(horizontal ? HorzThumbToOffset(thumb) : VertThumbToOffset(thumb));
        break;
    case KSScrollCode::ThumbTrack:
        if (settings.Tracking)
            x = -(horizontal ? HorzThumbToOffset(thumb) : VertThumbToOffset(thumb));
        break;
    case KSScrollCode::Top:
        x = 0;
        break;
    case KSScrollCode::Bottom:
        x = client - size;
        break;
    case KSScrollCode::EndScroll:
        ScrollFinished();
        return;
    }
    // Between the far end and 0; an extent that has not yet caught up with a grown window does
    // not push the contents past 0.
    x = std::min(std::max(x, client - size), 0);
    if (x != current) {
        if (horizontal)
            ScrollContents(x - current, 0);
        else
            ScrollContents(0, x - current);
    }
}

void KSScrollingCanvas::BarAction(bool horizontal, int action)
{
    if (settingBar_)
        return;
    QScrollBar* bar = horizontal ? hbar_ : vbar_;
    const int asked = bar->sliderPosition();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        Scroll(horizontal, KSScrollCode::LineDown, 0);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        Scroll(horizontal, KSScrollCode::LineUp, 0);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        Scroll(horizontal, KSScrollCode::PageDown, 0);
        break;
    case QAbstractSlider::SliderPageStepSub:
        Scroll(horizontal, KSScrollCode::PageUp, 0);
        break;
    case QAbstractSlider::SliderToMinimum:
        Scroll(horizontal, KSScrollCode::Top, 0);
        break;
    case QAbstractSlider::SliderToMaximum:
        Scroll(horizontal, KSScrollCode::Bottom, 0);
        break;
    case QAbstractSlider::SliderMove:
        if (bar->isSliderDown()) {
            Scroll(horizontal, KSScrollCode::ThumbTrack, asked);
            // Without tracking the thumb follows the pointer alone until it is dropped.
            if (!(horizontal ? horz_ : vert_).Tracking)
                return;
        } else {
            // The wheel over the bar: a whole scroll in one step.
            Scroll(horizontal, KSScrollCode::ThumbPosition, asked);
            Scroll(horizontal, KSScrollCode::EndScroll, 0);
        }
        break;
    default:
        return;
    }
    // The bar shows where the contents went, not where it would have gone by itself.
    bar->setSliderPosition(-(horizontal ? extent_.left : extent_.top));
}

void KSScrollingCanvas::AdjustScrollPosition()
{
    auto adjust = [](int left, int right, int size, int client) {
        int n = left;
        if (size > client) {
            if (right < client)
                n = left + (client - right);
        } else if (left < 0) {
            n = 0;
        } else if (right > client) {
            n = left - (right - client);
        }
        return n;
    };
    const int nl = adjust(extent_.left, extent_.right, extent_.Width(), ClientWidth());
    const int nt = adjust(extent_.top, extent_.bottom, extent_.Height(), ClientHeight());
    if (nl != extent_.left || nt != extent_.top)
        ScrollContents(nl - extent_.left, nt - extent_.top);
    ScrollFinished();
}

void KSScrollingCanvas::ScrollContents(int, int) {}

void KSScrollingCanvas::ScrollFinished() {}

void KSScrollingCanvas::resizeEvent(QResizeEvent* event)
{
    pf::CustomControl::resizeEvent(event);
    LayoutBars();
    AdjustScrollPosition();
}

void KSScrollingCanvas::PaintFrame(QPainter& painter)
{
    const int w = ClientWidth();
    const int h = ClientHeight();
    if (barsShown_)
        painter.fillRect(QRect(w, h, width() - w, height() - h), pf::ColorOf(pf::SysColor::BtnFace));
    if (borderStyle_ != bsSingle || w < 2 || h < 2)
        return;
    painter.setPen(pf::ColorOf(pf::SysColor::BtnShadow));
    painter.drawLine(0, 0, w - 1, 0);
    painter.drawLine(0, 0, 0, h - 1);
    painter.setPen(pf::ColorOf(pf::SysColor::BtnHighlight));
    painter.drawLine(1, h - 1, w - 1, h - 1);
    painter.drawLine(w - 1, 1, w - 1, h - 1);
}

void KSScrollingCanvas::paintEvent(QPaintEvent* event)
{
    pf::CustomControl::paintEvent(event);
    QPainter painter(this);
    PaintFrame(painter);
}

void KSScrollingCanvas::wheelEvent(QWheelEvent* event)
{
    if (!barsShown_) {
        event->ignore();
        return;
    }
    const QPoint delta = event->angleDelta();
    const bool sideways = std::abs(delta.x()) > std::abs(delta.y()) || (event->modifiers() & Qt::ShiftModifier);
    // Three arrow steps per notch, as a scroll bar takes them; a fine wheel adds up to whole
    // steps. A wheel turned away from the user goes toward the start.
    constexpr int kPerStep = QWheelEvent::DefaultDeltasPerStep / 3;
    int& rest = sideways ? wheelRest_.rx() : wheelRest_.ry();
    rest += sideways && delta.x() != 0 ? delta.x() : delta.y();
    const int steps = rest / kPerStep;
    rest -= steps * kPerStep;
    for (int i = 0; i < std::abs(steps); ++i)
        Scroll(sideways, steps > 0 ? KSScrollCode::LineUp : KSScrollCode::LineDown, 0);
    if (steps != 0)
        Scroll(sideways, KSScrollCode::EndScroll, 0);
    event->accept();
}

void KSScrollingCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    if (popupMenu_) {
        popupMenu_->popup(event->globalPos());
        event->accept();
        return;
    }
    pf::CustomControl::contextMenuEvent(event);
}
