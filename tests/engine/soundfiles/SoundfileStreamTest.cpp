// Soundfile streams: exact passthrough across buffer refills, resampling, conversion, channel
// distribution, looping with a gap, seeking, and hostile or vanished files.

#include "engine/PFSoundfileStream.h"
#include "engine/SoundfileDisk.h"
#include "engine/WaveFileIO.h"
#include "platform/Contracts.h"
#include "tests/support/StalledDisk.h"

#include "WaveTestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <thread>
#include <unistd.h>

using wavetest::WaveShape;

namespace {

using ShortStream = PFSoundfileStream<PFInterleavedBufferIterator<short>>;
using FloatStream = PFSoundfileStream<PFInterleavedBufferIterator<float>>;
using SignalStream = PFSoundfileStream<PFIndexedBufferIterator<SGSignal>>;

// A deterministic, full-range sample for frame f, channel c.
int16_t Pattern(uint32_t f, int c)
{
    const uint32_t x = (f * 2654435761u) ^ (static_cast<uint32_t>(c) * 40503u);
    return static_cast<int16_t>(x >> 16);
}

class SoundfileStreamTest : public ::testing::Test {
protected:
    // Writes a 16-bit file whose samples follow Pattern and reads its header.
    WaveFileStats Make16(const std::string& name, uint16_t channels, uint32_t rate, uint32_t frames)
    {
        std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
        for (uint32_t f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c) {
                s[static_cast<size_t>(f) * channels + c] = Pattern(f, c);
            }
        }
        return MakeRaw(name, channels, rate, 16, wavetest::Samples16(s));
    }
    WaveFileStats MakeRaw(const std::string& name, uint16_t channels, uint32_t rate, uint16_t bits,
                          std::vector<uint8_t> data)
    {
        WaveShape shape;
        shape.channels = channels;
        shape.rate = rate;
        shape.bits = bits;
        shape.data = std::move(data);
        path = dir.Path(name);
        wavetest::WriteFile(path, wavetest::BuildWave(shape));
        WaveFileStats st;
        ReadWaveFileStats(path.c_str(), st);
        EXPECT_TRUE(st.ok);
        return st;
    }
    // A mono float file whose frame f holds f + 1 (0 is silence): the frame heard is the sample
    // less one, also between two frames of the data, which interpolation mixes. The header reader
    // reports no float files, so the stats are made by hand.
    WaveFileStats MakeRamp(const std::string& name, uint32_t rate, uint32_t frames)
    {
        std::vector<uint8_t> data(static_cast<size_t>(frames) * 4);
        for (uint32_t f = 0; f < frames; ++f) {
            const float v = static_cast<float>(f) + 1.0f;
            std::memcpy(data.data() + static_cast<size_t>(f) * 4, &v, 4);
        }
        WaveFileStats st = MakeRaw(name, 1, rate, 16, std::move(data));
        st.sampleFormat = 3;
        st.frameCount = frames;
        return st;
    }
    // Reads `frames` frames in blocks into interleaved 16-bit samples, one column per output.
    std::vector<short> ReadAll(ShortStream& s, int outputs, uint32_t frames, uint32_t block, double rate)
    {
        std::vector<short> out(static_cast<size_t>(frames) * outputs, -12345);
        for (uint32_t done = 0; done < frames; done += block) {
            const uint32_t n = std::min(block, frames - done);
            std::vector<PFInterleavedBufferIterator<short>> it(outputs);
            for (int j = 0; j < outputs; ++j) {
                it[j].ptr = out.data() + static_cast<size_t>(done) * outputs + j;
                it[j].stride = outputs;
            }
            s.Read(it.data(), outputs, n, rate);
        }
        return out;
    }
    wavetest::TempDir dir;
    std::string path;
};

TEST_F(SoundfileStreamTest, StereoPassthroughIsExactAcrossBufferRefills)
{
    const uint32_t frames = 140000;  // more than two buffers of 65535 frames
    const WaveFileStats st = Make16("long.wav", 2, 44100, frames);
    ShortStream s(path.c_str(), st);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.LastFrame(), 65535u);
    const auto out = ReadAll(s, 2, frames + 300, 256, 44100.0);
    for (uint32_t f = 0; f < frames; ++f) {
        ASSERT_EQ(out[2 * f], Pattern(f, 0)) << f;
        ASSERT_EQ(out[2 * f + 1], Pattern(f, 1)) << f;
    }
    for (uint32_t f = frames; f < frames + 300; ++f) {
        ASSERT_EQ(out[2 * f], 0) << f;
    }
    EXPECT_TRUE(s.AtEnd());
}

TEST_F(SoundfileStreamTest, SignalOutputsGetSamplesOver32767)
{
    const WaveFileStats st = Make16("sig.wav", 2, 44100, 70000);
    SignalStream s(path.c_str(), st);
    SGSignal left, right;
    for (uint32_t block = 0; block < 273; ++block) {
        PFIndexedBufferIterator<SGSignal> it[2] = {{&left, 0}, {&right, 0}};
        s.Read(it, 2, SGBlockLength, SGSampleRate);
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            const uint32_t f = block * SGBlockLength + i;
            ASSERT_EQ(left[i], Pattern(f, 0) / 32767.0f) << f;
            ASSERT_EQ(right[i], Pattern(f, 1) / 32767.0f) << f;
        }
    }
    // A read longer than the signal drops what does not fit.
    PFIndexedBufferIterator<SGSignal> it[2] = {{&left, 0}, {&right, 0}};
    s.Read(it, 2, 1000, 0.0);
    EXPECT_EQ(it[0].index, 1000u);
}

