/*
 * Turns mouse drags on a thin bar into a new size for a neighbouring widget. A left press runs
 * BeginSplit, moves run MoveSplit, and a release, a hide or the target's destruction runs
 * EndSplit. These steps share the split point, an offset from where the splitter stood at the
 * press; NewTargetSize turns it into a clamped size. The splitter itself stays put during the
 * drag, so mouse coordinates keep the same origin until ResizeTarget moves it.
 */
#include "controls/WinSplit.h"

#include <algorithm>

#include <QLayout>

TWinSplit::TWinSplit(QWidget* parent) : pf::CustomControl(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(3, 100);
}

TWinSplit::~TWinSplit()
{
    // The bar is a child of the splitter's parent, so Qt does not delete it along with the
    // splitter. If the parent has already deleted it, the QPointer is null and this does nothing.
    delete bar_.data();
}

void TWinSplit::ClearTarget()
{
    if (targetGone_)
        QObject::disconnect(targetGone_);
    targetGone_ = {};
    target_ = nullptr;
    align_ = alNone;
    vertical_ = false;
    unsetCursor();
}

void TWinSplit::SetTargetControl(QWidget* control)
{
    const TAlign a = pf::ControlAlign(control);
    if (!control || control == this || a == alNone || a == alClient) {
        ClearTarget();
        return;
    }
    // Setting the same target again refreshes its side and cursor without adding a second
    // connection.
    if (control != target_.data()) {
        if (targetGone_)
            QObject::disconnect(targetGone_);
        targetGone_ = connect(control, &QObject::destroyed, this, [this] { TargetDestroyed(); });
    }
    align_ = a;
    target_ = control;
    vertical_ = a == alLeft || a == alRight;
    setCursor(vertical_ ? Qt::SplitHCursor : Qt::SplitVCursor);
}

void TWinSplit::TargetDestroyed()
{
    // The target is half gone: it is dropped first, so ending the drag resizes nothing.
    const bool wasSplitting = splitting_;
    ClearTarget();
    if (wasSplitting)
        EndSplit();
}

void TWinSplit::SetMinTargetSize(int value)
{
    value = std::max(value, 0);
    // With a maximum of 100, a minimum of 150 becomes 100. A maximum of 0 is no limit and is
    // skipped.
    if (maxTargetSize_ != 0 && value >= maxTargetSize_)
        value = maxTargetSize_;
    minTargetSize_ = value;
}

void TWinSplit::SetMaxTargetSize(int value)
{
    value = std::max(value, 0);
    if (value != 0 && value <= minTargetSize_)
        value = minTargetSize_;
    maxTargetSize_ = value;
}

void TWinSplit::SetBevelOuter(TBevelCut bevel)
{
    if (bevel == bevelOuter_)
        return;
    bevelOuter_ = bevel;
    Invalidate();
}

void TWinSplit::Paint(pf::Canvas& canvas)
{
    const pf::Rect r{0, 0, width(), height()};
    if (bevelOuter_ == bvRaised)
        canvas.DrawEdge(r, pf::BDR_RAISEDINNER, pf::BF_RECT);
    else if (bevelOuter_ == bvLowered)
        canvas.DrawEdge(r, pf::BDR_SUNKENOUTER, pf::BF_RECT);
}

void TWinSplit::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseDown(button, shift, x, y);
    // The shift state must be exactly the left button, so a press with Ctrl held starts nothing.
    if (button == pf::MouseButton::Left && shift == pf::ssLeft)
        BeginSplit();
}

void TWinSplit::MouseMove(pf::ShiftState shift, int x, int y)
{
    if (parentWidget() && splitting_)
        MoveSplit(x, y);
    pf::CustomControl::MouseMove(shift, x, y);
}

void TWinSplit::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    // The button is not compared: releasing any button ends the drag.
    if (splitting_)
        EndSplit();
    pf::CustomControl::MouseUp(button, shift, x, y);
}

void TWinSplit::hideEvent(QHideEvent* event)
{
    // A hidden splitter gets no release: the drag ends here, as a release would end it.
    if (splitting_)
        EndSplit();
    pf::CustomControl::hideEvent(event);
}

