#pragma once
// The plug-in host's fixture with editor windows: a properties pane, the editor-window port, and the
// plug-in user interface (its message boxes recorded instead of shown).

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "controls/PFEditorWindows.h"
#include "controls/PFParameterMenuServices.h"
#include "controls/ScreenGeometry.h"
#include "controls/TPatternedScrollBox.h"
#include "tests/vst/VstTestSupport.h"
#include "vst/TVSTContraptionForm.h"
#include "vst/VSTUserInterface.h"

namespace pf::test {

// A clock the test sets, in milliseconds, and editor idle timers that run on it.
class TestClock {
public:
    class Timer final : public VSTIdleTimer {
    public:
        explicit Timer(TestClock& clock) : clock_(clock) { clock_.timers_.push_back(this); }
        ~Timer() override { std::erase(clock_.timers_, this); }
        void Start(int intervalMs, std::function<void()> tick) override
        {
            interval_ = intervalMs;
            due_ = clock_.now_ + intervalMs;
            tick_ = std::move(tick);
            active_ = true;
        }
        void Stop() override { active_ = false; }
        bool IsActive() const override { return active_; }

    private:
        friend class TestClock;
        void Reached(long long now)
        {
            if (active_ && interval_ > 0 && now >= due_) {
                due_ += interval_;
                tick_();
            }
        }

        TestClock& clock_;
        int interval_ = 0;
        long long due_ = 0;
        bool active_ = false;
        std::function<void()> tick_;
    };

    long long Now() const { return now_; }
    // Moves the clock on a millisecond at a time; every timer due fires on the way.
    void Advance(long long ms)
    {
        for (long long i = 0; i < ms; ++i) {
            ++now_;
            const std::vector<Timer*> timers = timers_;
            for (Timer* timer : timers) {
                if (std::find(timers_.begin(), timers_.end(), timer) != timers_.end())
                    timer->Reached(now_);
            }
        }
    }
    VSTIdleTimerFactory Factory()
    {
        return [this] { return std::make_unique<Timer>(*this); };
    }

private:
    long long now_ = 0;
    std::vector<Timer*> timers_;
};

class VstEditorFixture : public VstFixture {
protected:
    void SetUp() override
    {
        VstFixture::SetUp();
        SetScreenGeometry(&screen);
        pane.resize(700, 500);
        pane.show();
        windows = std::make_unique<PFEditorWindows>(pane);
        SetUiPorts(UiPorts{&ports.clipboard, &ports.help, windows.get()});
        ui = std::make_unique<VSTUserInterface>(&pane, [this](const VSTMessage& m) { boxes.push_back(m); });
    }
    void TearDown() override
    {
        if (probe) {
            probe->onRequest = nullptr;
            probe->onRequestContext = nullptr;
        }
        SetVSTIdleTimerFactory({});
        SetParameterMenuServices({});
        ui.reset();
        VstFixture::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetUiPorts(UiPorts{});
        windows.reset();
        SetScreenGeometry(nullptr);
    }

    // A plug-in type with its editor window, and one contraption of it with the window open.
    PFContraption* Opened(const std::string& library)
    {
        VSTContraptionMaker& maker = Plugin("Plug", library);
        maker.SetFormFactory(&MakeContraptionForm<TVSTContraptionForm>);
        PFContraption* c = doc->CreateContraptionByType("Plug");
        EXPECT_NE(c, nullptr);
        probe = ProbeOf(PluginPath(library));
        probe->ClearCalls();
        c->ShowForm();
        return c;
    }
    static TVSTContraptionForm* Form(PFContraption* c)
    {
        return static_cast<TVSTContraptionForm*>(c->FormState().Form());
    }

    FixedScreenGeometry screen{QSize(1280, 1024)};
    TPatternedScrollBox pane;
    std::unique_ptr<PFEditorWindows> windows;
    std::unique_ptr<VSTUserInterface> ui;
    std::vector<VSTMessage> boxes;
    TestPluginProbe* probe = nullptr;
    // The clock of the idle timers while a test installs clock.Factory() (it outlives the windows).
    TestClock clock;
};

// What a right press at a point of w opens: runs the press, closing a menu that pops up from the
// nested loop, and answers whether one did.
inline bool RightPressOpensMenu(QWidget* w, QPoint at)
{
    auto popped = std::make_shared<bool>(false);
    auto checked = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [popped, checked] {
        *checked = true;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            *popped = true;
            menu->close();
        }
    });
    QTest::mousePress(w, Qt::RightButton, {}, at);
    QTest::mouseRelease(w, Qt::RightButton, {}, at);
    while (!*checked)
        QCoreApplication::processEvents(); // the check runs here when no menu was running
    return *popped;
}

} // namespace pf::test
