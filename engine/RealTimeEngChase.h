#pragma once
// Following an external MIDI clock: once per device buffer the chase compares the song position with
// where the clock will be at the end of the buffer and fills a table of samples-per-tick values, one
// per 256-frame block, that glides the tempo toward it; too large a gap makes the song position jump.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace pf {

// The transport the chase drives (the document's song clock).
class ChaseTransport {
public:
    virtual ~ChaseTransport() = default;
    virtual double SongPosition() const = 0;
    virtual void SetSongPosition(double ticks) = 0;
    virtual double SamplesPerTick() const = 0;
    virtual void SetSamplesPerTick(double samplesPerTick) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
};

// What the sync source reported for this buffer.
struct SyncReading {
    bool sourceOpen = false;  // chase enabled and its MIDI input open
    bool running = false;     // the external clock runs
    double tempo = 120.0;     // beats per minute
    int position = 0;         // ticks at the last clock message
    uint32_t time = 0;        // milliseconds of that message
};

enum class ChaseEvent { None, Started, Stopped };

// Samples per tick of one tempo: 44100 / (bpm / 60 x 24).
double NominalSamplesPerTick(double tempo);

// Fills table[0..n-1] for n blocks so that the song position, now at `now` with `front` samples per
// tick, reaches `target` at the end of the n blocks, ending at `nominal`. Every entry is finite and
// within 0.5..2 x nominal.
void FillChaseTable(std::span<double> table, double now, double target, double front, double nominal);

class ClockChase {
public:
    static constexpr int kMaxBlocks = 256;  // blocks of the largest device buffer (65536 frames)

    // Once per device buffer of `frames` frames stamped `stamp` (ms). Starts or stops the transport
    // as the clock starts or stops and fills the table while chasing.
    ChaseEvent Run(int frames, uint32_t stamp, double syncOffset, const SyncReading& sync, ChaseTransport& transport);

    bool Chasing() const { return chasing_.load(std::memory_order_relaxed); }
    void Reset() { chasing_.store(false, std::memory_order_relaxed); }
    // Samples per tick of block k of the current buffer (the nominal rate past the table).
    double Entry(int k) const { return k < blocks_ ? table_[k] : lastNominal_; }
    int Blocks() const { return blocks_; }

private:
    std::atomic<bool> chasing_{false};
    std::array<double, kMaxBlocks> table_{};
    int blocks_ = 0;
    double lastNominal_ = 918.75;
};

} // namespace pf
