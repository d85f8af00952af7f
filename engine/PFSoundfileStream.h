#pragma once
// Soundfile streams: the sample data of a PCM WAVE file delivered block after block to a set of
// output channels, converted to the outputs' sample type, resampled by linear interpolation,
// looped with an optional gap of silence, and seekable. The file is read through one 256 KiB
// buffer, refilled on the reading thread whenever it is used up.

#include "engine/AsyncIOManager.h"
#include "engine/WaveFile.h"
#include "engine/WaveFileIO.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGSignal.h"

#include <algorithm>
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

} // namespace pf

template <class It>
class PFSoundfileStream {
public:
    using Value = typename It::value_type;

    // Opens the file described by `stats` at its data and fills the first buffer. A file that
    // cannot be opened, or stats that were not accepted, give a stream of silence.
    PFSoundfileStream(const char* path, const WaveFileStats& stats);
    ~PFSoundfileStream();

    PFSoundfileStream(const PFSoundfileStream&) = delete;
    PFSoundfileStream& operator=(const PFSoundfileStream&) = delete;

    // Writes `frames` frames into the outputs, replacing what they hold, and advances each
    // iterator. An output rate of 0 (or the file's own rate) reads without resampling.
    void Read(It* outputs, int outputCount, uint32_t frames, double outputRate);
    // Like Read, but adds to the outputs (16-bit sums saturate at +-32767).
    void ReadAdd(It* outputs, int outputCount, uint32_t frames, double outputRate);

    bool AtEnd() const { return playPos_ >= static_cast<double>(frameCount_); }
    // The play position in whole file frames.
    uint32_t Position() const;
    // Starts a fresh buffer at `frame`, limited to the end of the data.
    void Seek(uint32_t frame);
    void SetLoop(bool loop) { loop_ = loop; }
    void SetLoopGap(uint32_t frames) { loopGap_ = frames; }

    bool IsOpen() const { return fd_ >= 0; }
    int Channels() const { return channels_; }
    uint32_t FrameCount() const { return frameCount_; }
    double FileRate() const { return fileRate_; }
    uint32_t LastFrame() const { return lastFrame_; }

private:
    template <bool Add>
    void Transfer(It* outputs, int outputCount, uint32_t frames, double outputRate);
    template <int Format, bool Interpolate, bool Add>
    void TransferFrames(It* outputs, int outputCount, uint32_t frames, double step);
    template <int Format>
    Value Sample(const uint8_t* frame, int channel) const;
    template <int Format, bool Interpolate>
    typename pf::SampleConvert<Value>::Work Source(const uint8_t* frame, int channel, double frac) const;

    void Refill();
    void ReadIntoBuffer(uint32_t at, uint32_t frames);
    // Fills frames with the format's silence: 0x80 bytes for unsigned 8-bit samples, else zeros.
    void SilenceFrames(uint32_t at, uint32_t frames);
    void SilenceBuffer() { std::memset(buffer_.get(), silence_, pf::kSoundfileBufferBytes); }
    uint8_t* FrameAt(uint32_t frame) { return buffer_.get() + static_cast<size_t>(frame) * frameBytes_; }

    bool loop_ = false;
    uint32_t loopGap_ = 0;
    uint32_t lastFrame_ = 0;
    int channels_ = 1;
    int bytesPerSample_ = 2;
    int frameBytes_ = 2;
    double bufferPos_ = 0.0;
    double playPos_ = 0.0;
    uint64_t filePos_ = 0;  // 64-bit: counting on through hours of silence never wraps into the data
    uint32_t frameCount_ = 0;
    uint32_t dataOffset_ = 0;
    double fileRate_ = 44100.0;
    int sampleFormat_ = 2;
    uint8_t silence_ = 0;  // the byte of a silent sample
    int fd_ = -1;
    bool firstFill_ = true;
    bool lookaheadIsData_ = false;  // the buffer's last frame holds data that the next refill carries
    std::unique_ptr<uint8_t[]> buffer_;
    // Within one refill of a looping stream: where in the buffer the whole data was laid down, so
    // further repetitions are copied from there instead of being read again.
    bool haveCopy_ = false;
    uint32_t copyStart_ = 0;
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
PFSoundfileStream<It>::PFSoundfileStream(const char* path, const WaveFileStats& stats)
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
    if (usable) {
        fd_ = pf::OpenForReading(path);
    }
    if (fd_ >= 0) {
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        // The file may have shrunk since its header was read: play what is there.
        const long long length = pf::FileLength(fd_);
        const uint64_t available =
            length > static_cast<long long>(dataOffset_) ? static_cast<uint64_t>(length) - dataOffset_ : 0;
        frameCount_ = static_cast<uint32_t>(std::min<uint64_t>(frameCount_, available / frameBytes_));
        firstFill_ = true;
        Refill();
    } else {
        SilenceBuffer();
    }
}