TEST_F(SoundfileStreamTest, HalfRateMonoIntoTwoOutputsInterpolates)
{
    const WaveFileStats st = Make16("half.wav", 1, 22050, 3000);
    ShortStream s(path.c_str(), st);
    const auto out = ReadAll(s, 2, 5000, 256, 44100.0);
    for (uint32_t i = 0; i < 5000; ++i) {
        const uint32_t k = i / 2;
        const int expected = (i % 2 == 0)
                                 ? Pattern(k, 0)
                                 : static_cast<int>(Pattern(k, 0) + (Pattern(k + 1, 0) - Pattern(k, 0)) * 0.5);
        ASSERT_EQ(out[2 * i], expected) << i;
        ASSERT_EQ(out[2 * i + 1], expected) << i;
    }
    EXPECT_EQ(s.Position(), 2500u);
}

TEST_F(SoundfileStreamTest, Resampling48kFollowsTheSourceAcrossRefills)
{
    const uint32_t frames = 200000;
    const WaveFileStats st = Make16("48k.wav", 2, 48000, frames);
    FloatStream s(path.c_str(), st);
    const double step = 48000.0 / 44100.0;
    std::vector<float> out(2 * 256);
    double pos = 0.0;
    for (uint32_t block = 0; block < 650; ++block) {
        PFInterleavedBufferIterator<float> it[2] = {{out.data(), 2}, {out.data() + 1, 2}};
        s.Read(it, 2, 256, 44100.0);
        for (uint32_t i = 0; i < 256; ++i) {
            const auto k = static_cast<uint32_t>(pos);
            if (k + 1 >= frames) {
                break;
            }
            const double frac = pos - k;
            for (int c = 0; c < 2; ++c) {
                const double a = Pattern(k, c) / 32767.0, b = Pattern(k + 1, c) / 32767.0;
                ASSERT_NEAR(out[2 * i + c], a + (b - a) * frac, 2e-4) << block << " " << i;
            }
            pos += step;
        }
        ASSERT_NEAR(s.Position(), std::floor(256.0 * step * (block + 1)), 1.0);
    }
}

TEST_F(SoundfileStreamTest, EightBitConversion)
{
    const WaveFileStats st = MakeRaw("u8.wav", 1, 44100, 8, {128, 255, 0, 129});
    {
        ShortStream s(path.c_str(), st);
        short out[4];
        PFInterleavedBufferIterator<short> it{out, 1};
        s.Read(&it, 1, 4, 0.0);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 32385);
        EXPECT_EQ(out[2], -32640);
        EXPECT_EQ(out[3], 255);
    }
    {
        FloatStream s(path.c_str(), st);
        float out[4];
        PFInterleavedBufferIterator<float> it{out, 1};
        s.Read(&it, 1, 4, 0.0);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 1.0f);
        EXPECT_EQ(out[2], -128.0f / 127.0f);
    }
}

// Unsigned 8-bit samples have their zero at 128: every kind of silence a stream makes from an
// 8-bit file (after the end, in a loop's gap, after a seek past the end, from a file that could
// not be opened or that shrank while open) must decode to 0, and resampling must fade the last
// frame toward 0, not toward full-scale negative.
TEST_F(SoundfileStreamTest, EightBitSilenceIsZero)
{
    constexpr uint32_t kFrames = 100;
    constexpr short kValue = (0xC0 - 128) * 255;  // every frame of the file
    enum class Setup { None, Loop, SeekPastEnd, Removed, ShrankWhileOpen };
    struct Case {
        const char* what;
        Setup setup;
        double outputRate;
        short (*expected)(uint32_t f);  // the 16-bit value at output frame f
    };
    const Case cases[] = {
        {"after the end", Setup::None, 0.0, [](uint32_t f) -> short { return f < kFrames ? kValue : 0; }},
        {"in a loop's gap of 50 frames", Setup::Loop, 0.0,
         [](uint32_t f) -> short { return f % (kFrames + 50) < kFrames ? kValue : 0; }},
        {"after a seek past the end", Setup::SeekPastEnd, 0.0, [](uint32_t) -> short { return 0; }},
        {"from a file that cannot be opened", Setup::Removed, 0.0, [](uint32_t) -> short { return 0; }},
        {"from a file cut to 60 frames while open", Setup::ShrankWhileOpen, 0.0,
         [](uint32_t f) -> short { return f < 60 ? kValue : 0; }},
        // At twice the file's rate the output frame between the last frame and the silence after
        // it lies half-way.
        {"resampled past the end", Setup::None, 44100.0, [](uint32_t f) -> short {
             return f < 2 * kFrames - 1 ? kValue : f == 2 * kFrames - 1 ? kValue / 2 : 0;
         }},
    };
    constexpr uint32_t kTotal = 1000;
    auto prepare = [&](auto& stream, const Case& c, const WaveFileStats& st) {
        if (c.setup == Setup::Loop) {
            stream.SetLoop(true);
            stream.SetLoopGap(50);
            stream.Seek(0);
        } else if (c.setup == Setup::SeekPastEnd) {
            stream.Seek(5000);
        } else if (c.setup == Setup::ShrankWhileOpen) {
            ASSERT_EQ(::truncate(path.c_str(), st.dataOffset + 60), 0);
            stream.Seek(0);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool floats : {false, true}) {
            SCOPED_TRACE(floats ? "float outputs" : "16-bit outputs");
            const WaveFileStats st = MakeRaw("u8silence.wav", 1, 22050, 8, std::vector<uint8_t>(kFrames, 0xC0));
            if (c.setup == Setup::Removed) {
                ASSERT_EQ(::unlink(path.c_str()), 0);
            }
            if (!floats) {
                ShortStream s(path.c_str(), st);
                prepare(s, c, st);
                const auto out = ReadAll(s, 1, kTotal, 256, c.outputRate);
                for (uint32_t f = 0; f < kTotal; ++f) {
                    ASSERT_EQ(out[f], c.expected(f)) << "frame " << f;
                }
            } else {
                FloatStream s(path.c_str(), st);
                prepare(s, c, st);
                std::vector<float> out(kTotal, -9.0f);
                PFInterleavedBufferIterator<float> it{out.data(), 1};
                s.Read(&it, 1, kTotal, c.outputRate);
                for (uint32_t f = 0; f < kTotal; ++f) {
                    if (c.expected(f) == 0) {
                        ASSERT_EQ(out[f], 0.0f) << "frame " << f;
                    }
                }
            }
        }
    }
}

