#include "modules/sources/PFBubbleBlower.h"

#include <algorithm>
#include <cmath>

#include "platform/SGOpt.h"

namespace {
constexpr float kHalfTurn = 3.1415925f;
// The onset gaps' generator draws u in 1e-5 .. 1 for a gap of -ln u mean gaps.
constexpr double kGapOffset = 9.999999747378752e-06;
constexpr double kGapScale = 0.9999900000002526;
} // namespace

// ---- One grain

void PFBubbleGrain::StartTurn(uint32_t length, float from)
{
    const float a = kHalfTurn / static_cast<float>(length);
    sinA = std::sin(a);
    cosA = std::cos(a);
    x = 0.0f;
    y = from;
}

bool PFBubbleGrain::Render(SGSignal& scratchLeft, SGSignal& scratchRight, float* left, float* right)
{
    if (onsetWait > SGBlockLength) {
        onsetWait -= SGBlockLength;
        return true;
    }
    // The sample's frames for this block, silence once the read passes the end.
    float* sl = scratchLeft.Samples();
    float* sr = scratchRight.Samples();
    uint32_t i = onsetWait;
    const int channels = stereo ? 2 : 1;
    for (; i < SGBlockLength && position < frames; ++i) {
        const uint32_t k = static_cast<uint32_t>(SGTruncate(static_cast<float>(position)));
        const uint32_t at = std::min(k, frames - 1);
        const float f = static_cast<float>(position - at);
        const int16_t* s = samples + static_cast<std::size_t>(at) * channels;
        sl[i] = (s[0] + (s[channels] - s[0]) * f) * (1.0f / 32768.0f);
        sr[i] = stereo ? (s[1] + (s[3] - s[1]) * f) * (1.0f / 32768.0f) : sl[i];
        position += step;
    }
    std::fill(sl + i, sl + SGBlockLength, 0.0f);
    std::fill(sr + i, sr + SGBlockLength, 0.0f);

    // The envelope from the onset on.
    i = onsetWait;
    onsetWait = 0;
    while (i < SGBlockLength && stage != Idle) {
        if (stage == Sustain) {
            const uint32_t n = std::min(SGBlockLength - i, sustain);
            for (uint32_t e = i + n; i < e; ++i) {
                left[i] += sl[i] * 2.0f * leftGain;
                right[i] += sr[i] * 2.0f * rightGain;
            }
            sustain -= n;
            if (sustain == 0) {
                StartTurn(decay, 1.0f);
                stage = Decay;
            }
            continue;
        }
        uint32_t& remaining = stage == Attack ? attack : decay;
        const uint32_t n = std::min(SGBlockLength - i, remaining);
        for (uint32_t e = i + n; i < e; ++i) {
            const float y1 = cosA * y + sinA * x;
            x = cosA * x - sinA * y;
            y = y1;
            const float env = y + 1.0f;
            left[i] += sl[i] * env * leftGain;
            right[i] += sr[i] * env * rightGain;
        }
        remaining -= n;
        if (remaining == 0)
            stage = stage == Attack ? Sustain : Idle;
    }
    return stage != Idle;
}

// ---- The processor

PFBubbleBlower::PFBubbleBlower() : SGSignalProcessor(nullptr, 0, 2)
{
    // Each generator from a seed of its own, so that a grain's draws are independent.
    const int32_t seed = SGNoiseSeedFromClock();
    for (int r = 0; r < kRanges; ++r)
        generators_[static_cast<std::size_t>(r)].Seed(pf::RangeGeneratorSeed(seed, r));
    generators_[kGaps].offset = kGapOffset;
    generators_[kGaps].scale = kGapScale;
    pf::GrainPanTable(); // built here, never on the audio thread
}

void PFBubbleBlower::Reset()
{
    allocator_.Reset();
    nextOnset_ = 0;
    for (SGNoise& generator : generators_)
        generator.Restart();
    // Every value taken again, but the file only if it changed: the sample held stays.
    const bool fileChanged = file.IsChanged();
    MarkPropertiesChanged();
    if (!fileChanged)
        file.TestAndClearChanged();
}

SGPropertyTable& PFBubbleBlower::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& ms = SGTimeMillisecondsUnits::Instance();
    const SGPropertyUnits& abstract = SGAbstractUnits::Instance();
    return table_.Bind(classInfo, {
        {file, "File", abstract, 0.0, 0.0, true},
        {amplitude, "Amplitude", SGVolumeUnits::Instance(), 0.0, 1.0, true},
        {panning, "Panning", SGPanningUnits::Instance(), 0.0, 1.0, true},
        {inskip, "Inskip", ms, 0.0, 15000.0, true},
        {pitchScaler, "PitchScaler", SGTranspositionUnits::Instance(), 0.25, 4.0, true},
        {density, "Density", abstract, 0.1, 2000.0, true},
        {quantizeAmount, "QuantizeAmount", SGFractionUnits::Instance(), 0.0, 1.0, true},
        {quantizeClocks, "QuantizeClocks", abstract, 0.0, 0.0, true},
        {grainDuration, "GrainDuration", ms, 5.0, 500.0, true},
        {attDecRatio, "AttDecRatio", abstract, 0.0, 0.9, true},
        {grainSkew, "GrainSkew", abstract, 0.05, 0.95, true},
        {maxGrains, "MaxGrains", abstract, 1.0, 20.0, true},
    });
}

