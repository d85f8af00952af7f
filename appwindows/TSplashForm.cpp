#include "appwindows/TSplashForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>

#include "appwindows/ProgramPictures.h"
#include "appwindows/TInitialHelpForm.h"
#include "controls/ScreenGeometry.h"
#include "engine/SettingsStore.h"

namespace {

QPointer<TSplashForm>& Splash()
{
    static QPointer<TSplashForm> splash;
    return splash;
}

pf::InitialHelpRunner& Runner()
{
    static pf::InitialHelpRunner runner;
    return runner;
}

constexpr int kWidth = 565;
constexpr int kHeight = 297;

// Asks whether the introduction is wanted, unless it was declined for good; ticking "Don't display
// this message in the future" declines it, whichever button closed the dialog.
void OfferHelp(pf::SettingsStore* settings)
{
    if (!settings || settings->HasKey(pf::kDontRequestInitialHelpKey))
        return;
    TInitialHelpForm dialog;
    if (Runner())
        Runner()(dialog);
    else
        dialog.exec();
    if (dialog.NoFutureCheckBox()->isChecked())
        settings->WriteInteger(pf::kDontRequestInitialHelpKey, "Declined", 1);
}

// The offer waiting for the boxes that were open when the splash closed. A box shown while the
// program starts (a document that cannot be read) runs its own event loop, in which the splash's
// timer fires: the offer made there opened on top of the box, before the main window showed, and
// the box waited behind it. So the offer watches the box on top; when it closes (or goes), it
// looks again from the event loop, by which time the box's own loop has ended, and makes the offer
// once no box is open.
class PendingOffer : public QObject {
public:
    explicit PendingOffer(pf::SettingsStore* settings) : settings_(settings) {}

    void Watch(QWidget* box)
    {
        if (box_)
            box_->removeEventFilter(this);
        disconnect(gone_);
        box_ = box;
        box->installEventFilter(this);
        gone_ = connect(box, &QObject::destroyed, this, [this] { LookAgainLater(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == box_ && event->type() == QEvent::Hide)
            LookAgainLater();
        return QObject::eventFilter(watched, event);
    }

private:
    void LookAgainLater() { QMetaObject::invokeMethod(this, [this] { LookAgain(); }, Qt::QueuedConnection); }
    void LookAgain();

    pf::SettingsStore* settings_;
    QPointer<QWidget> box_;
    QMetaObject::Connection gone_;
};

QPointer<PendingOffer>& Pending()
{
    static QPointer<PendingOffer> pending;
    return pending;
}

// Makes the offer now when no box is open, else once none is.
void OfferWhenNoBoxIsOpen(pf::SettingsStore* settings)
{
    if (QWidget* box = QApplication::activeModalWidget()) {
        if (!Pending())
            Pending() = new PendingOffer(settings);
        Pending()->Watch(box);
        return;
    }
    OfferHelp(settings);
}

void PendingOffer::LookAgain()
{
    if (Pending() != this)
        return;  // made already, or called off
    if (QWidget* box = QApplication::activeModalWidget()) {
        Watch(box);
        return;
    }
    Pending() = nullptr;
    deleteLater();
    OfferHelp(settings_);
}

} // namespace

TSplashForm::TSplashForm(pf::SettingsStore* settings)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), settings_(settings)
{
    setFixedSize(kWidth, kHeight);
    auto* panel = new QFrame(this);
    panel->setGeometry(0, 0, kWidth, kHeight);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);

    const QSize pictureSize(kWidth - 40, kHeight - 60);
    image_ = new QLabel(panel);
    image_->setPixmap(pf::SplashPicture(pictureSize));
    image_->setGeometry((kWidth - pictureSize.width()) / 2, (kHeight - pictureSize.height()) / 2 - 10,
                        pictureSize.width(), pictureSize.height());
    version_ = new QLabel(QString::fromLatin1(kVersion), panel);
    version_->setGeometry(kWidth - 160, kHeight - 30, 140, 18);
    version_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    const QSize screen = pf::ScreenSize();
    move(std::max(0, (screen.width() - kWidth) / 2), std::max(0, (screen.height() - kHeight) / 2));

    timer_.setSingleShot(true);
    timer_.setInterval(kShowMs);
    connect(&timer_, &QTimer::timeout, this, [this] { HideSplashTimerTimer(); });
    timer_.start();
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::HideSplashTimerTimer()
{
    timer_.stop();
    pf::CloseSplashAndOfferHelp();
}

namespace pf {

TSplashForm* ShowSplashWindow(SettingsStore& settings)
{
    if (Splash())
        return Splash();
    auto* splash = new TSplashForm(&settings);
    Splash() = splash;
    splash->show();
    return splash;
}

TSplashForm* SplashWindow() { return Splash(); }

void SetInitialHelpRunner(InitialHelpRunner runner) { Runner() = std::move(runner); }

void CloseSplashAndOfferHelp()
{
    TSplashForm* splash = Splash();
    if (!splash)
        return;
    SettingsStore* settings = splash->Settings();
    Splash() = nullptr;
    splash->hide();
    splash->HideSplashTimer().stop();
    splash->deleteLater();  // this may run from the splash's own timer
    if (!settings || settings->HasKey(kDontRequestInitialHelpKey))
        return;
    OfferWhenNoBoxIsOpen(settings);
}

bool InitialHelpOfferWaiting() { return !Pending().isNull(); }

void CloseSplashWithoutOffer()
{
    TSplashForm* splash = Splash();
    Splash() = nullptr;
    delete splash;
    delete Pending().data();
}

} // namespace pf