TEST_F(SoundfileStreamTest, ChannelDistribution)
{
    const WaveFileStats st = MakeRaw("st.wav", 2, 44100, 16, wavetest::Samples16({3, -6, 1000, 2000, -7, -8}));
    {
        // Stereo into one output: the mean, truncated toward zero.
        ShortStream s(path.c_str(), st);
        short out[3];
        PFInterleavedBufferIterator<short> it{out, 1};
        s.Read(&it, 1, 3, 0.0);
        EXPECT_EQ(out[0], -1);
        EXPECT_EQ(out[1], 1500);
        EXPECT_EQ(out[2], -7);
    }
    {
        // Stereo into four outputs: replace zeroes the extra outputs, add leaves them alone.
        ShortStream s(path.c_str(), st);
        std::vector<short> out(12, 99);
        std::vector<PFInterleavedBufferIterator<short>> it;
        for (int j = 0; j < 4; ++j) {
            it.push_back({out.data() + j, 4});
        }
        s.Read(it.data(), 4, 3, 0.0);
        EXPECT_EQ(out, (std::vector<short>{3, -6, 0, 0, 1000, 2000, 0, 0, -7, -8, 0, 0}));
        EXPECT_EQ(it[3].ptr, out.data() + 3 + 12);

        ShortStream t(path.c_str(), st);
        std::fill(out.begin(), out.end(), 99);
        for (int j = 0; j < 4; ++j) {
            it[j] = {out.data() + j, 4};
        }
        t.ReadAdd(it.data(), 4, 3, 0.0);
        EXPECT_EQ(out, (std::vector<short>{102, 93, 99, 99, 1099, 2099, 99, 99, 92, 91, 99, 99}));
    }
    {
        // A mono file into three outputs writes the first only.
        const WaveFileStats mono = MakeRaw("mono.wav", 1, 44100, 16, wavetest::Samples16({5, 6}));
        ShortStream s(path.c_str(), mono);
        std::vector<short> out(6, 99);
        std::vector<PFInterleavedBufferIterator<short>> it;
        for (int j = 0; j < 3; ++j) {
            it.push_back({out.data() + j, 3});
        }
        s.Read(it.data(), 3, 2, 0.0);
        EXPECT_EQ(out, (std::vector<short>{5, 99, 99, 6, 99, 99}));
    }
}

TEST_F(SoundfileStreamTest, AddSaturatesSymmetrically)
{
    const WaveFileStats st = MakeRaw("sat.wav", 1, 44100, 16, wavetest::Samples16({30000, -30000, -32768}));
    ShortStream s(path.c_str(), st);
    short out[3] = {10000, -10000, -10};
    PFInterleavedBufferIterator<short> it{out, 1};
    s.ReadAdd(&it, 1, 3, 0.0);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
    EXPECT_EQ(out[2], -32767);
}

// Expected looped sequence: data, gap zeros, data, ...
std::vector<short> LoopPattern(uint32_t frames, uint32_t gap, uint32_t total)
{
    std::vector<short> v;
    while (v.size() < total) {
        for (uint32_t f = 0; f < frames && v.size() < total; ++f) {
            v.push_back(Pattern(f, 0));
        }
        for (uint32_t g = 0; g < gap && v.size() < total; ++g) {
            v.push_back(0);
        }
    }
    return v;
}

