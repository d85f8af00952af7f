#include "app/StatusTextPanel.h"

#include <QEvent>
#include <QFontMetrics>

StatusTextPanel::StatusTextPanel(QWidget* parent) : QLabel(parent)
{
    // The panel takes the room the status bar gives it; its text follows, not the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void StatusTextPanel::SetFullText(const QString& text)
{
    full_ = text;
    setToolTip(text);
    Fit();
}

void StatusTextPanel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Fit();
}

void StatusTextPanel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Fit();
}

void StatusTextPanel::Fit()
{
    // The room inside the frame and margins, less the indent a framed label keeps from its edge.
    const QFontMetrics fm(font());
    const int room = contentsRect().width() - 2 * margin() - fm.horizontalAdvance(QLatin1Char('x'));
    const QString shown = fm.horizontalAdvance(full_) <= room ? full_ : fm.elidedText(full_, Qt::ElideRight, room);
    if (shown != text())
        setText(shown);
}
