#pragma once
// Helpers of the tests of the stand-alone windows: WAVE headers of any format written to a scratch
// folder, a previewer that records what it was asked, a recorder of message boxes, a UI-post sink
// that delivers to registered receivers when the test asks, and running code from inside a modal
// loop (once, or on each showing of a dialog that comes back).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include "appwindows/MessageBoxes.h"
#include "appwindows/SoundfilePreview.h"
#include "engine/WaveFile.h"
#include "platform/UiPost.h"

namespace pf::test {

struct WaveFormat {
    int rate = 44100;
    int bits = 16;
    int channels = 2;
    uint32_t frames = 0;
    int formatTag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
};

// A WAVE file of that format holding frames of silence.
inline void WriteWave(const std::string& path, const WaveFormat& f)
{
    const auto put16 = [](std::string& s, uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    const auto put32 = [&](std::string& s, uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    const uint32_t frameBytes = static_cast<uint32_t>(f.channels * f.bits / 8);
    const uint32_t bytes = f.frames * frameBytes;
    std::string h = "RIFF";
    put32(h, 36 + bytes + (bytes & 1));
    h += "WAVEfmt ";
    put32(h, 16);
    put16(h, static_cast<uint32_t>(f.formatTag));
    put16(h, static_cast<uint32_t>(f.channels));
    put32(h, static_cast<uint32_t>(f.rate));
    put32(h, static_cast<uint32_t>(f.rate) * frameBytes);
    put16(h, frameBytes);
    put16(h, static_cast<uint32_t>(f.bits));
    h += "data";
    put32(h, bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    const std::string silence(bytes + (bytes & 1), f.bits == 8 ? '\x80' : '\0');
    out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

// A previewer that plays nothing and records every call.
class FakePreviewer : public SoundfilePreviewer {
public:
    std::vector<std::string> started;  // paths, in order
    int stops = 0;
    bool playing = false;
    std::string refuseWith;  // not empty: every Start fails with this reason
    uint64_t missed = 0;     // what MissedFrames reports (the test sets it)

    bool Start(const std::string& path, const WaveFileStats*, std::function<void()> ended, std::string& why) override
    {
        Stop();
        if (!refuseWith.empty()) {
            why = refuseWith;
            return false;
        }
        started.push_back(path);
        playing = true;
        ended_ = std::move(ended);
        return true;
    }
    void Stop() override
    {
        ++stops;
        playing = false;
        ended_ = nullptr;
    }
    uint64_t MissedFrames() const override { return missed; }
    // The file played to its end.
    void End()
    {
        auto ended = std::move(ended_);
        playing = false;
        if (ended)
            ended();
    }

private:
    std::function<void()> ended_;
};

// Installs a previewer for a scope.
class ScopedPreviewer {
public:
    explicit ScopedPreviewer(SoundfilePreviewer* previewer) : previous_(CurrentSoundfilePreviewer())
    {
        SetSoundfilePreviewer(previewer);
    }
    ~ScopedPreviewer() { SetSoundfilePreviewer(previous_); }

private:
    SoundfilePreviewer* previous_;
};

// Records the message boxes shown while it exists, instead of showing them.
class MessageRecorder {
public:
    std::vector<MessageBoxRequest> boxes;
    MessageRecorder()
    {
        SetMessageBoxRunner([this](QWidget*, const MessageBoxRequest& box) { boxes.push_back(box); });
    }
    ~MessageRecorder() { SetMessageBoxRunner({}); }
};

// Posts from any thread are queued; Deliver hands them to the registered receivers.
class TestUiPostRouter final : public UiPost, public UiPostReceivers {
public:
    bool Post(const UiPostMessage& message) noexcept override
    {
        posted.fetch_add(1);
        return queue_.Post(message);
    }
    std::atomic<int> posted{0};  // posts made, from any thread
    void Register(UiWindowId window, Receiver receiver) override { receivers_[window] = std::move(receiver); }
    void Unregister(UiWindowId window) override { receivers_.erase(window); }
    bool IsRegistered(UiWindowId window) const { return receivers_.count(window) != 0; }
    std::size_t Registered() const { return receivers_.size(); }
    // Delivers what is queued; returns how many posts found a receiver.
    int Deliver()
    {
        int delivered = 0;
        UiPostMessage message;
        while (queue_.TryTake(message)) {
            const auto it = receivers_.find(message.window);
            if (it == receivers_.end())
                continue;
            const Receiver receiver = it->second;
            receiver(message);
            ++delivered;
        }
        return delivered;
    }

private:
    UiPostQueue queue_{64};
    std::map<UiWindowId, Receiver> receivers_;
};

// Runs fn from the event loop as soon as a nested loop (a modal dialog) runs. fn ends the dialog;
// should it fail before it does, the dialog is cancelled, so that a failing test cannot hang.
inline void WhenNested(std::function<void()> fn)
{
    QTimer::singleShot(0, qApp, [fn = std::move(fn)] {
        fn();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal()) {
                ADD_FAILURE() << "a modal dialog was left open: " << dialog->metaObject()->className();
                dialog->reject();
            }
        }
    });
}

// Plays the user's part on each showing of a dialog, in order: a step runs from the dialog's own
// loop once it shows, and must end it. A showing with no step left, or a step that leaves the
// dialog open, fails the test and cancels the dialog, so that no test can hang.
class UserSteps : public QObject {
public:
    UserSteps(QDialog& dialog, std::vector<std::function<void()>> steps) : dialog_(dialog), steps_(std::move(steps))
    {
        dialog_.installEventFilter(this);
    }
    ~UserSteps() override { dialog_.removeEventFilter(this); }
    std::size_t Showings() const { return showings_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &dialog_ && event->type() == QEvent::Show) {
            const std::size_t n = showings_++;
            QTimer::singleShot(0, this, [this, n] {
                if (n < steps_.size())
                    steps_[n]();
                else
                    ADD_FAILURE() << "the dialog showed again (" << n + 1 << " times)";
                if (dialog_.isVisible()) {
                    ADD_FAILURE() << "showing " << n + 1 << " was left open";
                    dialog_.reject();
                }
            });
        }
        return false;
    }

private:
    QDialog& dialog_;
    std::vector<std::function<void()>> steps_;
    std::size_t showings_ = 0;
};

// The visible top-level window of that class, or none.
template <class W>
W* VisibleWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Processes events until pred holds (false after the time-out).
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace pf::test
