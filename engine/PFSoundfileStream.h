#pragma once
// Soundfile streams: the sample data of a PCM WAVE file delivered block after block to a set of
// output channels, converted to the outputs' sample type, resampled by linear interpolation,
// looped with an optional gap of silence, and seekable. The file is read in buffers of 256 KiB.
//
// A stream given the disk thread (SoundfileDisk.h) reads ahead there, a few seconds into a ring of
// buffers: the thread that reads the stream (the audio thread) only takes buffers from the ring and
// never touches the file. A buffer that has not arrived when it is due is played as silence, and
// the stream goes on from where it was once it arrives; the frames of silence are counted
// (MissedFrames). After a seek the stream is silent until the first buffer from the new place
// arrives, except a seek to the start, which plays the first buffer kept from the opening; that
// silence counts too once it outlasts the short grace any disk needs for a seek. A file
// whose data fits in one buffer is read whole at the opening and played from memory. A stream
// without the disk thread reads its file itself, whenever a buffer is used up.

#include "engine/AsyncIOManager.h"
#include "engine/DiskWait.h"
#include "engine/SoundfileDisk.h"
#include "engine/WaveFile.h"
#include "engine/WaveFileIO.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGSignal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>

static_assert(std::endian::native == std::endian::little, "sample decoding assumes a little-endian host");

// Output iterator over an interleaved buffer of 16-bit integers or floats: one per output channel,
// `ptr` at the channel's first sample, `stride` samples from one frame to the next.
template <class T>
struct PFInterleavedBufferIterator {
    using value_type = T;
    T* ptr = nullptr;
    std::ptrdiff_t stride = 1;

    void Store(T v)
    {
        *ptr = v;
        ptr += stride;
    }
    void Add(T v);
};

template <>
inline void PFInterleavedBufferIterator<short>::Add(short v)
{
    // 16-bit sums saturate symmetrically at -32767 and +32767.
    const int sum = std::clamp(static_cast<int>(*ptr) + static_cast<int>(v), -32767, 32767);
    *ptr = static_cast<short>(sum);
    ptr += stride;
}

template <>
inline void PFInterleavedBufferIterator<float>::Add(float v)
{
    *ptr += v;
    ptr += stride;
}

// Where the float samples of a signal live and how many there are.
inline float* PFTargetSamples(SGSignal& signal) { return signal.Samples(); }
inline uint32_t PFTargetCapacity(const SGSignal&) { return SGBlockLength; }
inline float* PFTargetSamples(SGFunctionTable& table) { return table.Data(); }
inline uint32_t PFTargetCapacity(const SGFunctionTable& table) { return table.Count() + 1; }

// Output iterator over the float samples of a signal or a function table: `target` is written at
// entry `index`, which then advances. Entries past the end of the target are dropped.
template <class T>
struct PFIndexedBufferIterator {
    using value_type = float;
    T* target = nullptr;
    uint32_t index = 0;

    void Store(float v)
    {
        if (index < PFTargetCapacity(*target)) {
            PFTargetSamples(*target)[index] = v;
        }
        ++index;
    }
    void Add(float v)
    {
        if (index < PFTargetCapacity(*target)) {
            PFTargetSamples(*target)[index] += v;
        }
        ++index;
    }
};

namespace pf {

// What one source sample becomes in an output of type V.
template <class V>
struct SampleConvert;

template <>
struct SampleConvert<short> {
    using Work = int;
    static int From8(uint8_t u) { return (static_cast<int>(u) - 128) * 255; }
    static int From16(int16_t s) { return s; }
    static int FromFloat(float f)
    {
        // Values beyond full scale are limited rather than wrapped; NaN is silence.
        const double v = static_cast<double>(f) * 32767.0;
        if (!(v == v)) {
            return 0;
        }
        return static_cast<int>(std::clamp(v, -32767.0, 32767.0));
    }
    static int Lerp(int a, int b, double frac) { return static_cast<int>(a + (b - a) * frac); }
    static int Mix(int l, int r) { return static_cast<int>((l + r) * 0.5); }
    static short Out(int v) { return static_cast<short>(v); }
    static short Zero() { return 0; }
};

template <>
struct SampleConvert<float> {
    using Work = float;
    static float From8(uint8_t u) { return static_cast<float>(static_cast<int>(u) - 128) / 127.0f; }
    static float From16(int16_t s) { return static_cast<float>(s) / 32767.0f; }
    static float FromFloat(float f) { return f; }
    static float Lerp(float a, float b, double frac) { return a + (b - a) * static_cast<float>(frac); }
    static float Mix(float l, float r) { return (l + r) * 0.5f; }
    static float Out(float v) { return v; }
    static float Zero() { return 0.0f; }
};

// Bytes of the stream buffer.
constexpr uint32_t kSoundfileBufferBytes = 262144;
// Seconds of sound a stream that reads ahead holds in its ring (at least two buffers).
constexpr double kSoundfileReadAheadSeconds = 4.0;
// Output frames of silence after a seek that the disk is given to deliver the new place (a tenth
// of a second): a longer silence counts as missed, whole.
constexpr uint64_t kSoundfileSeekGraceFrames = 4410;

// Where the data started again from frame 0 (a loop) within one buffer: at buffer frame `first`,
// then every `period` frames (the data and the gap) up to `last`. Without a restart, `first` is kNone.
struct SoundfileRestarts {
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t first = kNone;
    uint32_t last = kNone;
    uint32_t period = 0;  // 0 with one restart

