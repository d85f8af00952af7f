#include "appwindows/TSplashForm.h"

#include <QCheckBox>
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
    TInitialHelpForm dialog;
    if (Runner())
        Runner()(dialog);
    else
        dialog.exec();
    if (dialog.NoFutureCheckBox()->isChecked())
        settings->WriteInteger(kDontRequestInitialHelpKey, "Declined", 1);
}

void CloseSplashWithoutOffer()
{
    TSplashForm* splash = Splash();
    Splash() = nullptr;
    delete splash;
}

} // namespace pf