void TWinSplit::BeginSplit()
{
    SetTargetControl(target_); // the side follows the target's current one
    if (!parentWidget() || !target_)
        return;
    const bool sideways = align_ == alLeft || align_ == alRight;
    if (sideways != vertical_)
        return;
    // The handler runs before the drag state is set, so Splitting() is still false inside it.
    if (OnBeginSplit)
        OnBeginSplit(this);
    splitting_ = true;
    splitPoint_ = QPoint(0, 0);
    // Created at the first drag and reused afterwards. It ignores the mouse, so it does not get in
    // the pointer's way while it lies over the panes.
    if (!bar_) {
        bar_ = new QWidget(parentWidget());
        bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
        bar_->setAutoFillBackground(true);
        QPalette pal = bar_->palette();
        // The inverse of the button face, as an inverting pen shows over a plain pane.
        const QColor face = pf::ColorOf(pf::SysColor::BtnFace);
        pal.setColor(QPalette::Window, QColor(255 - face.red(), 255 - face.green(), 255 - face.blue()));
        bar_->setPalette(pal);
    }
    DrawBar();
    bar_->show();
    bar_->raise();
}

void TWinSplit::DrawBar()
{
    if (bar_ && parentWidget()) {
        const QPoint at = mapTo(parentWidget(), splitPoint_);
        bar_->setGeometry(QRect(at, size())); // the splitter's own place, moved by the drag
    }
}

QRect TWinSplit::DragBarGeometry() const
{
    if (!splitting_ || !bar_)
        return {};
    return bar_->geometry();
}

void TWinSplit::MoveSplit(int x, int y)
{
    if (!splitting_)
        return;
    if (OnMoveSplit)
        OnMoveSplit(this);
    if (!splitting_ || !target_)
        return; // the handler ended the drag
    const QPoint old = splitPoint_;
    if (vertical_)
        splitPoint_.setX(x);
    else
        splitPoint_.setY(y);
    bool clamped = false;
    // Called for the clamped flag; the size is dropped. With a left target 100 wide and a minimum
    // of 50, offset -40 is accepted, then -60 would give 40 and is refused. The bar stays at -40,
    // and releasing there gives 60.
    NewTargetSize(clamped);
    if (clamped)
        splitPoint_ = old; // the bar stops at the limit
    DrawBar();
}

int TWinSplit::NewTargetSize(bool& clamped)
{
    clamped = false;
    if (!target_)
        return 0;
    int size;
    // Moving right widens a left target and narrows a right one: at width 300 and offset 20 the
    // results are 320 and 280. Top and bottom work the same way with y.
    if (vertical_)
        size = align_ == alLeft ? target_->width() + splitPoint_.x() : target_->width() - splitPoint_.x();
    else
        size = align_ == alTop ? target_->height() + splitPoint_.y() : target_->height() - splitPoint_.y();
    if (size < minTargetSize_) {
        size = minTargetSize_;
        clamped = true;
    }
    if (maxTargetSize_ != 0 && size > maxTargetSize_) {
        size = maxTargetSize_;
        clamped = true;
    }
    return size;
}

void TWinSplit::EndSplit()
{
    // Cleared first, so that a hide caused by the handler does not end the same drag twice.
    splitting_ = false;
    if (OnEndSplit)
        OnEndSplit(this);
    if (bar_)
        bar_->hide();
    if (target_) {
        bool clamped = false;
        ResizeTarget(NewTargetSize(clamped));
    }
    // Reset last, since NewTargetSize above still needs the offset.
    splitPoint_ = QPoint(0, 0);
}

void TWinSplit::ResizeTarget(int size)
{
    QWidget* t = target_;
    QRect g = t->geometry();
    switch (align_) {
    case alLeft:
        g.setWidth(size);
        break;
    case alRight:
        // QRect's right() is left + width - 1, hence the + 1. A target at 100 with width 50 has
        // right 149; size 70 puts its left at 80 and the right edge stays.
        g.setLeft(g.right() + 1 - size);
        break;
    case alTop:
        g.setHeight(size);
        break;
    case alBottom:
        g.setTop(g.bottom() + 1 - size);
        break;
    default:
        return;
    }
    // Fixing the size sets both the minimum and the maximum, so a layout cannot stretch or shrink
    // the target in that direction.
    if (vertical_)
        t->setFixedWidth(size);
    else
        t->setFixedHeight(size);
    QWidget* parent = t->parentWidget();
    if (parent && parent->layout())
        return; // the layout places both
    t->setGeometry(g);
    // With different parents the target's geometry is in other coordinates, so the splitter cannot
    // be placed from it.
    if (parentWidget() != parent)
        return;
    switch (align_) {
    case alLeft:
        move(g.right() + 1, y());
        break;
    case alRight:
        move(g.left() - width(), y());
        break;
    case alTop:
        move(x(), g.bottom() + 1);
        break;
    case alBottom:
        move(x(), g.top() - height());
        break;
    default:
        break;
    }
}