    bool Any() const { return first != kNone; }
    // The file frame at buffer position `at` (not before `first`), counted from the restart before it.
    double FrameAt(double at) const
    {
        if (at >= last || period == 0)
            return at - last;
        const auto whole = static_cast<uint32_t>(at);
        return static_cast<double>((whole - first) % period) + (at - whole);
    }
};

// The file side of a soundfile stream: lays the file's frames into buffers of lastFrame + 1
// frames, one after another, looped with the gap of silence when asked. The last frame of a
// buffer is a lookahead frame for interpolation; when it holds data, the next buffer starts with it.
class SoundfileFiller {
public:
    // `fd` is owned: closed with the filler.
    SoundfileFiller(int fd, uint32_t frameCount, uint32_t dataOffset, int frameBytes, uint32_t lastFrame,
                    uint8_t silence);
    // Reads the whole data into memory and closes the file: the filler then never touches a file.
    // False (nothing changed) when the data is larger than `limit` bytes or cannot be read whole.
    bool Hold(size_t limit);
    ~SoundfileFiller();
    SoundfileFiller(const SoundfileFiller&) = delete;
    SoundfileFiller& operator=(const SoundfileFiller&) = delete;

    // Fills `buffer`; tells where the data started again from frame 0 (a loop) within it.
    SoundfileRestarts Fill(uint8_t* buffer);
    // The next fill starts a fresh buffer at `frame`.
    void SeekTo(uint32_t frame)
    {
        filePos_ = frame;
        firstFill_ = true;
    }
    void SetLoop(bool loop, uint32_t gap)
    {
        loop_ = loop;
        loopGap_ = gap;
    }
    bool IsOpen() const { return fd_ >= 0 || held_ != nullptr; }
    // After a fill whose buffer ends on a lookahead frame of data (the data went on past it, with
    // no loop restart): the file frame the next buffer starts at. False when the fill reached the
    // end of the data, so that the loop settings decide what follows.
    bool Continues(uint64_t& next) const
    {
        if (!lookaheadIsData_)
            return false;
        next = filePos_ - 1;
        return true;
    }

private:
    void ReadInto(uint8_t* buffer, uint32_t at, uint32_t frames);
    void Silence(uint8_t* buffer, uint32_t at, uint32_t frames);
    uint8_t* FrameAt(uint8_t* buffer, uint32_t frame) const { return buffer + static_cast<size_t>(frame) * frameBytes_; }

    int fd_;
    std::unique_ptr<uint8_t[]> held_;  // the whole data, once held
    uint32_t frameCount_;
    uint32_t dataOffset_;
    int frameBytes_;
    uint32_t lastFrame_;
    uint8_t silence_;
    bool loop_ = false;
    uint32_t loopGap_ = 0;
    uint64_t filePos_ = 0;  // 64-bit: counting on through hours of silence never wraps into the data
    bool firstFill_ = true;
    bool lookaheadIsData_ = false;          // the last buffer's lookahead frame is carried
    std::array<uint8_t, 128> carried_{};   // that frame (32 channels of 4 bytes at most)
    // Within one fill of a looping stream: where in the buffer the whole data was laid down, so
    // further repetitions are copied from there instead of being read again.
    bool haveCopy_ = false;
    uint32_t copyStart_ = 0;
};

// The disk thread's side of a stream that reads ahead: a ring of buffers the disk thread fills
// with a filler and the audio thread takes one after another. The audio thread asks for a fresh
// start (a seek) with Request; the buffers filled before the disk thread took the request up are
// skipped. Neither side ever waits for the other.
class SoundfileReadAhead final : public DiskJob {
public:
    // `head` is the first buffer from frame 0, filled with the loop settings `headLoop`/`headGap`.
    SoundfileReadAhead(std::unique_ptr<SoundfileFiller> filler, int buffers, bool headLoop, uint32_t headGap,
                       SoundfileDisk& disk);