TEST_F(SoundfileStreamTest, LoopWithGapRepeatsTheData)
{
    struct Case {
        uint32_t frames, gap, total;
    };
    // Small and tiny files repeat many times within one buffer; a gap longer than a buffer spans
    // refills; with 3 frames and a gap of 2 the last data frame falls on a buffer's lookahead frame
    // (the buffer holds 131071 frames of 16-bit mono), which must not be dropped.
    for (const Case c : {Case{1000, 100, 5000}, Case{1000, 0, 5000}, Case{1, 0, 300000}, Case{3, 2, 300000},
                         Case{70000, 0, 200000}, Case{1000, 140000, 300000}, Case{131071, 0, 300000},
                         Case{131072, 5, 300000}}) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, gap " << c.gap);
        const WaveFileStats st = Make16("loop.wav", 1, 44100, c.frames);
        ShortStream s(path.c_str(), st);
        s.SetLoop(true);
        s.SetLoopGap(c.gap);
        s.Seek(0);
        const auto out = ReadAll(s, 1, c.total, 256, 44100.0);
        const auto expected = LoopPattern(c.frames, c.gap, c.total);
        for (uint32_t i = 0; i < c.total; ++i) {
            ASSERT_EQ(out[i], expected[i]) << i;
        }
    }
}

TEST_F(SoundfileStreamTest, LastFrameOnTheLookaheadIsPlayed)
{
    // 16-bit mono: the first buffer plays frames 0..131070 and holds frame 131071 as its lookahead.
    const WaveFileStats st = Make16("edge.wav", 1, 44100, 131072);
    ShortStream s(path.c_str(), st);
    const auto out = ReadAll(s, 1, 131080, 256, 0.0);
    EXPECT_EQ(out[131071], Pattern(131071, 0));
    EXPECT_EQ(out[131072], 0);
}

TEST_F(SoundfileStreamTest, WithoutLoopTheEndIsSilence)
{
    const WaveFileStats st = Make16("end.wav", 1, 44100, 1000);
    ShortStream s(path.c_str(), st);
    auto out = ReadAll(s, 1, 999, 999, 0.0);
    EXPECT_FALSE(s.AtEnd());
    out = ReadAll(s, 1, 1, 1, 0.0);
    EXPECT_EQ(out[0], Pattern(999, 0));
    EXPECT_TRUE(s.AtEnd());
    out = ReadAll(s, 1, 200000, 256, 0.0);
    for (short v : out) {
        ASSERT_EQ(v, 0);
    }
    EXPECT_EQ(s.Position(), 201000u);
}

TEST_F(SoundfileStreamTest, SeekIsClampedToTheData)
{
    const WaveFileStats st = Make16("seek.wav", 1, 44100, 1000);
    ShortStream s(path.c_str(), st);
    s.Seek(500);
    EXPECT_EQ(s.Position(), 500u);
    auto out = ReadAll(s, 1, 2, 2, 0.0);
    EXPECT_EQ(out[0], Pattern(500, 0));
    EXPECT_EQ(out[1], Pattern(501, 0));

    // Far past the end: the end, not hours of silence and no wrapped file offset.
    s.Seek(0xFFFFFFF0u);
    EXPECT_EQ(s.Position(), 1000u);
    EXPECT_TRUE(s.AtEnd());
    s.SetLoop(true);
    s.SetLoopGap(10);
    s.Seek(0xFFFFFFF0u);
    out = ReadAll(s, 1, 12, 12, 0.0);
    EXPECT_EQ(out, (std::vector<short>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, Pattern(0, 0), Pattern(1, 0)}));
}

TEST_F(SoundfileStreamTest, LoopSwitchedOnLongAfterTheEndRestartsAtOnce)
{
    const WaveFileStats st = Make16("late.wav", 1, 44100, 100);
    ShortStream s(path.c_str(), st);
    ReadAll(s, 1, 300000, 4096, 0.0);
    s.SetLoop(true);
    s.SetLoopGap(50);
    // The rest of the current buffer is silence; the next refill restarts without a huge gap.
    const auto out = ReadAll(s, 1, 140000, 4096, 0.0);
    bool found = false;
    for (short v : out) {
        found = found || v == Pattern(1, 0);
    }
    EXPECT_TRUE(found);
}

TEST_F(SoundfileStreamTest, EmptyLoopedFileIsSilentAndEnds)
{
    const WaveFileStats st = MakeRaw("empty.wav", 2, 44100, 16, {});
    ASSERT_EQ(st.frameCount, 0u);
    ShortStream s(path.c_str(), st);
    s.SetLoop(true);
    s.SetLoopGap(0);
    s.Seek(0);
    const auto out = ReadAll(s, 2, 200000, 256, 44100.0);
    for (short v : out) {
        ASSERT_EQ(v, 0);
    }
    EXPECT_TRUE(s.AtEnd());
}

TEST_F(SoundfileStreamTest, UnreadableOrRefusedFileIsSilence)
{
    const WaveFileStats st = Make16("gone.wav", 2, 44100, 1000);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ShortStream s(path.c_str(), st);
    EXPECT_FALSE(s.IsOpen());
    auto out = ReadAll(s, 2, 500, 256, 44100.0);
    for (short v : out) {
        ASSERT_EQ(v, 0);
    }
    EXPECT_FALSE(s.AtEnd());

    WaveFileStats refused;
    ShortStream r(path.c_str(), refused);
    out = ReadAll(r, 2, 500, 256, 44100.0);
    for (short v : out) {
        ASSERT_EQ(v, 0);
    }
    // Stats that were never accepted cannot make the stream divide by zero or overrun its buffer.
    WaveFileStats hostile;
    hostile.ok = true;
    hostile.channels = 0;
    hostile.sampleFormat = 7;
    hostile.sampleRate = std::nan("");
    ShortStream h(path.c_str(), hostile);
    out = ReadAll(h, 2, 500, 256, 44100.0);
    EXPECT_EQ(out[0], 0);
}

