#pragma once
// Tells whether a window's edit is made under the graph lock: another thread holds the lock while
// the edit runs on the test's thread. An edit made under the lock waits for it, so its change
// cannot appear while the other thread still holds it; the other thread watches for the change
// for a short while and then lets go, and the edit must then have happened. (The watching time
// only bounds how long a correct edit waits; it judges nothing.)

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/SGMutex.h"

namespace pf::test {

class WindowLockSpy {
public:
    explicit WindowLockSpy(SGMutex& graphLock) : lock_(graphLock) {}

    void ExpectBlocked(const std::function<void()>& edit, const std::function<bool()>& changed)
    {
        ASSERT_FALSE(changed()) << "the change is there before the edit";
        std::atomic<bool> held{false};
        std::atomic<bool> seenWhileHeld{false};
        std::thread holder([&] {
            SGLock lock(lock_);
            held = true;
            for (int i = 0; i < 150 && !seenWhileHeld; ++i) {
                if (changed())
                    seenWhileHeld = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (!held)
            std::this_thread::yield();
        edit();
        holder.join();
        EXPECT_FALSE(seenWhileHeld) << "the edit was made while another thread held the graph lock";
        EXPECT_TRUE(changed()) << "the edit was made once the lock was free";
    }

private:
    SGMutex& lock_;
};

} // namespace pf::test