    // Disk thread.
    bool Service() override;
    bool Finished() const override { return closed_.load(std::memory_order_acquire); }

    // Audio thread. Asks for buffers from `frame` on; with `afterHead` (frame 0 only), from the
    // buffer after the head, which the stream plays itself. Returns the request's number.
    uint32_t Request(uint32_t frame, bool afterHead);
    // Audio thread, after a change of the loop settings, while the stream plays buffer `Take` gave
    // last: the buffers read ahead that hold only data before the end of the file stay (the loop
    // settings do not change them), and the disk reads again from the first that reached the end.
    // Returns the request's number (`Take` goes on through the kept buffers meanwhile), or 0 when
    // nothing can be kept: the played buffer reached the end itself, or a seek is pending.
    uint32_t RequestKeeping();
    void SetLoop(bool loop, uint32_t gap)
    {
        loop_.store(loop, std::memory_order_relaxed);
        gap_.store(gap, std::memory_order_relaxed);
    }
    // The next buffer of request `request`, or null when it has not arrived; `restarts` tells where
    // the data started again from frame 0 within it. Give it back with Done before the next Take.
    const uint8_t* Take(uint32_t request, SoundfileRestarts& restarts);
    void Done();

    // Owner: the stream lets go; the job's thread closes the file and drops the job.
    void Release()
    {
        released_.store(true, std::memory_order_release);
        Wake();
    }

private:
    SoundfileDisk& disk_;
    std::unique_ptr<SoundfileFiller> filler_;
    const size_t buffers_;
    std::unique_ptr<uint8_t[]> slots_;
    std::unique_ptr<uint8_t[]> scratch_;  // the head, filled again and dropped
    std::unique_ptr<SoundfileRestarts[]> restarts_;
    const bool headLoop_;
    const uint32_t headGap_;
    std::atomic<uint64_t> filled_{0};  // buffers the disk thread filled, counted from the start
    std::atomic<uint64_t> taken_{0};   // buffers the audio thread gave back
    // gen << 34 | keeps << 33 | afterHead << 32 | frame; the numbers wrap within 30 bits
    static constexpr uint32_t kRequestNumbers = (1u << 30) - 1;
    std::atomic<uint64_t> request_{0};
    std::atomic<uint64_t> keepFrom_{0};  // a request that keeps: the first buffer read again
    // Per slot: where the buffer after it starts in the file, or kReachesEnd.
    static constexpr uint64_t kReachesEnd = UINT64_MAX;
    std::unique_ptr<std::atomic<uint64_t>[]> nextStart_;
    std::atomic<uint32_t> served_{0};        // the request the disk thread took up
    std::atomic<uint64_t> servedFrom_{0};    // the first buffer of that request
    std::atomic<bool> loop_{false};
    std::atomic<uint32_t> gap_{0};
    std::atomic<bool> released_{false};
    std::atomic<bool> closed_{false};
    uint32_t serving_ = 0;       // disk thread
    uint64_t servingFrom_ = 0;   // disk thread: the first buffer of the request it serves
    uint32_t nextRequest_ = 0;  // audio thread
    uint32_t joined_ = 0;       // audio thread: the request whose buffers it takes
    uint64_t keepUntil_ = 0;    // audio thread: a pending request keeps the buffers before this
};

} // namespace pf

template <class It>
class PFSoundfileStream {
public:
    using Value = typename It::value_type;

    // Opens the file described by `stats` at its data and fills the first buffer. A file that
    // cannot be opened, or stats that were not accepted, give a stream of silence. With `disk`, the
    // rest is read ahead on the disk thread.
    PFSoundfileStream(const char* path, const WaveFileStats& stats, pf::SoundfileDisk* disk = nullptr);
    ~PFSoundfileStream();

