#pragma once
// A disk that a test can stall: while one lives, the soundfile reads and writes (pf::ReadAt and
// pf::WriteAt, through SetSoundfileIoCallsForTesting) pass through it, and while it is stalled
// every such call waits inside it until the test lets the disk go on. Calls made meanwhile are
// counted, so a test can tell that the disk thread is stuck in one.
//
//     pf::test::StalledDisk disk;
//     disk.Stall();         // or StallReads(): the writes go on
//     ...                   // the disk thread hangs in its next read or write
//     disk.Resume();

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

#include "engine/WaveFileIO.h"

namespace pf::test {

class StalledDisk {
public:
    StalledDisk()
    {
        Current() = this;
        previous_ = SetSoundfileIoCallsForTesting(&kCalls);
    }
    ~StalledDisk()
    {
        Resume();
        SetSoundfileIoCallsForTesting(previous_);
        // A call still on its way out finishes without this object.
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return inside_ == 0; });
        Current() = nullptr;
    }
    StalledDisk(const StalledDisk&) = delete;
    StalledDisk& operator=(const StalledDisk&) = delete;

    void Stall()
    {
        std::lock_guard<std::mutex> guard(lock_);
        stalled_ = true;
        writesPass_ = false;
    }
    // Stalls the reads only: the writes go on.
    void StallReads()
    {
        std::lock_guard<std::mutex> guard(lock_);
        stalled_ = true;
        writesPass_ = true;
    }
    void Resume()
    {
        std::lock_guard<std::mutex> guard(lock_);
        stalled_ = false;
        changed_.notify_all();
    }
    // Waits until a call waits in the stalled disk.
    void WaitForWaiter()
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return waiting_ > 0; });
    }
    int Waiting() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return waiting_;
    }

private:
    static StalledDisk*& Current()
    {
        static StalledDisk* current = nullptr;
        return current;
    }
    void Gate(bool write)
    {
        std::unique_lock<std::mutex> guard(lock_);
        ++inside_;
        if (stalled_ && !(write && writesPass_)) {
            ++waiting_;
            changed_.notify_all();
            changed_.wait(guard, [&] { return !stalled_; });
            --waiting_;
        }
    }
    void Leave()
    {
        std::lock_guard<std::mutex> guard(lock_);
        --inside_;
        changed_.notify_all();
    }
    // A call through the gate, its errno kept.
    template <class Call>
    static ssize_t Through(bool write, Call call)
    {
        StalledDisk* disk = Current();
        disk->Gate(write);
        const ssize_t n = call();
        const int err = errno;
        disk->Leave();
        errno = err;
        return n;
    }
    static ssize_t Read(int fd, void* buffer, size_t size, off_t offset)
    {
        return Through(false, [&] { return ::pread(fd, buffer, size, offset); });
    }
    static ssize_t Write(int fd, const void* buffer, size_t size, off_t offset)
    {
        return Through(true, [&] { return ::pwrite(fd, buffer, size, offset); });
    }

    static constexpr SoundfileIoCalls kCalls{&StalledDisk::Read, &StalledDisk::Write};
    const SoundfileIoCalls* previous_ = nullptr;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool stalled_ = false;
    bool writesPass_ = false;
    int waiting_ = 0;
    int inside_ = 0;
};

} // namespace pf::test
