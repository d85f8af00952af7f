// Differential test: files of every supported shape, made by sox (8- and 16-bit, mono and
// stereo, several rates, with and without extra chunks), must decode to the same samples through
// our header reader and streams as libsndfile reads from them.

#include "engine/PFSoundfileStream.h"
#include "engine/WaveFile.h"

#include "WaveTestFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <string>

namespace {

bool HaveSox()
{
    // The shell's exit status gives the answer: `command -v` returns 0 only when it finds the
    // name, and both output streams are discarded.
    return std::system("command -v sox >/dev/null 2>&1") == 0;
}

// The duration stays text because it is pasted unchanged into both the sox command and the file
// name.
struct Shape {
    int bits;
    int channels;
    int rate;
    const char* seconds;
};

// Rebuilds a file with extra chunks: an odd-sized one before "fmt ", another between "fmt " and
// "data", and one after the data (behind its pad byte when the data size is odd).
std::vector<uint8_t> WithExtraChunks(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> fmt, data;
    size_t pos = 12;
    while (pos + 8 <= in.size()) {
        const std::string id(in.begin() + pos, in.begin() + pos + 4);
        const uint32_t size = wavetest::LE32At(in, pos + 4);
        // A stated size may run past the end of the file, so the copy stops at the last byte held.
        const size_t end = std::min(in.size(), pos + 8 + size);
        if (id == "fmt ") {
            fmt.assign(in.begin() + pos + 8, in.begin() + end);
        } else if (id == "data") {
            data.assign(in.begin() + pos + 8, in.begin() + end);
        }
        // The size field leaves out the pad byte: a 13-byte body moves the position by 8 + 13 + 1
        // = 22.
        pos = pos + 8 + size + (size & 1);
    }
    // EXPECT rather than ASSERT, since a fatal assertion can't return from a function that yields
    // a value.
    EXPECT_GE(fmt.size(), 16u);
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    auto chunk = [&out](const char* id, const std::vector<uint8_t>& body) {
        out.insert(out.end(), id, id + 4);
        const uint32_t n = static_cast<uint32_t>(body.size());
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(n >> (8 * i)));
        }
        out.insert(out.end(), body.begin(), body.end());
        if (n & 1) {
            out.push_back(0);
        }
    };
    chunk("JUNK", std::vector<uint8_t>(13, 0));
    chunk("fmt ", fmt);
    // The body is 15 bytes, so this chunk needs a pad byte too, and a reader that forgets it looks
    // for "data" one byte early.
    chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 3, 0, 0, 0, 'h', 'i', 0});
    chunk("data", data);
    chunk("cue ", std::vector<uint8_t>(4, 0));
    // The total is known only now, so the four zero bytes after "RIFF" are filled in last; the
    // count leaves out the first 8 bytes.
    const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    }
    return out;
}

