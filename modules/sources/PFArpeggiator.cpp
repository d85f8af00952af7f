#include "modules/sources/PFArpeggiator.h"

#include <cmath>

#include "signal/Recipes.h"

namespace {

// Whether key k (0..31) is in the set; never for keys outside 0..31.
bool HasKey(uint32_t keys, int k) { return k >= 0 && k < 32 && ((keys >> k) & 1u) != 0; }

constexpr int kUpSteps = 34;     // keys an up or down move looks at before it gives up
constexpr int kUpDownSteps = 66; // for up and down
constexpr int kRandomSteps = 33; // for random

} // namespace

PFArpeggiator::PFArpeggiator()
    : SGSignalProcessor(nullptr, 0, 1), tables_(pf::TheSynthTables())
{
    GetPropertyTable();
    random_.Seed(SGNoiseSeedFromClock());
    random_.offset = 0.0;
    random_.scale = 1.0;
    Restart();
}

void PFArpeggiator::Restart()
{
    muted_ = false;
    osc1_ = SGFMOscillator(&tables_.saw);
    osc2_ = SGFMOscillator(&tables_.square);
    osc1_.increment = osc2_.increment = 1.0;
    y1_ = y2_ = 0.0f;
    w1_ = w2_ = 0.0f;
    random_.Restart();
    // The volume glides through a 1 Hz lag from silence.
    volumeGlide_ = SGSmoothedGain{};
    const double cv = pf::OnePoleCoefficient(1.0);
    volumeGlide_.stateWeight = static_cast<float>(cv);
    volumeGlide_.targetWeight = static_cast<float>(1.0 - cv);
    // The pitch starts at 440 Hz; the lag's weights come from Glide in the first block.
    glide_ = SGSmoothedGain{};
    const double cg = pf::OnePoleCoefficient(10000.0);
    glide_.stateWeight = static_cast<float>(cg);
    glide_.targetWeight = static_cast<float>(1.0 - cg);
    glide_.gain = glide_.target = 440.0f;
    ratio_ = 1.0f;
    walk_ = Walk{};
}

void PFArpeggiator::Reset()
{
    Restart();
    MarkPropertiesChanged();
}

SGPropertyTable& PFArpeggiator::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& a = SGAbstractUnits::Instance();
    const SGPropertyUnits& f = SGFractionUnits::Instance();
    return table_.Bind(classInfo, {
        {volume, "Volume", a, 0.0, 1.0, true},
        {mute, "Mute", a, 0.0, 1.0, true},
        {osc1Waveform, "Osc1Waveform", a, 0.0, 2.0, true},
        {osc2Waveform, "Osc2Waveform", a, 0.0, 2.0, true},
        {osc2Transpose, "Osc2Transpose", a, 0.0, 24.0, true},
        {detuneAmount, "DetuneAmount", a, 0.0, 1.0, true},
        {oscBalance, "OscBalance", a, 0.0, 1.0, true},
        {oscFeedback, "OscFeedback", a, 0.0, 1.0, true},
        {glide, "Glide", a, 0.0001, 1.0, true},
        {direction, "Direction", a, 0.0, 3.0, true},
        {baseOctave, "BaseOctave", a, 1.0, 8.0, true},
        {cycleTranspose, "CycleTranspose", a, 1.0, 12.0, true},
        {range, "Range", a, 1.0, 8.0, true},
        {randomSkip, "RandomSkip", f, 0.0, 1.0, true},
        {randomRepeat, "RandomRepeat", f, 0.0, 1.0, true},
        {cycleLength, "CycleLength", a, 0.0, 1024.0, true},
        {notes, "Notes", a, 0.0, 0.0, true},
        {triggers, "Triggers", a, 0.0, 0.0, true},
        {ties, "Ties", a, 0.0, 0.0, true},
    });
}

