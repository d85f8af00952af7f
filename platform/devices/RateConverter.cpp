#include "platform/devices/RateConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace pf {
namespace {

// The cheapest of the band-limited converters (half the time of the next one up, which counts with
// many devices open): what folds back stays below -90 dB (-97 dB at worst in a sine sweep between
// 44100 and 48000 Hz); the band is flat (within 0.02 dB) to 70 % of the lower half rate (15.4 kHz
// at 44100 Hz) and falls by 0.5 dB at 75 %. It holds back a few dozen frames. libsoxr converts at
// a seventh of the time with less folded back and a flatter band, but it works in blocks: it takes
// about 1,900 program frames (43 ms) before it gives a first one, far more than the program's
// smallest buffers hold, so it would add that much delay both ways.
constexpr int kQuality = SRC_SINC_FASTEST;

// The program frames an output keeps ready at the start of a period of `frames` server frames:
// this period's and the next one's, and a little for what the converter holds back. Topped up at
// every period, it lasts a period the program leaves unserved (a buffer that ended inside the last
// one, followed by the next only now).
std::size_t ReserveFor(std::size_t frames, double ratio)
{
    return 2 * static_cast<std::size_t>(std::ceil(static_cast<double>(frames) / ratio)) + 16;
}

int16_t ToSample(float v)
{
    return static_cast<int16_t>(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
}

} // namespace

std::unique_ptr<RateConverter> RateConverter::Make(int channels, int serverRate, std::string& error)
{
    const std::string rates = "the sound server runs at " + std::to_string(serverRate) +
                              " Hz and the program at " + std::to_string(kProgramRate) + " Hz";
    const double ratio = static_cast<double>(serverRate) / kProgramRate;
    // A converted period must fit a block on either side.
    if (serverRate <= 0 || channels < 1 || !src_is_valid_ratio(ratio) || !src_is_valid_ratio(1.0 / ratio) ||
        ratio > 8.0 || ratio < 1.0 / 8.0) {
        error = "Sound cannot be converted between the two rates: " + rates + ".";
        return nullptr;
    }
    int rc = 0;
    SRC_STATE* state = src_new(kQuality, channels, &rc);
    if (!state) {
        error = "Sound cannot be converted between the two rates (" + rates + "): " + src_strerror(rc);
        return nullptr;
    }
    return std::unique_ptr<RateConverter>(new RateConverter(channels, serverRate, state));
}

RateConverter::RateConverter(int channels, int serverRate, SRC_STATE_tag* state)
    : channels_(channels), serverRate_(serverRate),
      outputRatio_(static_cast<double>(serverRate) / kProgramRate), state_(state),
      reserveCapacity_(std::max(ReserveFor(kLongestPeriod, outputRatio_), kBlock)),
      samples_(reserveCapacity_ * static_cast<std::size_t>(channels)),
      floats_(reserveCapacity_ * static_cast<std::size_t>(channels))
{
}

RateConverter::~RateConverter()
{
    src_delete(state_);
}

void RateConverter::Clear()
{
    at_ = 0;
    left_ = 0;
    src_reset(state_);
}

void RateConverter::TopUp(std::size_t frames, Pull pull, void* context)
{
    const auto channels = static_cast<std::size_t>(channels_);
    const std::size_t want = std::min(ReserveFor(frames, outputRatio_), reserveCapacity_);
    if (left_ >= want)
        return;
    if (at_ > 0) {
        std::copy_n(floats_.begin() + static_cast<std::ptrdiff_t>(at_ * channels), left_ * channels, floats_.begin());
        at_ = 0;
    }
    const std::size_t got = std::min(pull(context, samples_.data(), want - left_), want - left_);
    float* to = floats_.data() + left_ * channels;
    for (std::size_t i = 0; i < got * channels; ++i)
        to[i] = static_cast<float>(samples_[i]) * (1.0f / 32768.0f);
    left_ += got;
}

void RateConverter::Output(float* out, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(channels_);
    std::size_t done = 0;
    int stuck = 0;
    while (done < frames && stuck < 2) {
        const auto need = static_cast<std::size_t>(std::ceil(static_cast<double>(frames - done) / outputRatio_)) + 1;
        if (left_ == 0) {
            // The program is late by more than the reserve: silence until it comes.
            const std::size_t count = std::min(need, reserveCapacity_);
            std::fill_n(floats_.begin(), count * channels, 0.0f);
            at_ = 0;
            left_ = count;
        }
        // Only what the rest of the period needs: the converter keeps whatever it is given, and
        // what it keeps is no longer in the reserve.
        SRC_DATA data{};
        data.data_in = floats_.data() + at_ * channels;
        data.input_frames = static_cast<long>(std::min(left_, need));
        data.data_out = out + done * channels;
        data.output_frames = static_cast<long>(frames - done);
        data.src_ratio = outputRatio_;
        if (src_process(state_, &data) != 0)
            break;
        at_ += static_cast<std::size_t>(data.input_frames_used);
        left_ -= static_cast<std::size_t>(data.input_frames_used);
        done += static_cast<std::size_t>(data.output_frames_gen);
        stuck = data.input_frames_used == 0 && data.output_frames_gen == 0 ? stuck + 1 : 0;
    }
    std::fill(out + done * channels, out + frames * channels, 0.0f);
}

void RateConverter::Input(const float* in, std::size_t frames, Push push, void* context)
{
    const auto channels = static_cast<std::size_t>(channels_);
    std::size_t used = 0;
    int stuck = 0;
    while (used < frames && stuck < 2) {
        SRC_DATA data{};
        data.data_in = in + used * channels;
        data.input_frames = static_cast<long>(frames - used);
        data.data_out = floats_.data();
        data.output_frames = static_cast<long>(kBlock);
        data.src_ratio = 1.0 / outputRatio_;
        if (src_process(state_, &data) != 0)
            return;
        const auto made = static_cast<std::size_t>(data.output_frames_gen);
        for (std::size_t i = 0; i < made * channels; ++i)
            samples_[i] = ToSample(floats_[i]);
        if (made > 0)
            push(context, samples_.data(), made);
        used += static_cast<std::size_t>(data.input_frames_used);
        stuck = data.input_frames_used == 0 && made == 0 ? stuck + 1 : 0;
    }
}

} // namespace pf
