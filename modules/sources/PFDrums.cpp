/*
 * Plays five samples from a step pattern that follows the song clock. Process first takes over
 * newly loaded samples, then walks the block's ticks: Render adds the sound of each stretch
 * between ticks, and HandleTick changes the players where a tick falls. The players are the state
 * the two share: a tick sets position, gain and fade step, and rendering uses them up. A player
 * counts as stopped when its position has reached its length, so there is no separate playing
 * flag.
 */
#include "modules/sources/PFDrums.h"

#include <cmath>

#include "platform/SGOpt.h"
#include "signal/Recipes.h"
#include "signal/SGDynSigPipe.h"
#include "signal/SGFunctionTable.h"

namespace {
constexpr pf::SoundfileLoadOptions kTable{pf::SoundfileForm::MonoTable, 0.0};
// Below this many frames a float position never rounds past the table's guard entry.
constexpr uint32_t kFloatExactFrames = 1u << 24;
} // namespace

PFDrums::PFDrums()
    : SGSignalProcessor(nullptr, 0, 1),
      slots_{pf::SoundfileSlot(files[0], kTable), pf::SoundfileSlot(files[1], kTable),
             pf::SoundfileSlot(files[2], kTable), pf::SoundfileSlot(files[3], kTable),
             pf::SoundfileSlot(files[4], kTable)}
{
    GetPropertyTable();
    Reset();
}

void PFDrums::Reset()
{
    for (Player& p : players_) {
        p.Stop();
        p.gain = 0.0f;
        p.decrement = 0.0f;
        p.latch = false;
    }
    masterLatch_ = false;
    // HandleTick reads the master mute only when it is flagged as changed, so without this the
    // cleared latch would stay false while "Mute" is on.
    mute.SetChanged();
}

SGPropertyTable& PFDrums::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& gain = SGGainUnits::Instance();
    const SGPropertyUnits& units = SGAbstractUnits::Instance();
    return table_.Bind(classInfo, {
        {volume, "Volume", gain, 0.0, 1.0, true},
        {mute, "Mute", units, 0.0, 1.0, true},
        {gate0And1, "Gate0And1", units, 0.0, 1.0, true},
        {files[0], "File_0", units, 0.0, 0.0, true},
        {files[1], "File_1", units, 0.0, 0.0, true},
        {files[2], "File_2", units, 0.0, 0.0, true},
        {files[3], "File_3", units, 0.0, 0.0, true},
        {files[4], "File_4", units, 0.0, 0.0, true},
        {volumes[0], "Volume_0", gain, 0.0, 1.0, true},
        {volumes[1], "Volume_1", gain, 0.0, 1.0, true},
        {volumes[2], "Volume_2", gain, 0.0, 1.0, true},
        {volumes[3], "Volume_3", gain, 0.0, 1.0, true},
        {volumes[4], "Volume_4", gain, 0.0, 1.0, true},
        {gates[0], "Gates_0", units, 0.0, 0.0, true},
        {gates[1], "Gates_1", units, 0.0, 0.0, true},
        {gates[2], "Gates_2", units, 0.0, 0.0, true},
        {gates[3], "Gates_3", units, 0.0, 0.0, true},
        {gates[4], "Gates_4", units, 0.0, 0.0, true},
        {mutes[0], "Mutes_0", units, 0.0, 1.0, true},
        {mutes[1], "Mutes_1", units, 0.0, 1.0, true},
        {mutes[2], "Mutes_2", units, 0.0, 1.0, true},
        {mutes[3], "Mutes_3", units, 0.0, 1.0, true},
        {mutes[4], "Mutes_4", units, 0.0, 1.0, true},
    });
}

void PFDrums::TakeLoadedSamples()
{
    for (int k = 0; k < kSlots; ++k) {
        pf::SoundfileSlot& slot = slots_[static_cast<std::size_t>(k)];
        Player& p = players_[static_cast<std::size_t>(k)];
        if (slot.TakeLoaded()) {
            // Stop parks the position at the length, so it has to follow the new length: parked at
            // an old, shorter length, the player would start sounding inside the new sample. With
            // no usable sound the length is 0 and the player stays stopped. A 48000 Hz file at an
            // output rate of 44100 Hz steps about 1.088 frames a sample.
            const pf::LoadedSoundfile* sound = slot.Sound();
            p.table = sound ? sound->table.get() : nullptr;
            p.start = 0;
            p.length = sound ? sound->frames : 0;
            p.step = sound ? sound->sampleRate / SGSampleRate : 1.0;
            p.Stop();  // silent until the next trigger
        }
        slot.RequestIfChanged(files[static_cast<std::size_t>(k)]);
    }
}

void PFDrums::Process()
{
    TakeLoadedSamples();
    SGSignal& out = OutletSignal(0);
    // The slots add into the outlet, so it is cleared first, and before the early return, so that
    // a stopped clock gives silence.
    out = 0.0f;
    const SGDynSigContext* context = Context();
    // Stopped: nothing moves, so a sample cut off by Stop resumes where it was.
    if (!context || !context->IsRunning())
        return;
    const double samplesPerTick = context->SamplesPerTick();
    pf::ForEachTickSpan(
        context->SongPosition(), samplesPerTick, [&](uint32_t from, uint32_t to) { Render(from, to); },
        [&](int64_t tick, uint32_t) { HandleTick(tick, samplesPerTick); });
}

