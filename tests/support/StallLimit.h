#pragma once
// Lets a stalled disk (StalledDisk.h) go on after a long while if the test has not let it, so that
// code that waits for the disk where it should not ends, and fails its test, instead of hanging.
//
//     pf::test::StalledDisk disk;
//     pf::test::StallLimit limit(disk);  // the disk goes on after 60 s at the latest
//     disk.Stall();

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/StalledDisk.h"

namespace pf::test {

class StallLimit {
public:
    explicit StallLimit(StalledDisk& disk, std::chrono::seconds limit = std::chrono::seconds(60))
        : thread_([this, &disk, limit] {
              std::unique_lock<std::mutex> guard(lock_);
              if (!changed_.wait_for(guard, limit, [&] { return over_; }))
                  disk.Resume();
          })
    {
    }
    ~StallLimit()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            over_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }
    StallLimit(const StallLimit&) = delete;
    StallLimit& operator=(const StallLimit&) = delete;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool over_ = false;
    std::thread thread_;  // last: it uses the members above
};

} // namespace pf::test
