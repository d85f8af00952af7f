#pragma once
// The disk side of a SoundOut: its file, written behind the recording and read ahead of the
// playback on the disk thread (SoundfileDisk.h). The processor, on the audio thread, only puts
// recorded frames into one ring, takes played frames from another and sends orders through a
// third; it never touches the file and never waits. The orders keep their place among the recorded
// frames: an order is carried out once every frame recorded before it reached the file.
//
// A job made with a path opens its file on the disk thread, before anything else: a share that
// does not answer holds up this job only, never the thread that made it. Orders and recorded frames
// sent meanwhile wait in their rings and are carried out once the file is open.

#include "engine/PFWaveOutFile.h"
#include "engine/SoundfileDisk.h"
#include "engine/SoundfileRing.h"
#include "platform/Sync.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class PFSoundOutDisk final : public pf::DiskJob {
public:
    static constexpr uint32_t kRecordRingFrames = 44100 * 8;  // eight seconds behind at most
    static constexpr uint32_t kPlayRingFrames = 44100 * 4;    // four seconds ahead
    static constexpr uint32_t kChunkFrames = 16384;           // frames per write or read
    static constexpr uint32_t kHeadFrames = 44100;            // the start of the file, read at the open

    enum class Order : uint8_t {
        Append,         // record after the last frame of the file
        Overwrite,      // empty the file, then record from its start
        StopRecording,  // the header states every frame recorded
        Play,           // read from frame `from` on, for play number `play`
        StopPlaying,
    };
    struct Message {
        Order order = Order::StopPlaying;
        uint64_t recorded = 0;  // samples put into the record ring before the order
        uint32_t from = 0;
        uint32_t play = 0;
    };

    explicit PFSoundOutDisk(std::unique_ptr<PFWaveOutFile> file, pf::SoundfileDisk& disk);
    // The file named `name` (a full path, or a name the soundfile search paths resolve; 44.1 kHz
    // 16-bit stereo, kept when it has that format) is opened by Open.
    PFSoundOutDisk(std::string name, pf::SoundfileDisk& disk);
    ~PFSoundOutDisk() override;

    // Opens the file of a job made with a path: on the disk thread at its first service, or by the
    // thread that made the job before it hands the job over (a process without disk threads).
    void Open();
    enum class Opening : uint8_t { Pending, Open, Failed };
    // Any thread. Once Open, the frames the file held and its first HeadFrames frames (Head) stay
    // as they were at the open; once Failed, OpenError tells why (PFWaveOutFile::OpenError).
    Opening OpenState() const { return opening_.load(std::memory_order_acquire); }
    int OpenError() const { return openError_; }
    uint32_t OpenedFrames() const { return openedFrames_; }
    uint32_t HeadFrames() const { return headFrames_; }
    const int16_t* Head() const { return head_.get(); }
    // Any thread but the audio thread: waits until the open is done (or failed), at most `limit`;
    // false when it is still pending. One thread waits at a time.
    bool WaitOpened(std::chrono::milliseconds limit);

    // Disk thread.
    bool Service() override;
    bool Finished() const override { return finished_.load(std::memory_order_acquire); }
    // Any thread: the recorded frames that the file does not hold yet.
    bool Backlog(pf::DiskBacklog& backlog) const override;
    // Any thread: the quit gives up what is not written yet (see DiskJob).
    void Abandon() override;
    bool Stopped() const override { return Finished(); }
    bool Outcome(pf::DiskBacklog& outcome) override;

    // Audio thread. Sends an order; false when the order ring is full (the disk is far behind).
    bool Send(Order order, uint32_t from = 0, uint32_t play = 0);
    // Puts one block of interleaved stereo samples in; false (nothing put in) when the ring is full.
    bool Record(const int16_t* samples, size_t count);
    // The frames of play number `play` that have arrived: their first sample (ring order) and how
    // many; false while the disk thread has not started that playback.
    bool Joined(uint32_t play);
    pf::SoundfileRing<int16_t>& Played() { return played_; }
    // The frames the file holds for play number `play` (valid once Joined).
    uint32_t PlayTotal() const { return playTotal_.load(std::memory_order_acquire); }

    // Any thread: the first failure of the file (the recording stops at it), and the frames the
    // file held after the last write.
    pf::WaveWriteError Error() const { return error_.load(std::memory_order_acquire); }
    uint32_t FramesOnDisk() const { return framesOnDisk_.load(std::memory_order_acquire); }
    // Any thread: the frames the file's header states. While recording, the header follows the
    // frames written once kHeaderEveryMs of the disk's clock has passed since its last update, at
    // the first moment the disk has caught up or has made kWritesPerHeader writes of sound since:
    // on a disk that takes long for each write, the header costs at most one write in eleven. A
    // file cut short at any moment (the program killed, the machine off) reads back whole up to its
    // last header update.
    uint32_t FramesStated() const { return framesStated_.load(std::memory_order_acquire); }
    static constexpr int32_t kHeaderEveryMs = 1000;
    static constexpr uint32_t kWritesPerHeader = 10;
    // The file's path, or the name it was given by (empty without a file).
    const std::string& Path() const { return path_; }

    // Owner: lets go. The disk thread writes what was recorded, fixes the header and closes the file.
    void Release()
    {
        released_.store(true, std::memory_order_release);
        Wake();
    }