    PFSoundfileStream(const PFSoundfileStream&) = delete;
    PFSoundfileStream& operator=(const PFSoundfileStream&) = delete;

    // Writes `frames` frames into the outputs, replacing what they hold, and advances each
    // iterator. An output rate of 0 (or the file's own rate) reads without resampling.
    void Read(It* outputs, int outputCount, uint32_t frames, double outputRate);
    // Like Read, but adds to the outputs (16-bit sums saturate at +-32767).
    void ReadAdd(It* outputs, int outputCount, uint32_t frames, double outputRate);

    bool AtEnd() const { return playPos_ >= static_cast<double>(frameCount_); }
    // The play position in whole file frames: the frame played next. A loop's gap counts on past
    // the end of the data; from the frame where the data starts again, the count starts at 0.
    uint32_t Position() const;
    // Starts a fresh buffer at `frame`, limited to the end of the data.
    void Seek(uint32_t frame);
    // Makes changed loop settings heard at once (they otherwise apply from the next buffer read):
    // what was read ahead before the end of the data is kept, the rest is read again from there;
    // a stream that reads its file itself reads again from the position.
    void RefreshLoop();
    void SetLoop(bool loop)
    {
        loop_ = loop;
        ApplyLoop();
    }
    void SetLoopGap(uint32_t frames)
    {
        loopGap_ = frames;
        ApplyLoop();
    }

    bool IsOpen() const { return open_; }
    bool ReadsAhead() const { return ahead_ != nullptr; }
    int Channels() const { return channels_; }
    uint32_t FrameCount() const { return frameCount_; }
    double FileRate() const { return fileRate_; }
    uint32_t LastFrame() const { return lastFrame_; }
    // For a render that stands in for the audio thread off it (the offline export): a buffer that has
    // not arrived is waited for through `wait` instead of played as silence, so the render never
    // depends on the disk's speed; null (the audio thread) plays silence.
    void SetWaitForDisk(pf::DiskWait* wait) { waitForDisk_ = wait; }
    // Output frames played as silence because the disk had not delivered them yet. Any thread.
    uint64_t MissedFrames() const { return missed_.load(std::memory_order_relaxed); }

private:
    template <bool Add>
    void Transfer(It* outputs, int outputCount, uint32_t frames, double outputRate);
    template <int Format, bool Interpolate, bool Add>
    void TransferFrames(It* outputs, int outputCount, uint32_t frames, double step);
    template <int Format>
    Value Sample(const uint8_t* frame, int channel) const;
    template <int Format, bool Interpolate>
    typename pf::SampleConvert<Value>::Work Source(const uint8_t* frame, int channel, double frac) const;

    // The next buffer into current_; false when it has not arrived (a stream reading ahead).
    bool NextBuffer();
    void DropBuffer();
    void ApplyLoop();
    bool HeadFits() const { return frameCount_ > lastFrame_ || (loop_ == headLoop_ && loopGap_ == headGap_); }
    // The file frame at `bufferPos_`: counted on from the buffer's start, or from the last restart
    // of the loop before it.
    double PlayFrame() const
    {
        return restarts_.Any() && bufferPos_ >= restarts_.first ? restarts_.FrameAt(bufferPos_)
                                                                 : bufferStart_ + bufferPos_;
    }

    bool loop_ = false;
    uint32_t loopGap_ = 0;
    uint32_t lastFrame_ = 0;
    int channels_ = 1;
    int bytesPerSample_ = 2;
    int frameBytes_ = 2;
    double bufferPos_ = 0.0;
    double bufferStart_ = 0.0;        // the file frame at the start of the buffer (or of the one awaited)
    pf::SoundfileRestarts restarts_;  // the loop's restarts within the buffer being played
    double playPos_ = 0.0;            // PlayFrame() as of the end of the last read
    uint32_t frameCount_ = 0;
    uint32_t dataOffset_ = 0;
    double fileRate_ = 44100.0;
    int sampleFormat_ = 2;
    uint8_t silence_ = 0;  // the byte of a silent sample
    bool open_ = false;
    std::unique_ptr<pf::SoundfileFiller> filler_;  // reading itself: the file side
    std::unique_ptr<uint8_t[]> buffer_;              // reading itself: the buffer; reading ahead: the head
    std::shared_ptr<pf::SoundfileReadAhead> ahead_;  // reading ahead
    const uint8_t* current_ = nullptr;  // the buffer being played, null while waiting for one
    bool currentIsSlot_ = false;        // current_ is a buffer of the ring (given back when used up)
    bool waitingAfterSeek_ = false;     // no buffer since a seek: silence counted past the grace
    uint64_t seekSilence_ = 0;          // output frames of silence since the seek
    uint32_t request_ = 0;
    pf::SoundfileDisk* disk_ = nullptr;
    pf::DiskWait* waitForDisk_ = nullptr;
    bool headLoop_ = false;
    uint32_t headGap_ = 0;
    pf::SoundfileRestarts headRestarts_;
    std::array<uint8_t, 256> silentFrames_{};  // two frames of silence, played while waiting
    std::atomic<uint64_t> missed_{0};
};

