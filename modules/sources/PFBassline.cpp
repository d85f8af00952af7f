/*
 * Renders the bass voice one block at a time. Process first turns the properties into block-wide
 * values (cutoff, damping, envelope level, drive), then cuts the block at the song clock's tick
 * boundaries: Render makes the sound of each span, Slide moves the pitch, and HandleTick reads the
 * pattern and starts, ties or releases a note. The sign of gateIncrement_ is the note state that
 * these methods share: above 0 a note is held, below 0 it is released or none has started.
 * Envelope levels are computed before the ticks are walked, so a note started inside a block gets
 * its fresh envelopes and accent from the next block on.
 */
#include "modules/sources/PFBassline.h"

#include <cmath>

#include "modules/sources/NoteTables.h"
#include "signal/Recipes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The amplitude envelope's curve value e^-7 and its ends.
constexpr double kAmpCurve = 0.000911881965554516;
constexpr float kAmpStart = 1.0f;
constexpr float kAmpEnd = 0.8f;
constexpr double kBlocksPerSecond = SGSampleRate / SGBlockLength;

double FilterCoefficientFor(double hz)
{
    // The tuning coefficient of a two-integrator state-variable filter, which Render applies to
    // both the low and the band state.
    return 2.0 * std::sin(kPi * hz / SGSampleRate);
}

bool Bit(const SGIntProperty& word, int n)
{
    // Shifting an unsigned copy keeps the sign bit of a negative word from being smeared into the
    // result.
    return ((static_cast<uint32_t>(word.Get()) >> n) & 1u) != 0;
}

// A state of the filter whose integer part is not 0 is held at +1 or -1.
double Bounded(double state)
{
    // The cast truncates toward zero, so 0.99 passes and 1.7 becomes 1. The limits come first
    // because converting a double outside the integer's range is undefined. NaN leaves fmin as
    // 1e18 and ends as -1, so it cannot stay in the filter.
    if (static_cast<int64_t>(std::fmax(std::fmin(state, 1e18), -1e18)) != 0)
        return state > 0.0 ? 1.0 : -1.0;
    return state;
}

} // namespace

double PFBassline::SlideWeight()
{
    return std::pow(0.997, static_cast<double>(SGBlockLength));
}

PFBassline::PFBassline()
    : SGSignalProcessor(nullptr, 1, 1), slideZ_(SlideWeight()), slideOneMinusZ_(1.0 - SlideWeight()),
      f_(FilterCoefficientFor(100.0)), dither_(pf::MakeDitherSource())
{
    pf::FillBassSaw(saw_);
    pf::FillBassSquare(square_);
    lfoTable_.AddSinePartial(1.0f, 0.5f, 0.0f, 0.5f);
    Build();
    GetPropertyTable();
}

// The state a new bass line starts in (the tables and the dither's seed aside).
void PFBassline::Build()
{
    filterEnvelope_ = Envelope{};
    filterEnvelope_.curve = 2.7182f; // replaced from "Decay" in the first block
    ampEnvelope_ = Envelope{};
    ampEnvelope_.peak = kAmpStart;
    ampEnvelope_.base = kAmpEnd;
    ampEnvelope_.curve = static_cast<float>(kAmpCurve);
    // One multiplication per block takes power from 1 to kAmpCurve in exactly kEnvelopeBlocks
    // steps. The scale below divides by 1 - kAmpCurve so that the level then lands on kAmpEnd.
    ampEnvelope_.multiplier = static_cast<float>(std::pow(kAmpCurve, 1.0 / kEnvelopeBlocks));
    ampEnvelope_.scale = static_cast<float>((kAmpEnd - kAmpStart) / (1.0 - kAmpCurve));
    level_ = kAmpStart;
    amplitude_ = 0.0f;
    drive_ = 1.0f;
    gateCountdown_ = 0;
    gateValue_ = 0.0;
    // Negative means no note is held, and with the countdown at 0 it is not added to the gate.
    gateIncrement_ = -1.0;
    pitch_ = 100.0;
    targetPitch_ = 100.0;
    accentAmount_ = 0.0;
    muteLatch_ = false;
    tone_ = SGOscillator(&saw_);
    f_ = FilterCoefficientFor(100.0);
    q_ = 1.0;
    band_ = 0.0;
    low_ = 0.0;
    lfo_ = SGOscillator(&lfoTable_);
    volumeGain_ = SGSmoothedGain{};
}

