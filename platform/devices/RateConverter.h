#pragma once
// Band-limited conversion of one wave device's interleaved frames between the program's rate
// (44100 Hz) and a sound server's rate, in either direction. An output is paced at 44100 frames a
// second of the server's clock: at each period it pulls what the queued buffers hold, up to a
// reserve of two periods' program frames, and converts from that reserve only what the period
// needs. So the program frames a period takes are always pulled a period ahead: a buffer of the
// program's that ends inside a period (a period of the server's rate never matches whole buffers of
// the program's) may be followed by the next one only at the next period, as it would be without
// conversion, with no silence between the two. Only a program late by more than that reserve leaves
// silence. An input hands every converted frame on at once.
//
// Threads: Make on any thread but the audio thread (it allocates everything); TopUp, Output and
// Input on the audio thread (they allocate, lock and wait for nothing); Clear while no period is
// served.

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
    // The longest period whose program frames an output keeps in reserve in full.
    static constexpr std::size_t kLongestPeriod = 8192;

    // Gives up to `count` program frames (interleaved 16-bit) to an output, as many as are ready
    // now, and answers how many; takes `count` frames from an input.
    using Pull = std::size_t (*)(void* context, int16_t* frames, std::size_t count);
    using Push = void (*)(void* context, const int16_t* frames, std::size_t count);

    // Null, with a message that names both rates in `error`, when the conversion cannot be made.
    static std::unique_ptr<RateConverter> Make(int channels, int serverRate, std::string& error);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    int ServerRate() const { return serverRate_; }
    int Channels() const { return channels_; }

    // Output, at the start of a period of `frames` server frames: tops the reserve up with what
    // `pull` gives now.
    void TopUp(std::size_t frames, Pull pull, void* context);
    // Output: fills `frames` server frames (interleaved floats) of the period from the reserve, with
    // silence where it runs dry.
    void Output(float* out, std::size_t frames);
    // Input: converts `frames` server frames (interleaved floats) and pushes the program frames.
    void Input(const float* in, std::size_t frames, Push push, void* context);
    // Forgets the frames kept in reserve and what the conversion holds back (a device reset: the
    // buffers they came from were returned), while no period is served.
    void Clear();

private:
    RateConverter(int channels, int serverRate, SRC_STATE_tag* state);

    const int channels_;
    const int serverRate_;
    const double outputRatio_; // server frames per program frame
    SRC_STATE_tag* state_;
    const std::size_t reserveCapacity_; // output: program frames the reserve holds at most
    std::vector<int16_t> samples_;      // reserveCapacity_ program frames: pulled (output), converted (input)
    std::vector<float> floats_;         // the reserve (output), converted frames (input)
    std::size_t at_ = 0;                // output: the first of the reserve's frames not yet converted
    std::size_t left_ = 0;              // output: how many are left
};

} // namespace pf