// A soundfile stream that may hold one outstanding request of an asynchronous reader. It reads
// exactly like the plain stream; its destructor first cancels the request or waits for it.
template <class It>
class PFAsyncSoundfileStream : public PFSoundfileStream<It> {
public:
    using PFSoundfileStream<It>::PFSoundfileStream;
    ~PFAsyncSoundfileStream();

    // A request taken from an asynchronous reader that reads into this stream, or null.
    IOCompletionEvent* pendingRequest = nullptr;
};

// ---- implementation ----

template <class It>
PFSoundfileStream<It>::PFSoundfileStream(const char* path, const WaveFileStats& stats, pf::SoundfileDisk* disk)
    : buffer_(new uint8_t[pf::kSoundfileBufferBytes])
{
    const bool usable = stats.ok && stats.channels >= 1 && stats.channels <= pf::kMaxWaveChannels &&
                        stats.sampleFormat >= 1 && stats.sampleFormat <= 3 &&
                        std::isfinite(stats.sampleRate) && stats.sampleRate > 0.0;
    if (usable) {
        channels_ = stats.channels;
        sampleFormat_ = stats.sampleFormat;
        bytesPerSample_ = stats.sampleFormat == 1 ? 1 : stats.sampleFormat == 2 ? 2 : 4;
        frameCount_ = stats.frameCount;
        dataOffset_ = stats.dataOffset;
        fileRate_ = stats.sampleRate;
        silence_ = sampleFormat_ == 1 ? 0x80 : 0;
    }
    frameBytes_ = bytesPerSample_ * channels_;
    lastFrame_ = pf::kSoundfileBufferBytes / static_cast<uint32_t>(frameBytes_) - 1;
    silentFrames_.fill(silence_);
    const int fd = usable ? pf::OpenForReading(path) : -1;
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        // The file may have shrunk since its header was read: play what is there.
        const long long length = pf::FileLength(fd);
        const uint64_t available =
            length > static_cast<long long>(dataOffset_) ? static_cast<uint64_t>(length) - dataOffset_ : 0;
        frameCount_ = static_cast<uint32_t>(std::min<uint64_t>(frameCount_, available / frameBytes_));
        open_ = true;
    }
    filler_ = std::make_unique<pf::SoundfileFiller>(fd, frameCount_, dataOffset_, frameBytes_, lastFrame_, silence_);
    // A file whose data fits in one buffer is held in memory whole: nothing is read after this.
    const bool held = disk != nullptr && filler_->Hold(pf::kSoundfileBufferBytes);
    // The first buffer is read here, on the opening thread, so the stream sounds at once.
    headRestarts_ = filler_->Fill(buffer_.get());
    restarts_ = headRestarts_;
    current_ = buffer_.get();
    if (open_ && disk != nullptr && !held) {
        const double bytesPerSecond = fileRate_ * frameBytes_;
        const double wanted = std::ceil(pf::kSoundfileReadAheadSeconds * bytesPerSecond / pf::kSoundfileBufferBytes);
        const int buffers = static_cast<int>(std::clamp(wanted, 2.0, 64.0));
        ahead_ = std::make_shared<pf::SoundfileReadAhead>(std::move(filler_), buffers, loop_, loopGap_, *disk);
        headLoop_ = loop_;
        headGap_ = loopGap_;
        request_ = ahead_->Request(0, true);
        disk_ = disk;
        disk->Add(ahead_);
    }
}

template <class It>
PFSoundfileStream<It>::~PFSoundfileStream()
{
    if (ahead_)
        ahead_->Release();
}

