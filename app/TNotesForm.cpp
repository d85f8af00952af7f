/*
 * Places the notes window, holds its memo and tells the owner through callbacks what the user did.
 * The owner hands a place and size to SetBounds, which records them; move and resize events then
 * meet in GeometryReported, which compares them with that record to tell a late echo from a user's
 * change. Callbacks may be empty, so each is tested before it is called.
 */
#include "app/TNotesForm.h"

#include <algorithm>

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

QRect PlaceNotesWindow(std::optional<QPoint> place, QSize size, QPoint anchor, const QRect& screen)
{
    const int width = std::min(size.width(), screen.width());
    const int height = std::min(size.height(), screen.height());
    const int screenTop = screen.y();
    const int screenBottom = screen.y() + screen.height();
    const int screenLeft = screen.x();
    const int screenRight = screen.x() + screen.width();
    int top = anchor.y() + 5;
    // With the anchor at x 1000 and a width of 308, left is 687.
    int left = anchor.x() - width - 5;
    if (place) {
        top = place->y();
        if (top < screenTop || top >= screenBottom)
            top = anchor.y() + 5;
        else if (top > screenBottom - 15)
            top = screenBottom - 15;
        // Each axis is judged alone: on a screen spanning 0 to 1920, a left of 1910 becomes 1905,
        // while 1920 falls back to the anchor.
        left = place->x();
        if (left < screenLeft || left >= screenRight)
            left = anchor.x() - width - 5;
        else if (left > screenRight - 15)
            left = screenRight - 15;
    }
    return QRect(left, top, width, height);
}

TNotesForm::TNotesForm(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("NotesForm");
    setWindowTitle("Notes");
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo");
    memo_->setTabChangesFocus(false);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setFrameShape(QFrame::NoFrame);
    memo_->installEventFilter(this);
    // Mouse events reach the viewport and keys the memo itself, so both need the filter.
    memo_->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo_);
    resize(kDesignWidth, kDesignHeight);
    connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
        if (OnTextChanged)
            OnTextChanged();
    });
}

TNotesForm::~TNotesForm()
{
    OnChanged = nullptr;
    OnTextChanged = nullptr;
    OnMemoInput = nullptr;
}

std::optional<QRect> TNotesForm::Bounds() const
{
    if (!place_)
        return std::nullopt;
    return QRect(*place_, size());
}

void TNotesForm::SetBounds(std::optional<QPoint> place, QSize size)
{
    place_ = place;
    if (place)
        move(*place);
    resize(std::max(size.width(), 0), std::max(size.height(), 0));
    // Bounds() reads the size back after resize, so a size limited by Qt still matches later
    // reports.
    programGeometry_ = Bounds();
}

void TNotesForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (OnCloseBox)
        OnCloseBox();
}

void TNotesForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising, and are not reported.
    if (!event->spontaneous() && OnChanged)
        OnChanged();
}

void TNotesForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    GeometryReported();
}

void TNotesForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    GeometryReported();
}

void TNotesForm::GeometryReported()
{
    if (!isVisible())
        return;
    // x() and y() include the window frame, as move() does; geometry() would not, and would never
    // match under a title bar.
    const QRect now(x(), y(), width(), height());
    if (now == programGeometry_)
        return;
    programGeometry_ = now;
    place_ = now.topLeft();
    if (OnChanged)
        OnChanged();
}

bool TNotesForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease) && OnMemoInput)
        OnMemoInput();
    return QWidget::eventFilter(watched, event);
}