TEST_F(SoundfileStreamTest, FileThatShrankPlaysWhatIsThereThenSilence)
{
    const WaveFileStats st = Make16("shrunk.wav", 1, 44100, 10000);
    ASSERT_EQ(::truncate(path.c_str(), 44 + 2 * 5000 + 1), 0);
    ShortStream s(path.c_str(), st);
    EXPECT_EQ(s.FrameCount(), 5000u);
    const auto out = ReadAll(s, 1, 6000, 256, 0.0);
    for (uint32_t f = 0; f < 6000; ++f) {
        ASSERT_EQ(out[f], f < 5000 ? Pattern(f, 0) : 0) << f;
    }
}

TEST_F(SoundfileStreamTest, ExtremeOutputRatesStayInsideTheBuffer)
{
    const WaveFileStats st = Make16("rates.wav", 2, 96000, 100000);
    for (double rate : {1.0, 1e-300, -44100.0, std::nan(""), HUGE_VAL, 1e300}) {
        SCOPED_TRACE(rate);
        ShortStream s(path.c_str(), st);
        const auto out = ReadAll(s, 2, 4096, 256, rate);
        EXPECT_EQ(out[0], Pattern(0, 0));
    }
}

TEST_F(SoundfileStreamTest, AsyncStreamReadsLikeThePlainOne)
{
    const WaveFileStats st = Make16("async.wav", 2, 44100, 1000);
    PFAsyncSoundfileStream<PFInterleavedBufferIterator<short>> a(path.c_str(), st);
    std::vector<short> out(2 * 10);
    PFInterleavedBufferIterator<short> it[2] = {{out.data(), 2}, {out.data() + 1, 2}};
    a.Read(it, 2, 10, 0.0);
    EXPECT_EQ(out[18], Pattern(9, 0));
    EXPECT_EQ(a.pendingRequest, nullptr);
}

} // namespace

namespace {

TEST_F(SoundfileStreamTest, TableOutputsTakeTheMeanOfStereo)
{
    const WaveFileStats st = MakeRaw("tab.wav", 2, 44100, 16, wavetest::Samples16({100, 300, -32767, -32767}));
    SGFunctionTable table(2);
    PFSoundfileStream<PFIndexedBufferIterator<SGFunctionTable>> s(path.c_str(), st);
    PFIndexedBufferIterator<SGFunctionTable> it{&table, 0};
    s.Read(&it, 1, 5, 0.0);  // two frames of data; the rest falls on the guard or is dropped
    EXPECT_FLOAT_EQ(table[0], 200.0f / 32767.0f);
    EXPECT_FLOAT_EQ(table[1], -1.0f);
    EXPECT_EQ(table[2], 0.0f);
}

} // namespace

namespace {

// Float sources are never reported by the header reader, but the streams understand them.
TEST_F(SoundfileStreamTest, FloatSourceIsLimitedInto16BitOutputs)
{
    const float values[5] = {0.5f, 2.0f, -2.0f, std::nanf(""), -0.25f};
    std::vector<uint8_t> data(sizeof values);
    std::memcpy(data.data(), values, sizeof values);
    MakeRaw("float.wav", 1, 44100, 16, data);  // a 16-bit header in front of float bytes
    WaveFileStats st;
    st.ok = true;
    st.sampleRate = 44100.0;
    st.sampleFormat = 3;
    st.channels = 1;
    st.frameCount = 5;
    st.dataOffset = 44;
    {
        ShortStream s(path.c_str(), st);
        short out[5];
        PFInterleavedBufferIterator<short> it{out, 1};
        s.Read(&it, 1, 5, 0.0);
        EXPECT_EQ(out[0], 16383);
        EXPECT_EQ(out[1], 32767);
        EXPECT_EQ(out[2], -32767);
        EXPECT_EQ(out[3], 0);
        EXPECT_EQ(out[4], -8191);
    }
    {
        FloatStream s(path.c_str(), st);
        float out[5];
        PFInterleavedBufferIterator<float> it{out, 1};
        s.Read(&it, 1, 5, 0.0);
        EXPECT_EQ(out[0], 0.5f);
        EXPECT_EQ(out[1], 2.0f);
        EXPECT_EQ(out[4], -0.25f);
    }
}

} // namespace