void PFBassline::Reset()
{
    Build();
    dither_.Restart();
    // Build put back default damping, decay curve, table and LFO speed. Only set flags make the
    // next block derive them from the properties again.
    MarkPropertiesChanged();
}

SGPropertyTable& PFBassline::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& abstract = SGAbstractUnits::Instance();
    return table_.Bind(classInfo, {
        {volume, "Volume", abstract, 0.0, 1.0, true},
        {mute, "Mute", abstract, 0.0, 1.0, true},
        {waveform, "Waveform", abstract, 0.0, 1.0, true},
        {cutoffFreq, "CutoffFreq", abstract, 0.0, 1.0, true},
        {resonance, "Resonance", abstract, 0.0, 1.0, true},
        {envMod, "EnvMod", abstract, 0.0, 1.0, true},
        {decay, "Decay", abstract, 0.0, 1.0, true},
        {accent, "Accent", abstract, 0.0, 1.0, true},
        {overdrive, "Overdrive", abstract, 0.0, 1.0, true},
        {lfoRate, "LFORate", abstract, 0.0, 1.0, true},
        {lfoDepth, "LFODepth", abstract, 0.0, 1.0, true},
        {gates, "Gates", abstract, 0.0, 0.0, true},
        {accents, "Accents", abstract, 0.0, 0.0, true},
        {ties, "Ties", abstract, 0.0, 0.0, true},
        {notes0, "Notes_0", abstract, 0.0, 0.0, true},
        {notes1, "Notes_1", abstract, 0.0, 0.0, true},
    });
}

int PFBassline::Note(int step) const
{
    const SG8CharsProperty& row = step < 8 ? notes0 : notes1;
    return row.At(step & 7);
}

void PFBassline::SetNote(int step, int note)
{
    // The step wraps at 16, so 17 writes step 1. The cast to a signed byte turns notes above 127
    // negative.
    SG8CharsProperty& row = (step & 15) < 8 ? notes0 : notes1;
    row.SetAt(step & 7, static_cast<int8_t>(note));
}