template <class It>
uint32_t PFSoundfileStream<It>::Position() const
{
    if (!(playPos_ > 0.0)) {
        return 0;
    }
    return playPos_ >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(playPos_);
}

template <class It>
void PFSoundfileStream<It>::ApplyLoop()
{
    if (ahead_)
        ahead_->SetLoop(loop_, loopGap_);
    else
        filler_->SetLoop(loop_, loopGap_);
}

template <class It>
void PFSoundfileStream<It>::Seek(uint32_t frame)
{
    frame = std::min(frame, frameCount_);
    bufferStart_ = frame;
    bufferPos_ = 0.0;
    if (!ahead_) {
        filler_->SeekTo(frame);
        restarts_ = filler_->Fill(buffer_.get());
        current_ = buffer_.get();
    } else {
        DropBuffer();
        if (frame == 0 && HeadFits()) {
            current_ = buffer_.get();
            restarts_ = headRestarts_;
            request_ = ahead_->Request(0, true);
        } else {
            request_ = ahead_->Request(frame, false);
            waitingAfterSeek_ = true;
            seekSilence_ = 0;
        }
    }
    playPos_ = PlayFrame();
}

template <class It>
void PFSoundfileStream<It>::RefreshLoop()
{
    if (ahead_ && currentIsSlot_ && !waitingAfterSeek_) {
        if (const uint32_t request = ahead_->RequestKeeping(); request != 0) {
            request_ = request;
            return;
        }
    }
    Seek(Position());
}

template <class It>
void PFSoundfileStream<It>::DropBuffer()
{
    if (currentIsSlot_)
        ahead_->Done();
    currentIsSlot_ = false;
    current_ = nullptr;
    restarts_ = pf::SoundfileRestarts{};
}

template <class It>
bool PFSoundfileStream<It>::NextBuffer()
{
    if (!ahead_) {
        restarts_ = filler_->Fill(buffer_.get());
        current_ = buffer_.get();
        return true;
    }
    pf::SoundfileRestarts restarts;
    const uint8_t* next = ahead_->Take(request_, restarts);
    // Each wait ends once the disk thread has nothing left to do; a disk that fails for a minute
    // gives silence after all.
    for (int tries = 0; next == nullptr && waitForDisk_ && !waitForDisk_->Stopped() && tries < 60; ++tries) {
        if (!waitForDisk_->WaitIdle(*disk_, std::chrono::seconds(1)))
            continue;
        next = ahead_->Take(request_, restarts);
    }
    if (next == nullptr)
        return false;
    restarts_ = restarts;
    current_ = next;
    currentIsSlot_ = true;
    waitingAfterSeek_ = false;
    return true;
}

template <class It>
void PFSoundfileStream<It>::Read(It* outputs, int outputCount, uint32_t frames, double outputRate)
{
    Transfer<false>(outputs, outputCount, frames, outputRate);
}

template <class It>
void PFSoundfileStream<It>::ReadAdd(It* outputs, int outputCount, uint32_t frames, double outputRate)
{
    Transfer<true>(outputs, outputCount, frames, outputRate);
}

template <class It>
template <bool Add>
void PFSoundfileStream<It>::Transfer(It* outputs, int outputCount, uint32_t frames, double outputRate)
{
    if (outputs == nullptr || outputCount < 0) {
        outputCount = 0;
    }
    double step = 1.0;
    const bool interpolate = std::isfinite(outputRate) && outputRate > 0.0 && outputRate != fileRate_;
    if (interpolate) {
        // A step beyond one buffer would need several refills per frame; nothing sensible asks
        // for that much decimation.
        step = std::min(fileRate_ / outputRate, static_cast<double>(lastFrame_));
    }
    switch (sampleFormat_ * 2 + (interpolate ? 1 : 0)) {
    case 2: TransferFrames<1, false, Add>(outputs, outputCount, frames, step); break;
    case 3: TransferFrames<1, true, Add>(outputs, outputCount, frames, step); break;
    case 4: TransferFrames<2, false, Add>(outputs, outputCount, frames, step); break;
    case 5: TransferFrames<2, true, Add>(outputs, outputCount, frames, step); break;
    case 6: TransferFrames<3, false, Add>(outputs, outputCount, frames, step); break;
    default: TransferFrames<3, true, Add>(outputs, outputCount, frames, step); break;
    }
    // Frames played as silence while a buffer was late do not move the buffer position, nor the
    // play position: the stream goes on from where it was.
    playPos_ = PlayFrame();
}

