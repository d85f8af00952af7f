/*
 * Hands messages from any thread to the user-interface thread: Post queues and then signals, and
 * the notifier's handler clears the signal and runs Deliver. The receiver map has no lock, so it
 * belongs to that one thread.
 */
#include "app/QtUiPost.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace pf {

QtUiPost::QtUiPost(QObject* parent) : QObject(parent), queue_(1024)
{
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ >= 0) {
        notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            uint64_t count = 0;
            // The first read takes the whole count and resets it; the next fails at once, as the
            // descriptor is non-blocking. Clearing before Deliver means a post arriving during
            // delivery wakes the thread again.
            while (read(wakeFd_, &count, sizeof count) > 0) {
            }
            Deliver();
        });
    }
}

QtUiPost::~QtUiPost()
{
    // The notifier goes first, so that it never watches a closed descriptor.
    delete notifier_;
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

bool QtUiPost::Post(const UiPostMessage& message) noexcept
{
    if (!queue_.Post(message))
        return false;
    // Signalled only after queueing: the other way round, the thread could wake to an empty queue
    // and leave the message waiting.
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        // A full counter cannot happen in practice; the post is queued either way.
        [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    }
    return true;
}

void QtUiPost::Register(UiWindowId window, Receiver receiver)
{
    receivers_[window] = std::move(receiver);
}

void QtUiPost::Unregister(UiWindowId window)
{
    receivers_.erase(window);
}

void QtUiPost::Deliver()
{
    UiPostMessage message;
    while (queue_.TryTake(message)) {
        const auto it = receivers_.find(message.window);
        if (it != receivers_.end() && it->second) {
            // A copy: the receiver may unregister itself.
            const Receiver receiver = it->second;
            receiver(message);
        }
    }
}

} // namespace pf