private:
    bool WriteRecorded(uint64_t upTo);
    bool StateHeader();
    // States the header unless it states every frame written already.
    bool StateAll();
    bool HeaderDue(bool caughtUp) const;
    void ReleaseRecorded(size_t samples);
    // The frames the file would hold had every recorded frame reached it (any thread).
    uint64_t FramesWanted() const;
    void Stop();
    bool FillPlayed();
    void Carry(const Message& message);
    void Fail();

    pf::SoundfileDisk& disk_;
    std::unique_ptr<PFWaveOutFile> file_;  // disk thread only
    const std::string path_;
    // The open (a job made with a path): written before opening_ leaves Pending, read after.
    std::atomic<Opening> opening_{Opening::Open};
    int openError_ = 0;
    uint32_t openedFrames_ = 0;
    uint32_t headFrames_ = 0;
    std::unique_ptr<int16_t[]> head_;
    pf::Semaphore opened_;
    pf::SoundfileRing<int16_t> recorded_{kRecordRingFrames * 2};
    pf::SoundfileRing<int16_t> played_{kPlayRingFrames * 2};
    pf::SoundfileRing<Message> orders_{256};
    std::atomic<pf::WaveWriteError> error_{pf::WaveWriteError::None};
    std::atomic<uint32_t> framesOnDisk_{0};
    std::atomic<uint32_t> framesStated_{0};
    std::atomic<uint32_t> served_{0};      // the play number the disk thread started
    std::atomic<uint64_t> servedFrom_{0};  // the ring total at which its frames begin
    std::atomic<uint32_t> playTotal_{0};
    std::atomic<bool> released_{false};
    std::atomic<bool> finished_{false};
    std::atomic<uint64_t> writes_{0};     // writes of the file completed (sound and header)
    std::atomic<uint32_t> published_{0};  // odd while framesOnDisk_ and the recorded ring change together
    std::atomic<bool> abandoned_{false};
    // How an abandoned recording ended, once it has stopped.
    std::atomic<bool> ended_{false};
    std::atomic<uint32_t> framesHeld_{0};
    std::atomic<uint64_t> framesLost_{0};
    // The header's writes against the quit that tells the user what the file holds: open, one
    // under way, closed for good, or closed once the one under way is over.
    enum HeaderGate : int { kHeaderOpen, kHeaderWriting, kHeaderClosed, kHeaderClosing };
    std::atomic<int> headerGate_{kHeaderOpen};
    // Disk thread.
    bool recording_ = false;
    uint32_t unstated_ = 0;          // frames written since the header was last updated
    uint32_t writesSinceHeader_ = 0;  // writes of sound since then
    uint32_t headerAt_ = 0;          // the disk's clock at the end of the last update
    bool headerCurrent_ = false;     // the header states every frame written
    bool playing_ = false;
    uint32_t playAt_ = 0;
    uint32_t playEnd_ = 0;
    // Audio thread.
    uint32_t joined_ = 0;
};
