/*
 * Keeps a row's icon and shortened path in step with a stored soundfile name. Follow supplies the
 * two functions to ask, and a timer that runs only while the row is shown calls Refresh, which
 * changes the widgets only where the answer differs. Resizing lays out the buttons from the right
 * edge and shortens the path again for the width left over.
 */
#include "appwindows/SoundfileRow.h"

#include <QFontMetrics>
#include <QLabel>

#include "appwindows/SoundIoGlyphs.h"
#include "controls/FileDialogs.h"
#include "engine/SoundfileSearchPaths.h"

namespace pf {

namespace {
constexpr int kButton = 20;
constexpr int kWatchMs = 250;
} // namespace

bool SoundfileMarked(std::string_view storedName, SoundfileStatus status)
{
    if (storedName.empty())
        return false;
    const bool failed = status == SoundfileStatus::Missing || status == SoundfileStatus::Unreadable ||
                        status == SoundfileStatus::NotPcm;
    // The disk is looked at only when the load status reports no failure, so a file deleted after
    // a good load is marked too.
    return failed || !SoundfileExists(storedName);
}

QString SoundfileIconFor(std::string_view storedName, SoundfileStatus status)
{
    if (storedName.empty())
        return QStringLiteral("ZBLANK");
    return SoundfileMarked(storedName, status) ? QStringLiteral("SMALLEXCLAMATION") : QStringLiteral("SMALLWAVEFILE");
}

SoundfileRow::SoundfileRow(QWidget* parent, Buttons buttons, const QString& openHint) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    icon_ = new IconLabel(this);
    name_ = new QLabel(this);
    open_ = new GlyphButton(QStringLiteral("OPEN"), this);
    open_->setToolTip(openHint);
    open_->setAutoRaise(true);
    if (buttons == Buttons::OpenAndClose) {
        close_ = new GlyphButton(QStringLiteral("CLOSE"), this);
        close_->setToolTip(QStringLiteral("Close File"));
        close_->setAutoRaise(true);
    }
    watch_.setInterval(kWatchMs);
    connect(&watch_, &QTimer::timeout, this, [this] { Refresh(); });
}

void SoundfileRow::Follow(std::function<std::string()> storedName, std::function<SoundfileStatus()> status)
{
    storedName_ = std::move(storedName);
    status_ = std::move(status);
    Refresh();
    // A row that is still hidden leaves the timer to showEvent.
    if (isVisible())
        watch_.start();
}

void SoundfileRow::Refresh()
{
    if (!storedName_ || !status_)
        return;
    const std::string name = storedName_();
    const QString path = QString::fromStdString(name);
    if (path != path_)
        SetPath(path);
    const QString icon = SoundfileIconFor(name, status_());
    if (icon != icon_->Icon())
        icon_->SetIcon(icon);
}

void SoundfileRow::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // A row whose owner sets path and icon itself has no functions to ask, so its timer stays off.
    if (storedName_) {
        Refresh();
        watch_.start();
    }
}

void SoundfileRow::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    watch_.stop();
}

void SoundfileRow::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const int h = height();
    icon_->move(3, (h - icon_->height()) / 2);
    // At a width of 300 with both buttons, close sits at x 279 and open at 258, and the label gets
    // 234 pixels from x 22. Without a close button, open takes x 279 and the label 255.
    int right = width() - 1;
    if (close_) {
        close_->setGeometry(right - kButton, (h - kButton) / 2, kButton, kButton);
        right = close_->x() - 1;
    }
    open_->setGeometry(right - kButton, (h - kButton) / 2, kButton, kButton);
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
    // Shortened from the full path_, not from the label's text, so a wider row gets back what a
    // narrow one cut.
    name_->setText(ShortenPathToWidth(
        path_, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); }, name_->width()));
    name_->setToolTip(path_);
}

} // namespace pf
