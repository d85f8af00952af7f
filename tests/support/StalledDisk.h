#pragma once
// A disk that a test can stall: while one lives, the soundfile opens, reads, writes and closes
// (pf::OpenFile, pf::ReadAt, pf::WriteAt and pf::CloseFile, through SetSoundfileIoCallsForTesting)
// pass through it, and while
// it is stalled, every such call of the stalled kinds waits inside it until the test lets the disk
// go on. A stall can hold every file or one file only (named by its last path component), so a
// test can stall one stream's file and watch another's go on. Calls made meanwhile are counted, so
// a test can tell that a disk thread is stuck in one.
//
//     pf::test::StalledDisk disk;
//     disk.Stall();                       // every read and write (StallReads(): the reads only)
//     disk.StallFile("loop.wav");         // the reads and writes of loop.wav only
//     disk.StallFile("take.wav", test::StalledDisk::kCloses);
//     disk.StallFile("take.wav", test::StalledDisk::kOpens);   // an open of take.wav waits
//     ...                                 // a disk thread hangs in its next such call
//     disk.Resume();
//
// A file can also be made slow: each of its writes takes a set time, on the real clock or (given a
// way to advance it) on a clock of the test, and its writes are logged (offset and size) so that a
// test can tell the sound from the header updates.
//
//     disk.SlowFile("take.wav", 1000, [&](uint32_t ms) { clock.Advance(ms); });
//     ... disk.Writes("take.wav") ...

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/WaveFileIO.h"

namespace pf::test {

class StalledDisk {
public:
    enum Calls : unsigned { kReads = 1, kWrites = 2, kCloses = 4, kOpens = 8, kReadsAndWrites = kReads | kWrites };

    StalledDisk() : gate_(std::make_shared<Gate>())
    {
        {
            std::lock_guard<std::mutex> guard(SlotLock());
            Slot() = gate_;
        }
        previous_ = SetSoundfileIoCallsForTesting(&kCalls);
    }
    ~StalledDisk()
    {
        Resume();
        SetSoundfileIoCallsForTesting(previous_);
        {
            std::lock_guard<std::mutex> guard(SlotLock());
            Slot().reset();
        }
        // A call that took the calls table just before it was put back goes straight to the file
        // (it finds no gate); a call inside the gate holds the gate's state and finishes with it.
        std::unique_lock<std::mutex> guard(gate_->lock);
        gate_->changed.wait(guard, [&] { return gate_->inside == 0; });
    }
    StalledDisk(const StalledDisk&) = delete;
    StalledDisk& operator=(const StalledDisk&) = delete;