void PFBubbleBlower::TakeRanges()
{
    struct Taken {
        SGRangeProperty& property;
        int range;
        double low, high;
    } const taken[] = {{amplitude, kAmplitude, 0.0, 1.0},     {panning, kPanning, 0.0, 1.0},
                       {pitchScaler, kPitch, 0.25, 4.0},      {inskip, kInskip, 0.0, 15000.0},
                       {grainDuration, kDuration, 5.0, 500.0}, {attDecRatio, kShape, 0.0, 0.9},
                       {grainSkew, kSkew, 0.05, 0.95}};
    for (const Taken& t : taken) {
        if (!t.property.TestAndClearChanged())
            continue;
        const SGRange r = t.property.Get();
        pf::SetGeneratorRange(generators_[static_cast<std::size_t>(t.range)], pf::Clamped(r.low, t.low, t.high),
                              pf::Clamped(r.high, t.low, t.high));
    }
}

void PFBubbleBlower::StartGrain(PFBubbleGrain& grain, uint32_t onset, double levelFactor,
                                const pf::LoadedSoundfile& sound)
{
    const float pan = generators_[kPanning].Next();
    const float skew = generators_[kSkew].Next();
    const float shape = generators_[kShape].Next();
    const float level = static_cast<float>(generators_[kAmplitude].Next() * levelFactor);
    const double ms = generators_[kDuration].Next();
    const float pitch = generators_[kPitch].Next();
    const double skipMs = generators_[kInskip].Next();

    const double rateRatio = sound.sampleRate / SGSampleRate;
    grain.samples = sound.samples.get();
    grain.frames = sound.frames;
    grain.stereo = sound.channels == 2;
    grain.step = pitch * rateRatio;
    grain.position = 0.001 * skipMs * SGSampleRate * rateRatio;
    grain.onsetWait = onset;
    const double n = 0.001 * ms * SGSampleRate;
    const auto whole = [](double v) { return v > 0.0 ? static_cast<uint32_t>(std::min(v, 4.0e9)) : 0u; };
    grain.sustain = whole(n * shape);
    grain.attack = std::max(1u, whole((n - grain.sustain) * skew));
    grain.decay = std::max(1u, whole(n - grain.sustain - grain.attack));
    const SGFunctionTable& table = pf::GrainPanTable();
    grain.leftGain = level * 0.5f * pf::PanLawLookup(table, pan);
    grain.rightGain = level * 0.5f * pf::PanLawLookup(table, 1.0f - pan);
    grain.StartTurn(grain.attack, -1.0f);
    grain.stage = PFBubbleGrain::Attack;
    if (startObserver_)
        startObserver_(observerContext_, onset, grain);
}

void PFBubbleBlower::Process()
{
    // 1. The sample: a new one (or none) releases every grain, which point into the old one.
    if (slot_.TakeLoaded()) {
        allocator_.Reset();
        nextOnset_ = 0;
    }
    slot_.RequestIfChanged(file);
    // 2. Ranges.
    TakeRanges();
    // 3. Silent without a sample.
    SGSignal& outLeft = OutletSignal(0);
    SGSignal& outRight = OutletSignal(1);
    outLeft = 0.0f;
    outRight = 0.0f;
    const pf::LoadedSoundfile* sound = slot_.Sound();
    if (!sound)
        return;
    // 4. The grains sounding.
    float* left = outLeft.Samples();
    float* right = outRight.Samples();
    for (PFBubbleGrain* g = allocator_.First(); g; g = allocator_.Next()) {
        if (!g->Render(scratchLeft_, scratchRight_, left, right))
            allocator_.ReleaseCurrent();
    }
    // 5. Density compensation.
    const double rate = pf::ClampedValue(density, 0.1, 2000.0);
    const double d = 0.001 * pf::GeneratorMean(generators_[kDuration]) * SGSampleRate;
    const double h = rate * d >= SGSampleRate ? 1.0 / std::sqrt(rate * d / SGSampleRate) : 1.0;
    const double levelFactor = (2.0 - pf::GeneratorMean(generators_[kShape])) * h;
    // 6. The grid.
    const SGDynSigContext* clock = Context();
    const double amount = pf::ClampedValue(quantizeAmount, 0.0, 1.0);
    const pf::QuantizeGrid grid = clock ? pf::QuantizeGrid::At(clock->IsRunning(), clock->SongPosition(),
                                                               clock->SamplesPerTick(), amount, quantizeClocks.Get())
                                        : pf::QuantizeGrid{};
    // 7. After a change of density, a pending onset no further than two of the new mean gaps
    // away. (Done in every block, the cut would shorten every long gap: the grains would come
    // about 16 % more often than the density says, their gaps no longer exponential.)
    const float furthest = static_cast<float>(2.0 / rate * SGSampleRate);
    if (density.TestAndClearChanged() && furthest < nextOnset_)
        nextOnset_ = static_cast<uint32_t>(furthest);
    // 8. New grains. A gap can round to no sample at all; the draws go on (a block holds at most
    // a few hundred onsets at the highest density), bounded all the same.
    const int most = pf::ClampedValue(maxGrains, 1, kGrainCount);
    for (int n = 0; nextOnset_ < SGBlockLength && n < 100000; ++n) {
        if (allocator_.ActiveCount() < most) {
            const uint32_t w = grid.Pull(nextOnset_, amount);
            if (PFBubbleGrain* g = allocator_.Allocate()) {
                StartGrain(*g, w, levelFactor, *sound);
                if (!g->Render(scratchLeft_, scratchRight_, left, right))
                    allocator_.ReleaseCurrent();
            }
        }
        const double u = generators_[kGaps].Next();
        nextOnset_ = static_cast<uint32_t>(nextOnset_ - std::log(u) / rate * SGSampleRate);
    }
    // 9.
    nextOnset_ = nextOnset_ >= SGBlockLength ? nextOnset_ - SGBlockLength : 0;
}

namespace pf {

PFContraptionMaker& BubbleBlowerMaker()
{
    static PFFormlessContraptionMakerTemplate<PFBubbleBlower> maker("BubbleBlower", "Signal Generators", 1021);
    return maker;
}

} // namespace pf