// Steps 1 to 12 of the block: everything that changes once a block.
void PFBassline::TakeBlockValues()
{
    if (volume.TestAndClearChanged())
        volumeGain_.SetTarget(pf::ClampedValue(volume, 0.0, 1.0));
    if (lfoRate.TestAndClearChanged()) {
        const double rate = pf::ClampedValue(lfoRate, 0.0, 1.0);
        // Squaring gives fine control at the slow end: 0 gives 0.02 Hz, 0.5 gives 2.52 Hz and 1
        // gives 10.02 Hz. The LFO advances once per block, hence an increment in table entries per
        // block.
        const double hz = rate * rate * 10.0 + 0.02;
        lfo_.increment = 1024.0 / (kBlocksPerSecond / hz);
    }
    const double l = lfo_.NextSample();
    const double mod = pf::ClampedValue(envMod, 0.0, 1.0);
    // The LFO is scaled by the room that EnvMod leaves below 1, so at EnvMod 1 it has no effect.
    const float e = static_cast<float>(mod + l * (1.0 - mod) * pf::ClampedValue(lfoDepth, 0.0, 1.0));

    const double cutoff = pf::ClampedValue(cutoffFreq, 0.0, 1.0);
    // With cutoff 0.5 and e 0.5 the base is about 338 Hz and the peak about 2950 Hz.
    const double base = 195.0 * std::exp(1.38 * cutoff) / (0.3 * e + 1.0);
    const double peak = base + (1.0 - 0.5 * cutoff) * base * (19.0 * e + 0.8);

    if (resonance.TestAndClearChanged()) {
        const double r = 3.0 * pf::ClampedValue(resonance, 0.0, 1.0);
        // Damping falls as resonance rises: 1 at 0, 1/28 at 0.5 and 1/109 at 1.
        q_ = 1.0 / (r * r * 12.0 + 1.0);
    }
    if (decay.TestAndClearChanged()) {
        // d runs from -10 to -2.5 and never reaches 0, so the curve stays below 1 and the division
        // by 1 - curve further down has a divisor above 0.
        const double d = 7.5 * pf::ClampedValue(decay, 0.0, 1.0) - 10.0;
        const double curve = std::exp(-d * d);
        filterEnvelope_.curve = static_cast<float>(curve);
        filterEnvelope_.multiplier = static_cast<float>(std::pow(curve, 1.0 / kEnvelopeBlocks));
    }
    if (waveform.TestAndClearChanged())
        tone_.table = waveform.Get() != kSaw ? &square_ : &saw_;

    Envelope& fe = filterEnvelope_;
    fe.peak = static_cast<float>(peak);
    fe.base = static_cast<float>(base);
    // Recomputed every block because the knobs and the LFO move peak and base during a note; power
    // and count alone carry its progress.
    fe.scale = (fe.base - fe.peak) / (1.0f - fe.curve);
    float value = fe.base;
    if (fe.count++ < kEnvelopeBlocks) {
        value = fe.peak + (1.0f - fe.power) * fe.scale;
        fe.power *= fe.multiplier;
    }
    f_ = FilterCoefficientFor(value * (1.0 + 0.2 * accentAmount_));

    Envelope& ae = ampEnvelope_;
    level_ = ae.base;
    if (ae.count++ < kEnvelopeBlocks) {
        level_ = ae.peak + (1.0f - ae.power) * ae.scale;
        ae.power *= ae.multiplier;
    }
    // A full accent raises the factor from 0.7 to 0.86, and the cutoff above by a fifth.
    amplitude_ = static_cast<float>(level_ * (0.16 * accentAmount_ + 0.7) * pf::ClampedValue(volume, 0.0, 1.0));
    drive_ = static_cast<float>(pf::ClampedValue(overdrive, 0.0, 1.0) + 1.0);

    // The pattern is read at each tick; its flags only say it was written.
    for (SGProperty* p : {static_cast<SGProperty*>(&gates), static_cast<SGProperty*>(&accents),
                          static_cast<SGProperty*>(&ties), static_cast<SGProperty*>(&notes0),
                          static_cast<SGProperty*>(&notes1)})
        p->TestAndClearChanged();
    // These values are read in every block whatever their flags say. Mute is left out because
    // HandleTick needs its flag.
    cutoffFreq.TestAndClearChanged();
    envMod.TestAndClearChanged();
    lfoDepth.TestAndClearChanged();
    accent.TestAndClearChanged();
    overdrive.TestAndClearChanged();
}

void PFBassline::StartNote(int step)
{
    // A fresh note starts on its pitch; only tied notes slide.
    pitch_ = targetPitch_;
    filterEnvelope_.power = 1.0f;
    filterEnvelope_.count = 0;
    ampEnvelope_.power = 1.0f;
    ampEnvelope_.count = 0;
    gateCountdown_ = kAttackSamples;
    gateIncrement_ = 1.0 / kAttackSamples;
    gateValue_ = 0.0;
    tone_.SetPhase(0.0);
    accentAmount_ = Bit(accents, step) ? pf::ClampedValue(accent, 0.0, 1.0) : 0.0;
}

void PFBassline::Release()
{
    // The negative increment also marks the note as released, so later ticks do not restart the
    // ramp.
    gateCountdown_ = kReleaseSamples;
    gateIncrement_ = -1.0 / kReleaseSamples;
    gateValue_ = 1.0;
}