template <class It>
PFSoundfileStream<It>::~PFSoundfileStream()
{
    pf::CloseFile(fd_);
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
void PFSoundfileStream<It>::Seek(uint32_t frame)
{
    frame = std::min(frame, frameCount_);
    filePos_ = frame;
    playPos_ = frame;
    firstFill_ = true;
    Refill();
    bufferPos_ = 0.0;
}

template <class It>
void PFSoundfileStream<It>::SilenceFrames(uint32_t at, uint32_t frames)
{
    std::memset(FrameAt(at), silence_, static_cast<size_t>(frames) * frameBytes_);
}

template <class It>
void PFSoundfileStream<It>::ReadIntoBuffer(uint32_t at, uint32_t frames)
{
    const size_t bytes = static_cast<size_t>(frames) * frameBytes_;
    if (haveCopy_) {
        std::memcpy(FrameAt(at), FrameAt(copyStart_ + static_cast<uint32_t>(filePos_)), bytes);
        return;
    }
    const long long got =
        pf::ReadAt(fd_, FrameAt(at), bytes, dataOffset_ + filePos_ * static_cast<uint64_t>(frameBytes_));
    const size_t have = got > 0 ? static_cast<size_t>(got) : 0;
    if (have < bytes) {
        // A short read (the file shrank, or a read error): the rest is silence, never stale data.
        std::memset(FrameAt(at) + have, silence_, bytes - have);
    }
}

template <class It>
void PFSoundfileStream<It>::Refill()
{
    haveCopy_ = false;
    if (fd_ < 0) {
        SilenceBuffer();
        return;
    }
    uint32_t a = 0;
    if (!firstFill_ && lookaheadIsData_) {
        // The lookahead frame of the last buffer becomes the first of this one. It is carried even
        // when the data ends right after it, so the last frame of the data is never dropped.
        std::memcpy(FrameAt(0), FrameAt(lastFrame_), static_cast<size_t>(frameBytes_));
        a = 1;
    }
    lookaheadIsData_ = false;
    while (a < lastFrame_) {
        if (filePos_ >= frameCount_) {
            // An empty file never restarts: it would loop forever without producing a frame.
            if (loop_ && frameCount_ > 0) {
                const uint64_t past = filePos_ - frameCount_;
                const uint64_t gap = past < loopGap_ ? loopGap_ - past : 0;
                bool restart = false;
                if (gap == 0) {
                    restart = true;
                } else if (gap >= lastFrame_ - a) {
                    SilenceFrames(a, lastFrame_ - a + 1);
                    filePos_ += lastFrame_ - a;
                    a = lastFrame_;
                } else {
                    SilenceFrames(a, static_cast<uint32_t>(gap));
                    a += static_cast<uint32_t>(gap);
                    restart = true;
                }
                if (restart) {
                    playPos_ = 0.0;
                    filePos_ = 0;
                    firstFill_ = true;
                }
            } else {
                SilenceFrames(a, lastFrame_ - a + 1);
                filePos_ += lastFrame_ - a;
                a = lastFrame_;
            }
        }
        if (a < lastFrame_ && filePos_ < frameCount_) {
            firstFill_ = false;
            const uint64_t left = frameCount_ - filePos_;
            if (left > lastFrame_ - a) {
                const uint32_t n = lastFrame_ - a + 1;
                ReadIntoBuffer(a, n);
                filePos_ += n;
                a = lastFrame_;
                lookaheadIsData_ = true;
            } else {
                const uint32_t n = static_cast<uint32_t>(left);
                ReadIntoBuffer(a, n);
                if (filePos_ == 0 && !haveCopy_) {
                    haveCopy_ = true;
                    copyStart_ = a;
                }
                if (n == lastFrame_ - a) {
                    SilenceFrames(lastFrame_, 1);
                }
                filePos_ += n;
                a += n;
            }
        }
    }
    haveCopy_ = false;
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
    playPos_ += static_cast<double>(frames) * step;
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
    uint32_t done = 0;
    while (done < frames) {
        while (done < frames && bufferPos_ < lastFrame_) {
            const auto k = static_cast<uint32_t>(bufferPos_);
            const double frac = bufferPos_ - k;
            const uint8_t* frame = buffer_.get() + static_cast<size_t>(k) * frameBytes_;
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
            bufferPos_ += step;
            ++done;
        }
        if (bufferPos_ >= lastFrame_) {
            Refill();
            bufferPos_ -= lastFrame_;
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
