/*
 * Turns each reading of an external clock into a transport start or stop and a tempo for every
 * block of the buffer. Run projects the reading from its message time to the start and end of the
 * buffer, closes a gap too wide for the tempo limits by a jump, and lets FillChaseTable spread the
 * rest. Whether a chase is on persists between calls, while the block count is cleared first, so
 * after an early return Entry falls back to the last nominal rate.
 */
#include "engine/RealTimeEngChase.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "signal/SGSignal.h"

namespace pf {

namespace {

constexpr double kBlockFrames = SGBlockLength;
constexpr double kTicksPerMsPerBpm = kTicksPerBeat / 60000.0;  // ticks per ms = bpm x 24 / 60000 = bpm x 0.0004

double SaneTempo(double tempo)
{
    // std::clamp would pass a NaN through, so it is caught here, before the tempo becomes a
    // divisor.
    if (!std::isfinite(tempo) || tempo <= 0.0)
        return 120.0;
    return std::clamp(tempo, 1.0, 1000.0);
}

// An entry of the table: finite and within half and twice the nominal rate.
double SaneRate(double rate, double nominal)
{
    if (!std::isfinite(rate))
        return nominal;
    return std::clamp(rate, 0.5 * nominal, 2.0 * nominal);
}

} // namespace

double NominalSamplesPerTick(double tempo)
{
    return SamplesPerTick(tempo);
}

void FillChaseTable(std::span<double> table, double now, double target, double front, double nominal)
{
    const int n = static_cast<int>(table.size());
    if (n == 0)
        return;
    table[n - 1] = nominal;
    // The last block is fixed at nominal, so its ticks leave the distance first: at 918.75 samples
    // per tick, 256 frames take about 0.279 ticks.
    double remaining = target - kBlockFrames / nominal - now;
    double frames = (n - 1) * kBlockFrames;
    double back = nominal;
    front = SaneRate(front, nominal);
    // Works inward from both ends, moving each side halfway to the average rate the open blocks
    // still need.
    for (int i = 0; i < (n - 1) / 2; ++i) {
        const double rate = frames / remaining;
        front = SaneRate(front + (rate - front) * 0.5, nominal);
        table[i] = front;
        remaining -= kBlockFrames / front;
        back = SaneRate(back + (rate - back) * 0.5, nominal);
        table[n - 2 - i] = back;
        remaining -= kBlockFrames / back;
        frames -= 2.0 * kBlockFrames;
    }
    // An odd number of open blocks leaves one in the middle: with n = 4 the loop fills entries 0
    // and 2, and entry 1 absorbs the remainder.
    if ((n - 1) % 2 == 1)
        table[(n - 1) / 2] = SaneRate(frames / remaining, nominal);
}

ChaseEvent ClockChase::Run(int frames, uint32_t stamp, double syncOffset, const SyncReading& sync,
                           ChaseTransport& transport)
{
    blocks_ = 0;
    if (!sync.sourceOpen) {
        // Losing the source ends the chase without stopping the transport, unlike a stopped clock
        // below.
        chasing_.store(false, std::memory_order_relaxed);
        return ChaseEvent::None;
    }
    const double tempo = SaneTempo(sync.tempo);
    // Milliseconds from the clock's last message to the (offset) start of this buffer.
    const double sinceMessage = static_cast<double>(MsDiff(stamp, sync.time)) - syncOffset;
    const double ticksPerMs = tempo * kTicksPerMsPerBpm;
    ChaseEvent event = ChaseEvent::None;
    if (sync.running) {
        if (!Chasing()) {
            chasing_.store(true, std::memory_order_relaxed);
            transport.SetSongPosition(sinceMessage * ticksPerMs + sync.position);
            transport.Play();
            event = ChaseEvent::Started;
        }
    } else if (Chasing()) {
        chasing_.store(false, std::memory_order_relaxed);
        transport.Stop();
        return ChaseEvent::Stopped;
    }
    if (!Chasing())
        return event;

    double now = transport.SongPosition();
    const double target = (frames / kFramesPerMs + sinceMessage) * ticksPerMs + sync.position;
    const double needed = frames / (target - now);
    const double nominal = NominalSamplesPerTick(tempo);
    lastNominal_ = nominal;
    // Written as a negated range so that a NaN also jumps. At nominal 918.75 the accepted range is
    // 459.375 to 1837.5; a target behind the song position gives a negative rate and jumps too.
    if (!(needed <= 2.0 * nominal && needed >= 0.5 * nominal)) {
        now = sinceMessage * ticksPerMs + sync.position;
        transport.SetSongPosition(now);
        transport.SetSamplesPerTick(nominal);
    }
    // The cap keeps the span inside table_. A trailing partial block gets no entry: 1000 frames
    // give 3 blocks.
    blocks_ = std::min(frames / static_cast<int>(SGBlockLength), kMaxBlocks);
    FillChaseTable(std::span<double>(table_.data(), blocks_), now, target, transport.SamplesPerTick(), nominal);
    return event;
}

} // namespace pf
