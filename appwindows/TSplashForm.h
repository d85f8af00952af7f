#pragma once
// The start-up pair of windows:
//  - the splash window, shown before the engine and the main window are made and closed two
//    seconds later by its own timer (so, from the event loop, once the main window is up);
//  - then, unless the user declined it for good, the offer to open the introduction in the help
//    (TInitialHelpForm), once no box is open. Whether it was declined is the settings key "Don't Request Initial
//    Help": its existence means the offer is not made. The key holds one marker value, since a
//    key without values is not kept.
//
// The program calls ShowSplashWindow first thing after the application object exists; the splash's
// timer runs CloseSplashAndOfferHelp, unless the main window closed first (CloseSplashWithoutOffer). The help opens through the help port
// (pf::GetUiPorts().help), topic 2000.
//
// User-interface thread only.

#include <functional>

#include <QTimer>
#include <QWidget>

class QLabel;
class TInitialHelpForm;

namespace pf {
class SettingsStore;
}

class TSplashForm : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kVersion = "Version 0.7a3";
    static constexpr int kShowMs = 2000;

    // settings: where the declined offer is kept (not owned; must outlive the window's timer).
    explicit TSplashForm(pf::SettingsStore* settings);
    ~TSplashForm() override;

    pf::SettingsStore* Settings() const { return settings_; }
    QLabel* Image1() const { return image_; }
    QLabel* VersionLabel() const { return version_; }
    QTimer& HideSplashTimer() { return timer_; }

    // The timer's handler: stops it and runs CloseSplashAndOfferHelp.
    void HideSplashTimerTimer();

private:
    pf::SettingsStore* settings_;
    QLabel* image_;
    QLabel* version_;
    QTimer timer_;
};

namespace pf {

inline constexpr const char* kDontRequestInitialHelpKey = "Don't Request Initial Help";

// Makes the program's one splash window, centred and on top of the others, and shows it; its timer
// starts now.
TSplashForm* ShowSplashWindow(SettingsStore& settings);
// The splash window while it exists, else none.
TSplashForm* SplashWindow();
// Closes the splash window (and frees it) if it exists, and only then offers the introduction,
// unless the offer was declined for good; ticking "Don't display this message in the future"
// declines it, whichever button closed the dialog. The offer waits while a box is open (one shown
// as the program starts, in whose event loop the splash's timer fires): it comes from the event
// loop once the box has closed and no other is open.
void CloseSplashAndOfferHelp();
// Whether the offer waits for a box to close.
bool InitialHelpOfferWaiting();
// Closes the splash window (and frees it) if it exists, without the offer, and calls off an offer
// that waits for a box: the main window closed first (File > Exit or a quit signal within the two
// seconds, or while the box was open). A dialog shown after the main window closed would hold the
// program up, and would keep it from quitting at all. Not from the splash's own timer.
void CloseSplashWithoutOffer();

// How the offer runs its dialog: modally (the default), or as a test answers it. The runner returns
// the dialog's result (QDialog::Accepted for Yes).
using InitialHelpRunner = std::function<int(TInitialHelpForm& dialog)>;
void SetInitialHelpRunner(InitialHelpRunner runner);

} // namespace pf
