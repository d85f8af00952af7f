/*
 * Plays a loaded soundfile as a loop by working out the read position anew for each run of samples
 * between song ticks. Process settles the sample and the mute state, writes silence if something
 * needed is missing, and otherwise walks the block's tick spans, handing RenderSpan the tick that
 * anchors each. Between blocks it keeps the sample and playing_ but no read position, so a jump of
 * the song clock needs no special handling.
 */
#include "modules/sources/PFLoopPlayer.h"

#include <algorithm>
#include <cmath>

#include "signal/Recipes.h"
#include "signal/SGDynSigPipe.h"

PFLoopPlayer::PFLoopPlayer() : SGSignalProcessor(nullptr, 0, 2) { GetPropertyTable(); }

void PFLoopPlayer::Reset()
{
    playing_ = true;
    // Mute keeps its value, but marking it changed makes Process copy it into playing_ at the next
    // bar line; otherwise a muted player would sound on after a reset.
    mute.SetChanged();
}

SGPropertyTable& PFLoopPlayer::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& units = SGAbstractUnits::Instance();
    SGPropertyTable& table = table_.Bind(classInfo, {
        {file, "File", units, 0.0, 0.0, true},
        {barCount, "BarCount", units, 0.0, 0.0, true},
        {stretch, "Stretch", units, 0.0, 1.0, true},
        {phase, "Phase", units, 0.0, 0.0, true},
        {mute, "Mute", units, 0.0, 1.0, true},
    });
    // Neither is mapped nor automated, but a text gives each only what the window can show.
    static const bool windowRanges = [] {
        classInfo.SetStoredRange("BarCount", 1.0, kWindowMaxBars);
        classInfo.SetStoredRange("Phase", -kWindowMaxPhase, kWindowMaxPhase);
        return true;
    }();
    (void)windowRanges;
    return table;
}

void PFLoopPlayer::Process()
{
    slot_.TakeLoaded();
    slot_.RequestIfChanged(file);
    SGSignal& left = OutletSignal(0);
    SGSignal& right = OutletSignal(1);

    const SGDynSigContext* context = Context();
    const double position = context ? context->SongPosition() : 0.0;
    const double samplesPerTick = context ? context->SamplesPerTick() : 0.0;
    const bool clockUsable = std::isfinite(position) && std::isfinite(samplesPerTick) && samplesPerTick >= 1.0;

    // Mute changes on a bar line: the block whose first tick starts a bar takes it.
    if (clockUsable && mute.IsChanged()) {
        const double first = std::ceil(position - pf::kTickRounding / samplesPerTick);
        const double offset = (first - position) * samplesPerTick;
        // The changed flag is tested and cleared last, so a change stays pending until a bar line
        // is found. The 9.2e18 bound comes before the cast because a double beyond the 64-bit
        // range has no defined conversion.
        if (offset < SGBlockLength && std::fabs(first) < 9.2e18 &&
            pf::TickInCycle(static_cast<int64_t>(first), kTicksPerBar) == 0 && mute.TestAndClearChanged())
            playing_ = !mute.Get();
    }

    const pf::LoadedSoundfile* sound = slot_.Sound();
    // Without a context clockUsable is false, so it must be tested before context is dereferenced.
    if (!sound || !clockUsable || !context->IsRunning() || !playing_) {
        left = 0.0f;
        right = 0.0f;
        return;
    }
    // The span before each tick reads from the position that tick anchors; the span after the
    // block's last tick from the next tick's.
    int64_t anchor = 0;
    bool anchored = false;
    pf::ForEachTickSpan(
        position, samplesPerTick,
        [&](uint32_t from, uint32_t to) {
            if (!anchored) {
                anchor = static_cast<int64_t>(std::ceil(position - pf::kTickRounding / samplesPerTick));
                anchored = true;
            }
            RenderSpan(*sound, from, to, anchor, (static_cast<double>(anchor) - position) * samplesPerTick,
                       samplesPerTick);
        },
        [&](int64_t tick, uint32_t) {
            anchor = tick + 1;
            anchored = true;
        });
}

void PFLoopPlayer::RenderSpan(const pf::LoadedSoundfile& sound, uint32_t from, uint32_t to, int64_t anchorTick,
                              double anchorOffset, double samplesPerTick)
{
    float* left = OutletSignal(0).Samples();
    float* right = OutletSignal(1).Samples();
    const int bars = std::clamp(barCount.Get(), 1, kMaxBars);
    const double loop = bars * static_cast<double>(kTicksPerBar) * samplesPerTick;  // L, in samples
    const double frames = sound.frames;
    const bool stretched = stretch.Get();
    const double step = stretched ? frames / loop : sound.sampleRate / SGSampleRate;

    // q is the loop position of sample `from`, counted back from the anchor tick. With one bar,
    // 100 samples a tick, Phase 2, anchor tick 97 and an offset of 75 samples, r is 1 and q is (1
    // + 12) x 100 - 75 = 1225 of 9600.
    const int r = pf::TickInCycle(anchorTick, bars * kTicksPerBar);
    double q = (r + static_cast<double>(kTicksPerSixteenth) * phase.Get()) * samplesPerTick - (anchorOffset - from);
    q = std::fmod(q, loop);
    if (q < 0.0)
        q += loop;
    // Adding the loop to a tiny negative q can round to the loop length itself, which has to count
    // as 0.
    if (q >= loop)
        q -= loop;
    double f = q * step;
    if (!(f >= 0.0 && f < HUGE_VAL)) {  // never, while the clock and the sample are sound; never a stuck loop
        std::fill(left + from, left + to, 0.0f);
        std::fill(right + from, right + to, 0.0f);
        return;
    }

    const int16_t* s = sound.samples.get();
    const int channels = sound.channels;
    const int rightChannel = channels == 2 ? 1 : 0;
    uint32_t i = from;
    while (i < to) {
        // Interpolates between frame k and the one after it. At k = frames - 1 that is one past
        // the counted frames, so the sample memory must hold an extra frame.
        for (; i < to && f < frames; ++i, f += step) {
            const uint32_t k = static_cast<uint32_t>(f);
            const double x = f - k;
            const int16_t* a = s + static_cast<std::size_t>(k) * channels;
            const int16_t* b = a + channels;
            left[i] = static_cast<float>((a[0] + (b[0] - a[0]) * x) / 32768.0);
            right[i] = static_cast<float>((a[rightChannel] + (b[rightChannel] - a[rightChannel]) * x) / 32768.0);
        }
        // An unstretched file is silent to the end of the span, and a later span past the loop's
        // end starts it again. A stretched one wraps here, keeping the overshoot so that its speed
        // stays even.
        if (f >= frames) {
            if (!stretched) {
                std::fill(left + i, left + to, 0.0f);
                std::fill(right + i, right + to, 0.0f);
                return;
            }
            f = std::fmod(f - frames, frames);
        }
    }
}

namespace pf {

PFContraptionMaker& LoopPlayerMaker()
{
    static PFFormlessContraptionMakerTemplate<PFLoopPlayer> maker("LoopPlayer", "Signal Generators", 1003);
    return maker;
}

} // namespace pf