void PFArpeggiator::TakeProperties()
{
    if (volume.TestAndClearChanged())
        volumeGlide_.SetTarget(pf::ClampedValue(volume, 0.0, 1.0));
    if (oscBalance.TestAndClearChanged()) {
        const double b = pf::ClampedValue(oscBalance, 0.0, 1.0);
        w1_ = static_cast<float>(std::sqrt(1.0 - b));
        w2_ = static_cast<float>(std::sqrt(b));
    }
    if (glide.TestAndClearChanged()) {
        // A one-pole lag with its corner at 1 / a Hz: 8000 Hz at the least glide, 4 Hz at the most.
        const double a = 0.25 * pf::ClampedValue(glide, 0.0001, 1.0) + 0.0001;
        const double b = 2.0 - std::cos(2.0 * 3.1415926 / a / SGSampleRate);
        const float c = static_cast<float>(b - std::sqrt(b * b - 1.0));
        glide_.stateWeight = c;
        glide_.targetWeight = 1.0f - c;
    }
    // One flag a block: a change of both is taken over two blocks.
    if (osc2Transpose.TestAndClearChanged() || detuneAmount.TestAndClearChanged()) {
        const double semitones = pf::ClampedValue(osc2Transpose, 0.0, 24.0);
        const double detune = pf::ClampedValue(detuneAmount, 0.0, 1.0);
        ratio_ = static_cast<float>(std::pow(1.059463094359, semitones) * (1.0 + 0.059463094359 * detune));
    }
    if (osc1Waveform.TestAndClearChanged())
        osc1_.table = &tables_.Waveform(osc1Waveform.Get());
    if (osc2Waveform.TestAndClearChanged())
        osc2_.table = &tables_.Waveform(osc2Waveform.Get());
}

void PFArpeggiator::Move(int dir, uint32_t keys, int octaves)
{
    Walk& w = walk_;
    switch (dir) {
    case kUp:
        for (int i = 0; i < kUpSteps; ++i) {
            if (++w.key > 31) {
                w.key = 0;
                if (++w.octave >= octaves)
                    w.octave = 0;
            }
            if (HasKey(keys, w.key))
                break;
        }
        break;
    case kDown:
        for (int i = 0; i < kUpSteps; ++i) {
            if (--w.key < 0) {
                w.key = 31;
                if (--w.octave < 0)
                    w.octave = octaves - 1;
            }
            if (HasKey(keys, w.key))
                break;
        }
        break;
    case kUpDown:
        for (int i = 0; i < kUpDownSteps; ++i) {
            w.key += w.step;
            if (w.key < 0) {
                w.key = 31;
                if (--w.octave < 0) {
                    // The bottom: turn, and go on from one above the lowest key.
                    w.octave = 0;
                    int x = 0;
                    while (x < 30 && !HasKey(keys, x))
                        ++x;
                    w.key = x + 1;
                    w.step = 1;
                }
            } else if (w.key > 31) {
                w.key = 0;
                if (++w.octave >= octaves) {
                    // The top: turn, and go on from one below the highest key.
                    w.octave = octaves - 1;
                    int x = 31;
                    while (x > 1 && !HasKey(keys, x))
                        --x;
                    w.key = x - 1;
                    w.step = -1;
                }
            }
            if (HasKey(keys, w.key))
                break;
        }
        break;
    default: {
        // A random key of the set in a random octave, other than the current one: from a drawn
        // place, down to the first key of the set. The search gives up after 33 keys, so a set of
        // one key in one octave (where the only key is the current place) ends too.
        int x = static_cast<int>(24.0f * random_.Next());
        int y = static_cast<int>(static_cast<float>(octaves) * random_.Next());
        int looked = 0;
        do {
            if (--x < 0) {
                x = 31;
                if (--y < 0)
                    y = octaves - 1;
            }
            ++looked;
        } while (looked < kRandomSteps && (!HasKey(keys, x) || (x == w.key && y == w.octave)));
        w.key = x;
        w.octave = y;
        break;
    }
    }
}