namespace pf {
namespace {

// A stream that reads ahead on the disk thread plays exactly what the stream that reads its file
// itself plays, when the disk keeps up (the test lets the disk thread catch up before each block):
// across many buffers, loops with a gap, a resampling step, seeks to the start and into the middle.
TEST_F(SoundfileStreamTest, ReadingAheadPlaysWhatReadingInPlacePlays)
{
    const WaveFileStats st = Make16("ahead.wav", 2, 48000, 150000);  // more than two buffers
    ShortStream plain(path.c_str(), st);
    ShortStream ahead(path.c_str(), st, &SoundfileDisk::Instance());
    ASSERT_TRUE(ahead.ReadsAhead());
    // The disk thread has read ahead without a loop before the loop is set. Buffers read ahead keep
    // the settings they were read with, so a change takes effect from a fresh start, as the SoundIn
    // contraption applies it.
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
    plain.SetLoop(true);
    ahead.SetLoop(true);
    plain.SetLoopGap(777);
    ahead.SetLoopGap(777);
    plain.Seek(plain.Position());
    ahead.Seek(ahead.Position());
    std::vector<short> a(2 * 300);
    std::vector<short> b(2 * 300);
    for (int block = 0; block < 2000; ++block) {
        if (block == 700) {
            plain.Seek(0);
            ahead.Seek(0);
        } else if (block == 1300) {
            plain.Seek(123456);
            ahead.Seek(123456);
        }
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        PFInterleavedBufferIterator<short> pa[2] = {{a.data(), 2}, {a.data() + 1, 2}};
        PFInterleavedBufferIterator<short> pb[2] = {{b.data(), 2}, {b.data() + 1, 2}};
        plain.Read(pa, 2, 300, 44100.0);
        ahead.Read(pb, 2, 300, 44100.0);
        ASSERT_EQ(a, b) << "block " << block;
        ASSERT_EQ(plain.Position(), ahead.Position()) << "block " << block;
    }
    EXPECT_EQ(ahead.MissedFrames(), 0u);
}

// A change of the loop settings is heard at once, and what was read ahead before the end of the
// data is kept: a stream reading ahead on a disk that keeps up plays what a stream reading its
// file itself plays (which reads again from the position), loop switched on and off before the end
// (a change before the last one was taken up narrows it) and the last settings heard at the end.
TEST_F(SoundfileStreamTest, ALoopChangeKeepsWhatWasReadAheadBeforeTheEnd)
{
    const WaveFileStats st = Make16("change.wav", 2, 44100, 200000);  // a little over three buffers
    ShortStream plain(path.c_str(), st);
    ShortStream ahead(path.c_str(), st, &SoundfileDisk::Instance());
    ASSERT_TRUE(ahead.ReadsAhead());
    std::vector<short> a(2 * 300);
    std::vector<short> b(2 * 300);
    const std::map<int, std::pair<bool, uint32_t>> changes = {
        {300, {true, 500}}, {350, {false, 0}}, {380, {true, 0}}, {420, {true, 7000}}};
    // Through the end of the data, which the last settings loop with their gap, and on.
    for (int block = 0; block < 1200; ++block) {
        if (const auto change = changes.find(block); change != changes.end()) {
            for (ShortStream* s : {&plain, &ahead}) {
                s->SetLoop(change->second.first);
                s->SetLoopGap(change->second.second);
                s->RefreshLoop();
            }
        }
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        PFInterleavedBufferIterator<short> pa[2] = {{a.data(), 2}, {a.data() + 1, 2}};
        PFInterleavedBufferIterator<short> pb[2] = {{b.data(), 2}, {b.data() + 1, 2}};
        plain.Read(pa, 2, 300, 0.0);
        ahead.Read(pb, 2, 300, 0.0);
        ASSERT_EQ(a, b) << "block " << block;
    }
    EXPECT_EQ(ahead.MissedFrames(), 0u);
}

// During a stall: a loop change plays on through what was read ahead, and every silence played
// for the late disk is counted, also one after a seek.
TEST_F(SoundfileStreamTest, DuringAStallALoopChangePlaysOnAndASeeksSilenceIsCounted)
{
    const WaveFileStats st = Make16("stall.wav", 2, 44100, 44100 * 12);
    ShortStream s(path.c_str(), st, &SoundfileDisk::Instance());
    ASSERT_TRUE(s.ReadsAhead());
    std::vector<short> block(2 * 441);
    uint32_t at = 0;  // the frame the stream should play next
    auto play = [&](int blocks) {
        std::string wrong;
        for (int i = 0; i < blocks; ++i) {
            PFInterleavedBufferIterator<short> it[2] = {{block.data(), 2}, {block.data() + 1, 2}};
            const uint64_t missed = s.MissedFrames();
            s.Read(it, 2, 441, 0.0);
            // A buffer that is late silences the rest of the block; what came before it is sound.
            const auto sound = static_cast<uint32_t>(441 - std::min<uint64_t>(441, s.MissedFrames() - missed));
            for (uint32_t f = 0; f < sound && wrong.empty(); ++f)
                if (block[2 * f] != Pattern(at + f, 0))
                    wrong = "frame " + std::to_string(at + f);
            at += sound;
        }
        return wrong;
    };
    for (int i = 0; i < 160; ++i) {  // 1.6 s, past the first buffer, with the ring full after it
        ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
        ASSERT_EQ(play(1), "");
    }
    test::StalledDisk disk;
    disk.Stall();
    s.SetLoop(true);
    s.RefreshLoop();
    EXPECT_EQ(play(300), "");  // three seconds: what was read ahead plays on
    EXPECT_EQ(s.MissedFrames(), 0u);
    EXPECT_EQ(at, 460u * 441u);
    EXPECT_EQ(play(300), "");  // past what was read ahead: silence, counted
    const uint64_t missed = s.MissedFrames();
    EXPECT_GT(missed, 0u);
    EXPECT_EQ(missed, 300u * 441u - (at - 460u * 441u));
    s.Seek(44100 * 8);
    play(100);  // silence all along (the first tenth of a second is not told until it is outlasted)
    EXPECT_EQ(s.MissedFrames(), missed + 100u * 441u) << "the silence after the seek counts whole";
    disk.Resume();
    ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
}

// A file whose close hangs (a share that stopped answering as its stream let go) holds up nobody
// else: Shutdown returns at its bound and tells that a thread did not end, and meanwhile a thread
// standing for the window's opens another file, which its own disk thread reads ahead as usual.
TEST_F(SoundfileStreamTest, AHangingCloseHoldsUpNeitherShutdownNorAnotherFile)
{
    const WaveFileStats stuckStats = Make16("stuck.wav", 2, 44100, 200000);
    const std::string stuckPath = path;
    const WaveFileStats st = Make16("other.wav", 2, 44100, 200000);
    test::StalledDisk disk;
    disk.StallFile("stuck.wav", test::StalledDisk::kCloses);
    {
        ShortStream stuck(stuckPath.c_str(), stuckStats, &SoundfileDisk::Instance());
        ASSERT_TRUE(stuck.ReadsAhead());
    }
    disk.WaitForWaiter("stuck.wav");  // its disk thread hangs in the close
    // Each step runs on a thread of its own and is waited for generously: one that waits for the
    // hanging close fails the test instead of hanging it.
    auto settled = [&](auto& future, const char* what) {
        if (future.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
            return true;
        ADD_FAILURE() << what << " waited for the hanging close";
        disk.Resume();
        return false;
    };
    auto shutdown = std::async(std::launch::async, [] {
        return SoundfileDisk::Instance().Shutdown(std::chrono::milliseconds(50));
    });
    if (settled(shutdown, "Shutdown"))
        EXPECT_FALSE(shutdown.get()) << "a thread did not end, and Shutdown says so";

    // A block of 257 frames divides a buffer (65535 stereo frames): each block is either wholly
    // the file's or wholly silence for a buffer that has not arrived yet, which is read again.
    auto opening = std::async(std::launch::async, [&] {
        ShortStream other(path.c_str(), st, &SoundfileDisk::Instance());
        std::vector<short> heard;
        std::vector<short> block(2 * 257);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (heard.size() < 2u * 3u * 65535u && std::chrono::steady_clock::now() < deadline) {
            const uint64_t missed = other.MissedFrames();
            PFInterleavedBufferIterator<short> it[2] = {{block.data(), 2}, {block.data() + 1, 2}};
            other.Read(it, 2, 257, 0.0);
            if (other.MissedFrames() == missed)
                heard.insert(heard.end(), block.begin(), block.end());
            else
                std::this_thread::yield();
        }
        return heard;
    });
    if (settled(opening, "Opening another file")) {
        const std::vector<short> heard = opening.get();
        ASSERT_EQ(heard.size(), 2u * 3u * 65535u) << "the other file was read ahead";
        for (uint32_t f = 0; f < heard.size() / 2; ++f)
            ASSERT_EQ(heard[2 * f], Pattern(f, 0)) << f;
    }
    EXPECT_EQ(disk.Waiting("stuck.wav"), 1) << "the close still hangs";
    disk.Resume();
    EXPECT_TRUE(SoundfileDisk::Instance().Shutdown(std::chrono::seconds(60)));
}

// Reading, writing, opening or closing a soundfile on the audio thread breaks a contract (in the
// builds that check them); the same calls elsewhere do not.
TEST_F(SoundfileStreamTest, FileCallsOnTheAudioThreadBreakAContract)
{
    if (!kContractChecks)
        GTEST_SKIP() << "contracts are not checked in this build";
    Make16("calls.wav", 2, 44100, 100);
    for (const ThreadRole role : {ThreadRole::UserInterface, ThreadRole::Audio}) {
        ContractRecorder contracts;
        ScopedThreadRole as(role);
        const int fd = OpenForReading(path.c_str());
        char bytes[4] = {};
        ReadAt(fd, bytes, sizeof bytes, 0);
        WriteAt(fd, bytes, 0, 0);
        FileLength(fd);
        CloseFile(fd);
        EXPECT_EQ(contracts.Count(), role == ThreadRole::Audio ? 5 : 0);
    }
}


// The position is the file frame played next, block after block, through a loop's restarts: the
// old pass (and its gap) counts on until the frame where the data starts again, which is frame 0.
// It is checked against a model of the looped file (the data and the gap, over and over) and
// against the first frame heard in the next block. Float mono buffers hold 65535 frames: the long
// file restarts within a buffer and within a block; the short ones restart many times per buffer
// (the position counts from the last restart); resampling steps of 1.5 and 0.5 are exact in binary,
// so the model needs no tolerance.
TEST_F(SoundfileStreamTest, PositionCountsFromTheFrameWhereTheLoopRestarts)
{
    struct Case {
        const char* name;
        uint32_t frames, gap, fileRate;
        bool disk, add;
        uint32_t block, total;
    };
    constexpr double kOut = 44100.0;
    const Case cases[] = {
        {"long, no gap", 100000, 0, 44100, false, false, 97, 230000},
        {"long, gap", 100000, 3000, 44100, false, true, 97, 230000},
        {"long, gap across a buffer's end", 60000, 10000, 44100, false, false, 300, 230000},
        {"long, step 1.5", 100000, 0, 66150, false, false, 300, 200000},
        {"long, step 0.5, gap", 100000, 777, 22050, false, true, 300, 450000},
        {"long, gap of whole buffers", 1000, 140000, 44100, false, false, 256, 300000},
        {"short, no gap", 10, 0, 44100, false, false, 97, 140000},
        {"short, gap, step 1.5", 7, 3, 66150, false, true, 97, 100000},
        {"short, held by the disk, step 0.5", 13, 5, 22050, true, false, 97, 140000},
        {"reading ahead, no gap", 100000, 0, 44100, true, false, 997, 230000},
        {"reading ahead, gap, step 1.5", 100000, 3000, 66150, true, true, 997, 160000},
        {"reading ahead, step 0.5", 100000, 0, 22050, true, false, 997, 450000},
    };
    // A lambda per case: a failed assertion ends its case only.
    auto check = [&](const Case& c) {
        const WaveFileStats st = MakeRamp("ramp.wav", c.fileRate, c.frames);
        FloatStream s(path.c_str(), st, c.disk ? &SoundfileDisk::Instance() : nullptr);
        ASSERT_EQ(s.ReadsAhead(), c.disk && c.frames > s.LastFrame());
        s.SetLoop(true);
        s.SetLoopGap(c.gap);
        s.Seek(0);
        const double step = c.fileRate / kOut;
        const bool interpolate = c.fileRate != 44100;
        const double period = static_cast<double>(c.frames) + c.gap;
        std::vector<float> out(c.block);
        int restarts = 0;
        uint32_t last = 0;
        for (uint32_t done = 0; done < c.total; done += c.block) {
            if (c.disk) {
                ASSERT_TRUE(SoundfileDisk::Instance().WaitIdle());
            }
            const uint32_t before = s.Position();
            std::fill(out.begin(), out.end(), 0.0f);
            PFInterleavedBufferIterator<float> it{out.data(), 1};
            if (c.add)
                s.ReadAdd(&it, 1, c.block, kOut);
            else
                s.Read(&it, 1, c.block, kOut);
            const auto expected = static_cast<uint32_t>(std::fmod((done + c.block) * step, period));
            ASSERT_EQ(s.Position(), expected) << "after output frame " << done + c.block;
            // The first frame of the block is the one the position told before it.
            if (interpolate ? before + 1 < c.frames : before < c.frames) {
                ASSERT_EQ(static_cast<uint32_t>(out[0]) - 1, before) << "at output frame " << done;
            }
            restarts += s.Position() < last ? 1 : 0;
            last = s.Position();
        }
        EXPECT_GE(restarts, 2);
        EXPECT_EQ(s.MissedFrames(), 0u);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// A loop change right after a restart, in the buffer where the data started again, goes on from
// the frame being played (the stream reads again from its position): no jump, with and without
// reading ahead and resampling; the new settings are heard at the next end of the data.
TEST_F(SoundfileStreamTest, ALoopChangeRightAfterARestartGoesOnFromTheFramePlayed)
{
    struct Case {
        const char* name;
        bool disk;
        uint32_t fileRate;
        bool loop;
        uint32_t gap;
    };
    constexpr double kOut = 44100.0;
    constexpr uint32_t kFrames = 100000;  // restarts at 34465 in the second buffer of 65535 frames
    constexpr uint32_t kBlock = 500;
    const Case cases[] = {
        {"a gap", false, 44100, true, 2000},
        {"loop off", false, 44100, false, 0},
        {"a gap, step 1.5", false, 66150, true, 2000},
        {"reading ahead, a gap", true, 44100, true, 2000},
        {"reading ahead, loop off, step 1.5", true, 66150, false, 0},
    };
    auto check = [&](const Case& c) {
        const WaveFileStats st = MakeRamp("change.wav", c.fileRate, kFrames);
        FloatStream s(path.c_str(), st, c.disk ? &SoundfileDisk::Instance() : nullptr);
        ASSERT_EQ(s.ReadsAhead(), c.disk);
        s.SetLoop(true);
        s.SetLoopGap(0);
        s.Seek(0);
        const double step = c.fileRate / kOut;
        std::vector<float> out(kBlock);
        auto play = [&] {
            if (c.disk) {
                EXPECT_TRUE(SoundfileDisk::Instance().WaitIdle());
            }
            PFInterleavedBufferIterator<float> it{out.data(), 1};
            s.Read(&it, 1, kBlock, kOut);
        };
        // Into the second pass, 5000 frames after the restart.
        const auto blocks = static_cast<uint32_t>(std::ceil((kFrames + 5000) / step / kBlock));
        for (uint32_t b = 0; b < blocks; ++b)
            play();
        const auto at = static_cast<uint32_t>(std::fmod(blocks * kBlock * step, kFrames));
        ASSERT_LT(at, 10000u);
        EXPECT_EQ(s.Position(), at);
        s.SetLoop(c.loop);
        s.SetLoopGap(c.gap);
        s.RefreshLoop();
        play();
        EXPECT_EQ(out[0], static_cast<float>(at + 1)) << "the first frame after the change";
        EXPECT_EQ(out[2], static_cast<float>(at + 1 + 2 * step)) << "and on";
        // On to the end of the data: the new gap, or the end without a loop.
        double pos = at + kBlock * step;
        for (int b = 0; b < 400; ++b) {
            play();
            pos += kBlock * step;
            const double expected = c.loop ? std::fmod(pos, kFrames + c.gap) : pos;
            ASSERT_EQ(s.Position(), static_cast<uint32_t>(expected)) << "block " << b;
        }
        if (!c.loop) {
            EXPECT_TRUE(s.AtEnd());
        }
        EXPECT_EQ(s.MissedFrames(), 0u);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

} // namespace
} // namespace pf
