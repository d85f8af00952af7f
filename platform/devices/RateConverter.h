#pragma once
// Band-limited conversion of one wave device's interleaved frames between the program's rate
// (44100 Hz) and a sound server's rate, in either direction. An output pulls program frames as the
// converter needs them, so the device is paced at 44100 frames a second of the server's clock and
// holds back at most one block; an input hands every converted frame on at once.
//
// Threads: Make on any thread but the audio thread (it allocates everything); Output and Input on
// the audio thread (they allocate, lock and wait for nothing).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SRC_STATE_tag;

namespace pf {

class RateConverter {
public:
    static constexpr int kProgramRate = 44100;
    // The most frames converted in one go on either side.
    static constexpr std::size_t kBlock = 1024;

    // Gives `frames` program frames (interleaved 16-bit) to an output / takes them from an input.
    using Pull = void (*)(void* context, int16_t* frames, std::size_t count);
    using Push = void (*)(void* context, const int16_t* frames, std::size_t count);

    // Null, with a message that names both rates in `error`, when the conversion cannot be made.
    static std::unique_ptr<RateConverter> Make(int channels, int serverRate, std::string& error);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    int ServerRate() const { return serverRate_; }
    int Channels() const { return channels_; }

    // Output: fills `frames` server frames (interleaved floats) from program frames pulled as needed.
    void Output(float* out, std::size_t frames, Pull pull, void* context);
    // Input: converts `frames` server frames (interleaved floats) and pushes the program frames.
    void Input(const float* in, std::size_t frames, Push push, void* context);

private:
    RateConverter(int channels, int serverRate, SRC_STATE_tag* state);

    const int channels_;
    const int serverRate_;
    const double outputRatio_; // server frames per program frame
    SRC_STATE_tag* state_;
    std::vector<int16_t> samples_; // kBlock program frames
    std::vector<float> floats_;    // kBlock frames: pulled program frames (output), converted ones (input)
    std::size_t at_ = 0;           // output: the first of the pulled frames not yet converted
    std::size_t left_ = 0;         // output: how many are left
};

} // namespace pf
