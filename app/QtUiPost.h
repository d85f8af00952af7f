#pragma once
// The program's UI-post sink: posts from any thread (the audio thread, MIDI input) go into a
// bounded lock-free queue and wake the user-interface thread through an event counter, without
// allocating or blocking; there each post is handed to the receiver registered for its window.
// A post for a window without a receiver is dropped. The windows register their receivers through
// the UiPostReceivers interface (the soundfile dialogs' previews, the main window).
//
// Post: any thread. Everything else: user-interface thread.

#include <functional>
#include <map>

#include <QObject>

#include "appwindows/SoundfilePreview.h"
#include "platform/UiPost.h"

class QSocketNotifier;

namespace pf {

class QtUiPost final : public QObject, public UiPost, public UiPostReceivers {
    Q_OBJECT

public:
    explicit QtUiPost(QObject* parent = nullptr);
    ~QtUiPost() override;

    bool Post(const UiPostMessage& message) noexcept override;

    void Register(UiWindowId window, Receiver receiver) override;
    void Unregister(UiWindowId window) override;
    // Delivers whatever is queued now (also done by itself when woken).
    void Deliver();

private:
    UiPostQueue queue_;
    int wakeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::map<UiWindowId, Receiver> receivers_;
};

} // namespace pf
