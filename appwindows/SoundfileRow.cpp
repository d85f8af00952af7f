#include "appwindows/SoundfileRow.h"

#include <QFontMetrics>
#include <QLabel>

#include "appwindows/SoundIoGlyphs.h"
#include "controls/FileDialogs.h"

namespace pf {

namespace {
constexpr int kButton = 20;
} // namespace

SoundfileRow::SoundfileRow(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    icon_ = new IconLabel(this);
    name_ = new QLabel(this);
    open_ = new GlyphButton(QStringLiteral("OPEN"), this);
    open_->setToolTip(QStringLiteral("Open File"));
    close_ = new GlyphButton(QStringLiteral("CLOSE"), this);
    close_->setToolTip(QStringLiteral("Close File"));
    for (GlyphButton* button : {open_, close_})
        button->setAutoRaise(true);
}

void SoundfileRow::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const int h = height();
    icon_->move(3, (h - icon_->height()) / 2);
    close_->setGeometry(width() - kButton - 1, (h - kButton) / 2, kButton, kButton);
    open_->setGeometry(close_->x() - kButton - 1, (h - kButton) / 2, kButton, kButton);
    name_->setGeometry(22, 1, std::max(0, open_->x() - 24), h - 2);
    ShowPath();
}

void SoundfileRow::SetPath(const QString& path)
{
    path_ = path;
    ShowPath();
}

void SoundfileRow::ShowPath()
{
    const QFontMetrics metrics(name_->font());
    name_->setText(ShortenPathToWidth(
        path_, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); }, name_->width()));
    name_->setToolTip(path_);
}

} // namespace pf