// A failed ASSERT leaves only this helper; the caller goes on with its next file.
void CompareWithSndfile(const std::string& path, int bits)
{
    SF_INFO info{};
    // libsndfile wants the format field zero when opening for reading, hence the braces on info.
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    std::vector<short> ref(static_cast<size_t>(info.frames) * info.channels);
    ASSERT_EQ(sf_readf_short(sf, ref.data(), info.frames), info.frames);
    sf_close(sf);
    ASSERT_GT(info.frames, 0);

    WaveFileStats st;
    ReadWaveFileStats(path.c_str(), st);
    ASSERT_TRUE(st.ok);
    EXPECT_EQ(st.sampleRate, info.samplerate);
    EXPECT_EQ(st.channels, info.channels);
    EXPECT_EQ(st.sampleFormat, bits == 8 ? 1 : 2);
    ASSERT_EQ(static_cast<sf_count_t>(st.frameCount), info.frames);

    const int c = st.channels;
    const uint32_t frames = st.frameCount;
    std::vector<short> ours(ref.size(), -1);
    std::vector<float> oursF(ref.size(), -1.0f);
    {
        PFSoundfileStream<PFInterleavedBufferIterator<short>> s(path.c_str(), st);
        PFSoundfileStream<PFInterleavedBufferIterator<float>> f(path.c_str(), st);
        std::vector<PFInterleavedBufferIterator<short>> it(c);
        std::vector<PFInterleavedBufferIterator<float>> itF(c);
        for (int j = 0; j < c; ++j) {
            // Channel j starts at sample j and steps by the channel count, so in stereo the second
            // one fills 1, 3, 5 and so on. The iterators are set once, before the loop: later
            // blocks land behind earlier ones only if Read moves them on.
            it[j] = {ours.data() + j, c};
            itF[j] = {oursF.data() + j, c};
        }
        for (uint32_t done = 0; done < frames; done += 256) {
            // The last block may be short: 72000 frames make 281 blocks of 256 and one of 64.
            const uint32_t n = std::min<uint32_t>(256, frames - done);
            // One stream gets rate 0 and the other the file's own rate; the comparison below
            // expects unresampled samples from both.
            s.Read(it.data(), c, n, 0.0);
            f.Read(itF.data(), c, n, static_cast<double>(info.samplerate));
        }
        EXPECT_TRUE(s.AtEnd());
    }
    for (size_t i = 0; i < ref.size(); ++i) {
        if (bits == 8) {
            // libsndfile widens unsigned bytes by x256, we by x255: compare the byte value.
            const int v = ref[i] / 256;
            // The reference is an exact multiple of 256, so the division loses nothing: -32768
            // gives v = -128 and an expected -32640.
            ASSERT_EQ(ours[i], v * 255) << i;
            ASSERT_EQ(oursF[i], static_cast<float>(v) / 127.0f) << i;
        } else {
            ASSERT_EQ(ours[i], ref[i]) << i;
            // Equality is exact, so the stream's scaling must round just as this division does;
            // -32768 comes out slightly below -1.
            ASSERT_EQ(oursF[i], static_cast<float>(ref[i]) / 32767.0f) << i;
        }
    }
}

TEST(SoundfileDifferentialTest, EveryShapeDecodesLikeLibsndfile)
{
    if (!HaveSox()) {
        GTEST_SKIP() << "sox is not installed: the differential test needs it to make its files";
    }
    wavetest::TempDir dir;
    std::vector<Shape> shapes;
    for (int bits : {8, 16}) {
        for (int channels : {1, 2}) {
            for (int rate : {8000, 11025, 22050, 44100, 48000, 96000}) {
                // At each of these rates this duration is no whole number of 256-frame blocks, so
                // the short last read is tested too.
                shapes.push_back({bits, channels, rate, "0.0503"});
            }
        }
    }
    // Long enough to cross the streams' buffer refills.
    shapes.push_back({8, 1, 96000, "3"});
    shapes.push_back({16, 2, 48000, "1.5"});
    for (const Shape& s : shapes) {
        const std::string name = std::to_string(s.bits) + "b" + std::to_string(s.channels) + "c" +
                                 std::to_string(s.rate) + "-" + s.seconds;
        SCOPED_TRACE(name);
        const std::string plain = dir.Path(name + ".wav");
        // In stereo, synth puts noise in the first channel and the sine in the second, so swapped
        // channels would show.
        const std::string cmd = "sox -q -n -r " + std::to_string(s.rate) + " -b " + std::to_string(s.bits) +
                                (s.bits == 8 ? " -e unsigned-integer" : " -e signed-integer") + " -c " +
                                std::to_string(s.channels) + " '" + plain + "' synth " + s.seconds +
                                " whitenoise sine 440 vol 0.9 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        CompareWithSndfile(plain, s.bits);
        const std::string extra = dir.Path(name + "-extra.wav");
        // The rebuilt file carries the same samples, so a failure here alone points to the chunk
        // walk.
        wavetest::WriteFile(extra, WithExtraChunks(wavetest::ReadFile(plain)));
        CompareWithSndfile(extra, s.bits);
    }
}

} // namespace