int PFArpeggiator::NextNote()
{
    const int dir = pf::ClampedValue(direction, kUp, kRandom);
    const int octaves = pf::ClampedValue(range, 1, 8);
    const uint32_t keys = static_cast<uint32_t>(notes.Get());
    if (random_.Next() > pf::ClampedValue(randomRepeat, 0.0, 1.0)) {
        const int moves = random_.Next() < pf::ClampedValue(randomSkip, 0.0, 1.0) ? 2 : 1;
        for (int m = 0; m < moves; ++m)
            Move(dir, keys, octaves);
    }
    return 12 * pf::ClampedValue(baseOctave, 1, 8) + walk_.octave * pf::ClampedValue(cycleTranspose, 1, 12) +
           walk_.key;
}

void PFArpeggiator::HandleTick(int64_t tick, bool running)
{
    const int steps = pf::ClampedValue(cycleLength, 0, 1024);
    if (steps > 0 && pf::TickInCycle(tick, kTicksPerStep * steps) == 0) {
        const int dir = pf::ClampedValue(direction, kUp, kRandom);
        if (dir == kUp || dir == kUpDown)
            walk_ = Walk{0, 0, 1};
        else if (dir == kDown)
            walk_ = Walk{32, pf::ClampedValue(range, 1, 8) - 1, -1};
    }
    const int t = pf::TickInCycle(tick, kCycleTicks);
    const int n = t / kTicksPerStep;
    if (t == 0 && mute.TestAndClearChanged())
        muted_ = mute.Get();
    if (t % kTicksPerStep != 0 || !running || muted_ || !HasKey(static_cast<uint32_t>(triggers.Get()), n))
        return;
    int note = NextNote();
    while (note > 127)
        note -= 12;
    const float hz = tables_.NoteFrequency(note);
    // The tie of the step before (for step 0, step 31 of the cycle before) glides to the note.
    if (HasKey(static_cast<uint32_t>(ties.Get()), n == 0 ? kSteps - 1 : n - 1)) {
        glide_.target = hz;
    } else {
        glide_.target = hz;
        glide_.gain = hz;
    }
}

void PFArpeggiator::Render(float* out, uint32_t from, uint32_t to)
{
    if (muted_) {
        for (uint32_t i = from; i < to; ++i)
            out[i] = 0.0f;
        return;
    }
    const float feedback = static_cast<float>(2.0 * pf::ClampedValue(oscFeedback, 0.0, 1.0));
    const double perHz = pf::SynthTables::kTableLength / SGSampleRate; // table entries per sample per Hz
    float pitch = glide_.gain;
    float gain = volumeGlide_.gain;
    const float pt = glide_.targetWeight * glide_.target;
    const float pc = glide_.stateWeight;
    const float vt = volumeGlide_.targetWeight * volumeGlide_.target;
    const float vc = volumeGlide_.stateWeight;
    for (uint32_t i = from; i < to; ++i) {
        pitch = pt + pc * pitch;
        osc1_.increment = (1.0f + feedback * y2_) * pitch * perHz;
        osc2_.increment = (1.0f + feedback * y1_) * pitch * ratio_ * perHz;
        y1_ = osc1_.NextSample();
        y2_ = osc2_.NextSample();
        gain = vt + vc * gain;
        out[i] = gain * (w1_ * y1_ + w2_ * y2_);
    }
    glide_.gain = pitch;
    volumeGlide_.gain = gain;
}

void PFArpeggiator::Process()
{
    TakeProperties();
    float* out = OutletSignal(0).Samples();
    const SGDynSigContext* clock = Context();
    const double position = clock ? clock->SongPosition() : NAN;
    const double samplesPerTick = clock ? clock->SamplesPerTick() : NAN;
    const bool running = clock && clock->IsRunning();
    pf::ForEachTickSpan(
        position, samplesPerTick, [&](uint32_t from, uint32_t to) { Render(out, from, to); },
        [&](int64_t tick, uint32_t) { HandleTick(tick, running); });
    // A fade to silence ends at silence.
    if (volumeGlide_.gain > -1e-8f && volumeGlide_.gain < 1e-7f)
        volumeGlide_.gain = 0.0f;
}

namespace pf {

PFContraptionMaker& ArpeggiatorMaker()
{
    static PFFormlessContraptionMakerTemplate<PFArpeggiator> maker("Arpeggiator", "Beta", 0);
    return maker;
}

} // namespace pf
