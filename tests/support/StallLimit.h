#pragma once
// Lets a stall go on after a long while if the test has not ended it, so that code that waits where
// it should not ends, and fails its test, instead of hanging. Fired tells whether it had to.
//
//     pf::test::StalledDisk disk;
//     pf::test::StallLimit limit(disk);  // the disk goes on after 60 s at the latest
//     disk.Stall();
//     ...
//     EXPECT_FALSE(limit.Fired());
//
// Any other stall is let go by a function of the test's: StallLimit limit([&] { folder.Resume(); });

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "tests/support/StalledDisk.h"

namespace pf::test {

class StallLimit {
public:
    explicit StallLimit(std::function<void()> release, std::chrono::seconds limit = std::chrono::seconds(60))
        : release_(std::move(release)), thread_([this, limit] {
              std::unique_lock<std::mutex> guard(lock_);
              if (changed_.wait_for(guard, limit, [&] { return over_; }))
                  return;
              fired_ = true;
              guard.unlock();
              release_();
          })
    {
    }
    explicit StallLimit(StalledDisk& disk, std::chrono::seconds limit = std::chrono::seconds(60))
        : StallLimit([&disk] { disk.Resume(); }, limit)
    {
    }
    ~StallLimit()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            over_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    StallLimit(const StallLimit&) = delete;
    StallLimit& operator=(const StallLimit&) = delete;

    bool Fired()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return fired_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool over_ = false;
    bool fired_ = false;
    std::function<void()> release_;
    std::thread thread_;  // last: it uses the members above
};

} // namespace pf::test
