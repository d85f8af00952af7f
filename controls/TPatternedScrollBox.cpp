/*
 * Scrolls a content widget painted with a repeated picture, or with the plain background colour
 * while no picture is set. An event filter on the content and its child widgets passes additions,
 * removals, moves, resizes, shows and hides on to UpdateContentSize, which works out the content's
 * size from the viewport and the visible children. Painting runs from the content's paint event to
 * PaintTiles in content coordinates.
 */
#include "controls/TPatternedScrollBox.h"

#include <algorithm>

#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

class TPatternedScrollBox::ContentWidget : public QWidget {
public:
    explicit ContentWidget(TPatternedScrollBox* box) : box_(box) { setAutoFillBackground(false); }
    TPatternedScrollBox* Box() const { return box_; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        if (box_->tile_.isNull())
            painter.fillRect(event->rect(), palette().color(backgroundRole()));
        else
            box_->PaintTiles(painter, event->rect());
    }

private:
    TPatternedScrollBox* box_;
};

TPatternedScrollBox::TPatternedScrollBox(QWidget* parent) : QScrollArea(parent)
{
    content_ = new ContentWidget(this);
    // Qt does not erase behind an opaque widget, so paintEvent has to cover the exposed rectangle
    // itself; hence its background fill when there is no tile.
    content_->setAttribute(Qt::WA_OpaquePaintEvent);
    setWidget(content_);
    setWidgetResizable(false);
    horizontalScrollBar()->setSingleStep(10);
    verticalScrollBar()->setSingleStep(10);
    content_->installEventFilter(this);
    UpdateContentSize();
}

TPatternedScrollBox::~TPatternedScrollBox() = default;

QWidget* TPatternedScrollBox::Content() const { return content_; }

TPatternedScrollBox* TPatternedScrollBox::OfContent(const QWidget* content)
{
    // ContentWidget has no Q_OBJECT, so qobject_cast would not work here. A null or foreign widget
    // gives nullptr.
    if (auto* c = dynamic_cast<const ContentWidget*>(content))
        return c->Box();
    return nullptr;
}

void TPatternedScrollBox::SetTile(const QImage& tile)
{
    tile_ = tile.copy();
    content_->update();
}

void TPatternedScrollBox::SetTileShiftPercent(double percent)
{
    shiftPercent_ = percent;
    content_->update();
}

int TPatternedScrollBox::HorzPosition() const { return horizontalScrollBar()->value(); }
int TPatternedScrollBox::VertPosition() const { return verticalScrollBar()->value(); }
int TPatternedScrollBox::ClientWidth() const { return viewport()->width(); }
int TPatternedScrollBox::ClientHeight() const { return viewport()->height(); }

void TPatternedScrollBox::PaintTiles(QPainter& painter, const QRect& r) const
{
    const int w = tile_.width();
    const int h = tile_.height();
    if (w <= 0 || h <= 0)
        return;
    // Row k starts shift x k pixels right of the row above, wrapped to start at or left of 0; the
    // pattern is fixed to the content, so it scrolls with it.
    const int shift = static_cast<int>(w * (shiftPercent_ * 0.01));
    const int firstRow = std::max(0, r.top() / h);
    for (int row = firstRow; row * h <= r.bottom(); ++row) {
        // With w 200 and a shift of 50 percent, row 3 has phase 300 % 200 = 100 and starts at x =
        // -100. The 64-bit product keeps high row numbers from overflowing.
        const long long phase = (static_cast<long long>(row) * shift) % w;
        int x = static_cast<int>(phase > 0 ? phase - w : phase);
        // Skips whole tiles left of r: from x = -100 with w 200 and r.left() 450, two tiles are
        // skipped and drawing starts at 300.
        if (x < r.left())
            x += (r.left() - x) / w * w;
        for (; x <= r.right(); x += w)
            painter.drawImage(x, row * h, tile_);
    }
}

void TPatternedScrollBox::UpdateContentSize()
{
    // Resizing the content can toggle scroll bars, which resizes the viewport and calls back here;
    // the nested call returns at once.
    if (sizing_)
        return;
    sizing_ = true;
    int right = viewport()->width();
    int bottom = viewport()->height();
    for (QObject* child : content_->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !w->isHidden()) {
            // QRect::right() is the last pixel inside: a child at 10 of width 50 gives 59, so the
            // content must be 60 wide.
            right = std::max(right, w->geometry().right() + 1);
            bottom = std::max(bottom, w->geometry().bottom() + 1);
        }
    }
    if (content_->size() != QSize(right, bottom))
        content_->resize(right, bottom);
    sizing_ = false;
}

void TPatternedScrollBox::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    UpdateContentSize();
}

bool TPatternedScrollBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_) {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            // From here on the child's own moves, resizes, shows and hides reach this filter too.
            if (event->type() == QEvent::ChildAdded && child->isWidgetType())
                child->installEventFilter(this);
            UpdateContentSize();
        }
    } else if (watched->parent() == content_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            UpdateContentSize();
            break;
        default:
            break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}