void PFDrums::HandleTick(int64_t tick, double samplesPerTick)
{
    // Tick 200 lies 8 ticks into the 192-tick cycle, which makes it step 1, phase 2.
    const int t = pf::TickInCycle(tick, kSteps * kTicksPerStep);
    const int n = t / kTicksPerStep;
    const int phase = t % kTicksPerStep;
    // The mutes are taken on the first step of each bar.
    if (n == 0 || n == 16) {
        // This runs on all six ticks of steps 0 and 16, so a mute switched during that sixteenth
        // still counts for the bar.
        if (mute.TestAndClearChanged())
            masterLatch_ = mute.Get();
        for (int k = 0; k < kSlots; ++k)
            players_[static_cast<std::size_t>(k)].latch = mutes[static_cast<std::size_t>(k)].Get();
    }
    // A master mute skips triggers and new fades only; samples already sounding run on to their
    // end.
    if (masterLatch_)
        return;
    const bool choke = gate0And1.Get();
    if (phase == 0) {
        // Slot 1 goes before slot 0 so that slot 0 wins when both are set on one step with the
        // choke on: slot 1 starts and stops slot 0, then slot 0 starts and stops slot 1.
        for (int k : {1, 0, 2, 3, 4}) {
            Player& p = players_[static_cast<std::size_t>(k)];
            if (((static_cast<uint32_t>(gates[static_cast<std::size_t>(k)].Get()) >> n) & 1u) == 0)
                continue;
            // A muted slot is cut off at its own next set step, and it does not choke its partner.
            if (p.latch) {
                p.Stop();
                continue;
            }
            p.position = p.start;
            // The gain is fixed at the trigger, so a volume moved later is heard from the next
            // trigger on. Volumes of 0.8 and 0.5 give 0.8 x 0.5 x 0.75 = 0.3.
            p.gain = static_cast<float>(volumes[static_cast<std::size_t>(k)].Get() * volume.Get() * 0.75);
            p.decrement = 0.0f;
            if (choke && k < 2)
                players_[static_cast<std::size_t>(1 - k)].Stop();
        }
    } else if (phase == kTicksPerStep - 1) {
        // On the last tick of a step the coming step is looked up, step 31 wrapping to 0, so the
        // old sound fades out before the new one replaces it.
        const int next = (n + 1) % kSteps;
        for (int k = 0; k < kSlots; ++k) {
            Player& p = players_[static_cast<std::size_t>(k)];
            if (((static_cast<uint32_t>(gates[static_cast<std::size_t>(k)].Get()) >> next) & 1u) == 0 || p.latch)
                continue;
            // The gain reaches zero in one tick: 0.5 over 1000 samples a tick loses 0.0005 a
            // sample. The trigger sets the step back to 0.
            p.decrement = static_cast<float>(p.gain / samplesPerTick);
            if (choke && k < 2) {
                Player& partner = players_[static_cast<std::size_t>(1 - k)];
                partner.decrement = static_cast<float>(partner.gain / samplesPerTick);
            }
        }
    }
}

void PFDrums::Render(uint32_t from, uint32_t to)
{
    float* out = OutletSignal(0).Samples();
    for (Player& p : players_)
        RenderSlot(p, out, from, to);
}

void PFDrums::RenderSlot(Player& p, float* out, uint32_t from, uint32_t to)
{
    if (p.Stopped() || p.table == nullptr)
        return;
    const float* data = p.table->Data();
    auto value = [&](double position) {
        if (p.length < kFloatExactFrames)
            return SGInterpLookup(data, static_cast<float>(position));
        // A float position could round past the guard entry here: index in double.
        const uint32_t i = static_cast<uint32_t>(position);
        // The position is below the length, so i + 1 is at most the guard entry that follows the
        // last frame.
        const float fraction = static_cast<float>(position - i);
        return data[i] + fraction * (data[i + 1] - data[i]);
    };
    if (p.decrement == 0.0f) {
        for (uint32_t j = from; j < to && p.position < p.length; ++j) {
            out[j] += value(p.position) * p.gain;
            p.position += p.step;
        }
        return;
    }
    for (uint32_t j = from; j < to && p.position < p.length; ++j) {
        out[j] += value(p.position) * p.gain;
        p.position += p.step;
        p.gain -= p.decrement;
        if (p.gain <= 0.0f) {  // the fade is over: silence, not a gain below zero
            p.gain = 0.0f;
            p.decrement = 0.0f;
            // Stopping moves the position to the length, which also ends this loop.
            p.Stop();
        }
    }
}

namespace pf {

PFContraptionMaker& DrumsMaker()
{
    static PFFormlessContraptionMakerTemplate<PFDrums> maker("Drums", "Signal Generators", 1004);
    return maker;
}

} // namespace pf