    // Stalls the calls of the kinds `calls` on every file.
    void Stall(unsigned calls = kReadsAndWrites) { StallFile(std::string(), calls); }
    // Stalls the calls of the kinds `calls` on the file named `name` (an empty name: every file).
    void StallFile(const std::string& name, unsigned calls = kReadsAndWrites)
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        gate_->stalls[name] = calls;
    }
    // Stalls the reads of every file: the writes go on.
    void StallReads() { Stall(kReads); }
    // Lets every stalled call go on.
    void Resume()
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        gate_->stalls.clear();
        gate_->changed.notify_all();
    }
    void ResumeFile(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        gate_->stalls.erase(name);
        gate_->changed.notify_all();
    }
    // Called before every write, outside the disk's lock, with the file's descriptor and name and
    // the bytes about to be written: a test can look at the file as it stands between two writes.
    void BeforeWrite(std::function<void(int fd, const std::string& name, size_t bytes)> hook)
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        gate_->beforeWrite = std::move(hook);
    }
    // Each write of the file named `name` takes `ms`: the write calls `pass` with it before it
    // lands (a test's clock moves on), or without `pass` sleeps that long. 0 ms: the writes are only
    // logged.
    void SlowFile(const std::string& name, uint32_t ms, std::function<void(uint32_t ms)> pass = {})
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        gate_->slow[name] = {ms, std::move(pass)};
    }
    // The writes of a file made slow, in order, since SlowFile or ClearWrites.
    struct WriteCall {
        off_t offset;
        size_t bytes;
    };
    std::vector<WriteCall> Writes(const std::string& name) const
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        const auto it = gate_->writes.find(name);
        return it == gate_->writes.end() ? std::vector<WriteCall>() : it->second;
    }
    void ClearWrites()
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        gate_->writes.clear();
    }
    // Waits until a call waits in the stalled disk (on the file named `name`, when given).
    void WaitForWaiter(const std::string& name = std::string())
    {
        std::unique_lock<std::mutex> guard(gate_->lock);
        gate_->changed.wait(guard, [&] { return gate_->WaitingOn(name) > 0; });
    }
    int Waiting(const std::string& name = std::string()) const
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        return gate_->WaitingOn(name);
    }

    // The last path component of the file open as `fd` ("" when it cannot be told).
    static std::string NameOf(int fd)
    {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[PATH_MAX];
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n <= 0)
            return std::string();
        const std::string path(target, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

private:
    // The state the file calls pass through. Shared: a disk thread that entered it keeps it alive
    // after the test's StalledDisk is gone.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        std::map<std::string, unsigned> stalls;  // file name ("" for every file) -> the kinds stalled
        std::vector<std::string> waiting;        // the names of the files whose calls wait
        std::function<void(int, const std::string&, size_t)> beforeWrite;
        struct Slow {
            uint32_t ms = 0;
            std::function<void(uint32_t)> pass;
        };
        std::map<std::string, Slow> slow;                      // file name -> the time each write takes
        std::map<std::string, std::vector<WriteCall>> writes;  // the writes of the slow files
        int inside = 0;

        int WaitingOn(const std::string& name) const
        {
            int n = 0;
            for (const std::string& w : waiting)
                n += name.empty() || w == name ? 1 : 0;
            return n;
        }
        bool Stalled(unsigned kind, const std::string& name) const
        {
            for (const auto& [file, calls] : stalls)
                if ((calls & kind) != 0 && (file.empty() || file == name))
                    return true;
            return false;
        }
        void Enter(unsigned kind, const std::string& name)
        {
            std::unique_lock<std::mutex> guard(lock);
            ++inside;
            if (Stalled(kind, name)) {
                waiting.push_back(name);
                changed.notify_all();
                changed.wait(guard, [&] { return !Stalled(kind, name); });
                waiting.erase(std::find(waiting.begin(), waiting.end(), name));
            }
        }
        void Leave()
        {
            std::lock_guard<std::mutex> guard(lock);
            --inside;
            changed.notify_all();
        }
    };

    static std::mutex& SlotLock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::shared_ptr<Gate>& Slot()
    {
        static std::shared_ptr<Gate> gate;
        return gate;
    }
    static std::shared_ptr<Gate> Current()
    {
        std::lock_guard<std::mutex> guard(SlotLock());
        return Slot();
    }
    // A call through the gate, its errno kept.
    template <class Call>
    static auto Through(unsigned kind, int fd, Call call)
    {
        const std::shared_ptr<Gate> gate = Current();
        if (!gate)
            return call();
        gate->Enter(kind, NameOf(fd));
        const auto n = call();
        const int err = errno;
        gate->Leave();
        errno = err;
        return n;
    }
    static ssize_t Read(int fd, void* buffer, size_t size, off_t offset)
    {
        return Through(kReads, fd, [&] { return ::pread(fd, buffer, size, offset); });
    }
    static ssize_t Write(int fd, const void* buffer, size_t size, off_t offset)
    {
        std::function<void(int, const std::string&, size_t)> hook;
        bool slow = false;
        Gate::Slow how;
        const std::string name = NameOf(fd);
        if (const std::shared_ptr<Gate> gate = Current()) {
            std::lock_guard<std::mutex> guard(gate->lock);
            hook = gate->beforeWrite;
            const auto it = gate->slow.find(name);
            if (it != gate->slow.end()) {
                slow = true;
                how = it->second;
            }
        }
        if (hook)
            hook(fd, name, size);
        return Through(kWrites, fd, [&] {
            if (slow) {
                if (how.pass)
                    how.pass(how.ms);
                else if (how.ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(how.ms));
            }
            const ssize_t n = ::pwrite(fd, buffer, size, offset);
            const int err = errno;
            if (slow) {
                if (const std::shared_ptr<Gate> gate = Current()) {
                    std::lock_guard<std::mutex> guard(gate->lock);
                    gate->writes[name].push_back({offset, size});
                }
            }
            errno = err;
            return n;
        });
    }
    static int Close(int fd)
    {
        return Through(kCloses, fd, [&] { return ::close(fd); });
    }
    static int Open(const char* path, int flags, mode_t mode)
    {
        const std::shared_ptr<Gate> gate = Current();
        if (!gate)
            return ::open(path, flags, mode);
        const std::string whole(path);
        const size_t slash = whole.rfind('/');
        gate->Enter(kOpens, slash == std::string::npos ? whole : whole.substr(slash + 1));
        const int fd = ::open(path, flags, mode);
        const int err = errno;
        gate->Leave();
        errno = err;
        return fd;
    }

    static constexpr SoundfileIoCalls kCalls{&StalledDisk::Read, &StalledDisk::Write, &StalledDisk::Close,
                                             &StalledDisk::Open};
    std::shared_ptr<Gate> gate_;
    const SoundfileIoCalls* previous_ = nullptr;
};

} // namespace pf::test