void PFBassline::HandleTick(int64_t tick, bool running)
{
    const int t = pf::TickInCycle(tick, kPatternTicks);
    const int step = t / kTicksPerStep;
    const int phase = t % kTicksPerStep;
    // Outside step 0 the flag is not tested, so a change waits there for the next bar.
    if (step == 0 && mute.TestAndClearChanged())
        muteLatch_ = mute.Get();
    const bool plays = !muteLatch_ && Bit(gates, step) && running;
    const int stored = Note(step);
    const int note = stored > 0 ? stored : 0; // a byte below 0 is "off" too
    if (phase == 0 && note != 0 && plays) {
        targetPitch_ = pf::NoteFrequencies()[static_cast<std::size_t>(note)];
        // A note still held here was tied: only the target changes, and envelopes, phase and
        // accent run on.
        if (!(gateIncrement_ > 0.0))
            StartNote(step);
        return;
    }
    // A step with its gate on but note 0 does not release at phase 0, so a tied note sounds on
    // until phase 3, or longer if this step is tied too.
    const bool releases = (phase == 3 && !Bit(ties, step)) || (phase == 0 && !plays) || !running;
    if (releases && gateIncrement_ > 0.0)
        Release();
}

void PFBassline::Render(uint32_t from, uint32_t to, const SGSignal* in, SGSignal& out)
{
    tone_.increment = 1024.0 / (SGSampleRate / pitch_);
    const float drive = drive_;
    const double targetWeight = volumeGain_.targetWeight;
    const double stateWeight = volumeGain_.stateWeight;
    const double target = volumeGain_.target;
    for (uint32_t j = from; j < to; ++j) {
        const float x = static_cast<float>((in ? (*in)[j] : tone_.NextSample()) + dither_.Next());
        // The low state moves first, with the old band, and the band then uses the new low. The
        // sample is taken before the states are bounded, so it may exceed 1.
        const double low = f_ * band_ + low_;
        band_ = band_ + f_ * (x - low - q_ * band_);
        low_ = low;
        float sample = static_cast<float>(low);
        low_ = Bounded(low_);
        band_ = Bounded(band_);

        if (gateCountdown_ != 0) {
            --gateCountdown_;
            gateValue_ += gateIncrement_;
        }
        sample = static_cast<float>(sample * gateValue_);

        float y = drive * sample;
        const float magnitude = std::fabs(y);
        if (magnitude > 1.0f) {
            // The curve peaks at 2 and would rise again beyond it.
            const float room = 2.0f - std::fmin(magnitude, 2.0f);
            // Continuous at 1, where it gives 1. With drive 2, a sample of 0.75 becomes 1.5, then
            // 2 - 0.125 = 1.875, and leaves as 0.9375.
            y = std::copysign(2.0f - room * room * room, y);
        }
        sample = y / drive;

        volumeGain_.gain = static_cast<float>(targetWeight * target + stateWeight * volumeGain_.gain);
        out[j] = sample * volumeGain_.gain * amplitude_;
    }
}

void PFBassline::Process()
{
    SGSignal& out = OutletSignal(0);
    const SGSignal* in = InletConnected(0) ? &InletSignal(0) : nullptr;
    TakeBlockValues();

    const SGDynSigContext* clock = Context();
    const bool running = clock && clock->IsRunning();
    const double position = clock ? clock->SongPosition() : 0.0;
    const double samplesPerTick = clock ? clock->SamplesPerTick() : 0.0;
    // Stopped: the tick at hand releases a held note before anything is heard.
    if (clock && !running && std::isfinite(position))
        HandleTick(static_cast<int64_t>(std::ceil(std::fmax(std::fmin(position, 9e18), -9e18))), false);

    pf::ForEachTickSpan(
        position, samplesPerTick, [&](uint32_t from, uint32_t to) { Render(from, to, in, out); },
        [&](int64_t tick, uint32_t) {
            // The slide closes the span just rendered, so it must precede the tick, which may set
            // a new target.
            Slide();
            HandleTick(tick, running);
        });
    Slide();
}

namespace pf {

PFContraptionMaker& BasslineMaker()
{
    // Built on the first call, so it does not depend on the order in which other files' statics
    // are set up.
    static PFFormlessContraptionMakerTemplate<PFBassline> maker("Bassline", "Signal Generators", 1006);
    return maker;
}

} // namespace pf