template <class It>
template <int Format>
typename PFSoundfileStream<It>::Value PFSoundfileStream<It>::Sample(const uint8_t* frame, int channel) const
{
    using C = pf::SampleConvert<Value>;
    if constexpr (Format == 1) {
        return C::Out(C::From8(frame[channel]));
    } else if constexpr (Format == 2) {
        int16_t s;
        std::memcpy(&s, frame + channel * 2, 2);
        return C::Out(C::From16(s));
    } else {
        float f;
        std::memcpy(&f, frame + channel * 4, 4);
        return C::Out(C::FromFloat(f));
    }
}

template <class It>
template <int Format, bool Interpolate>
typename pf::SampleConvert<typename It::value_type>::Work
PFSoundfileStream<It>::Source(const uint8_t* frame, int channel, double frac) const
{
    using C = pf::SampleConvert<Value>;
    const auto a = static_cast<typename C::Work>(Sample<Format>(frame, channel));
    if constexpr (Interpolate) {
        const auto b = static_cast<typename C::Work>(Sample<Format>(frame + frameBytes_, channel));
        return C::Lerp(a, b, frac);
    } else {
        (void)frac;
        return a;
    }
}

template <class It>
template <int Format, bool Interpolate, bool Add>
void PFSoundfileStream<It>::TransferFrames(It* outputs, int outputCount, uint32_t frames, double step)
{
    using C = pf::SampleConvert<Value>;
    const int channels = channels_;
    const int direct = std::min(outputCount, channels);
    const bool monoToTwo = channels == 1 && outputCount == 2;
    const bool stereoToOne = channels == 2 && outputCount == 1;
    auto put = [](It& out, typename C::Work v) {
        if constexpr (Add) {
            out.Add(C::Out(v));
        } else {
            out.Store(C::Out(v));
        }
    };
    auto putFrame = [&](const uint8_t* frame, double frac) {
        if (monoToTwo) {
            const auto v = Source<Format, Interpolate>(frame, 0, frac);
            put(outputs[0], v);
            put(outputs[1], v);
        } else if (stereoToOne) {
            put(outputs[0], C::Mix(Source<Format, Interpolate>(frame, 0, frac),
                                   Source<Format, Interpolate>(frame, 1, frac)));
        } else {
            for (int j = 0; j < direct; ++j) {
                put(outputs[j], Source<Format, Interpolate>(frame, j, frac));
            }
        }
    };
    uint32_t done = 0;
    while (done < frames) {
        if (current_ == nullptr && !NextBuffer()) {
            // The disk has not delivered the next buffer: silence for the rest of the call.
            const uint32_t silent = frames - done;
            for (; done < frames; ++done) {
                putFrame(silentFrames_.data(), 0.0);
            }
            if (!waitingAfterSeek_) {
                missed_.fetch_add(silent, std::memory_order_relaxed);
            } else if ((seekSilence_ += silent) > pf::kSoundfileSeekGraceFrames) {
                // The disk is late with the new place: the silence since the seek counts whole.
                missed_.fetch_add(seekSilence_, std::memory_order_relaxed);
                waitingAfterSeek_ = false;
            }
            break;
        }
        while (done < frames && bufferPos_ < lastFrame_) {
            const auto k = static_cast<uint32_t>(bufferPos_);
            const double frac = bufferPos_ - k;
            putFrame(current_ + static_cast<size_t>(k) * frameBytes_, frac);
            bufferPos_ += step;
            ++done;
        }
        if (bufferPos_ >= lastFrame_) {
            // The next buffer goes on from this one's end: from its last restart, if any.
            bufferStart_ = restarts_.Any() ? static_cast<double>(lastFrame_ - restarts_.last)
                                           : bufferStart_ + lastFrame_;
            DropBuffer();
            bufferPos_ -= lastFrame_;
            NextBuffer();
        }
    }
    if (!Add && channels >= 2 && channels < outputCount) {
        for (int j = channels; j < outputCount; ++j) {
            for (uint32_t i = 0; i < frames; ++i) {
                outputs[j].Store(C::Zero());
            }
        }
    }
}

template <class It>
PFAsyncSoundfileStream<It>::~PFAsyncSoundfileStream()
{
    if (pendingRequest != nullptr) {
        AsyncIOManager::FinishRequest(pendingRequest);
        pendingRequest = nullptr;
    }
}
