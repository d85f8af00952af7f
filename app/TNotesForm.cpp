#include "app/TNotesForm.h"

#include <algorithm>

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

QRect PlaceNotesWindow(const QRect& window, QPoint anchor, const QRect& screen)
{
    const int width = std::min(window.width(), screen.width());
    const int height = std::min(window.height(), screen.height());
    // Left and top stay as ints: a never-placed window's kNeverPlaced lies beyond every screen.
    int top = window.y();
    const int screenTop = screen.y();
    const int screenBottom = screen.y() + screen.height();
    if (top < screenTop || top >= screenBottom)
        top = anchor.y() + 5;
    else if (top > screenBottom - 15)
        top = screenBottom - 15;
    int left = window.x();
    const int screenLeft = screen.x();
    const int screenRight = screen.x() + screen.width();
    if (left < screenLeft || left >= screenRight)
        left = anchor.x() - width - 5;
    else if (left > screenRight - 15)
        left = screenRight - 15;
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
    memo_->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo_);
    resize(kDesignWidth, kDesignHeight);
    programGeometry_ = geometry();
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

void TNotesForm::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    if (left != kNeverPlaced && top != kNeverPlaced)
        move(left, top);
    resize(std::max(width, 0), std::max(height, 0));
    programGeometry_ = QRect(left, top, width, height);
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
    const QRect now(x(), y(), width(), height());
    if (now == programGeometry_)
        return;
    programGeometry_ = now;
    left_ = now.x();
    top_ = now.y();
    if (OnChanged)
        OnChanged();
}

bool TNotesForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease) && OnMemoInput)
        OnMemoInput();
    return QWidget::eventFilter(watched, event);
}
