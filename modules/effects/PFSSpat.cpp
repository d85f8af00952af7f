#include "modules/effects/PFSSpat.h"

#include <cmath>

#include "signal/Recipes.h"

namespace {

constexpr double kMaxVelocity = 3.0;
constexpr double kMaxScale = 20.0;
constexpr double kMaxDoppler = 2.0;
constexpr double kMaxSeparation = 10.0;
constexpr double kMinReverbScaling = 0.5;
constexpr double kMaxReverbScaling = 2.0;
constexpr float kMaxIncrement = 0.99f; // path lengths per block
constexpr double kInitialLagHz = 5.0;

} // namespace

PFSSpat::PFSSpat() : SGSignalProcessor(nullptr, 1, 3)
{
    pan_.FillEqualPower();
    const double c = pf::OnePoleCoefficient(kInitialLagHz, pf::kBlockRate);
    lagC_ = static_cast<float>(c);
    lagOneMinusC_ = static_cast<float>(1.0 - c);
}

void PFSSpat::Reset()
{
    path_.SetPath("0,0"); // the one-point path a new processor starts from
    pathStart_ = 0.0f;
    pathLength_ = 1.0f;
    phase_ = 0.0f;
    increment_ = 0.01f;
    line_.Restart();
    direct_ = DelayTap{};
    reverb_ = DelayTap{};
    left_ = SGVInterp{};
    right_ = SGVInterp{};
    smoothed_ = 1.0f;
    const double c = pf::OnePoleCoefficient(kInitialLagHz, pf::kBlockRate);
    lagC_ = static_cast<float>(c);
    lagOneMinusC_ = static_cast<float>(1.0 - c);
    sourceX_ = 0.0f;
    sourceY_ = 0.0f;
    MarkPropertiesChanged();
}

SGPropertyTable& PFSSpat::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& units = SGAbstractUnits::Instance();
    return table_.Bind(classInfo, {
        {pathSegments, "PathSegments", units, 0.0, 0.0, true},
        {pathOriginX, "PathOriginX", units, 0.0, 0.0, true},
        {pathOriginY, "PathOriginY", units, 0.0, 0.0, true},
        {pathRotation, "PathRotation", units, 0.0, 0.0, true},
        {pathScale, "PathScale", units, 0.0, 0.0, true},
        {velocity, "Velocity", units, -kMaxVelocity, kMaxVelocity, true},
        {scale, "Scale", units, 1.0, kMaxScale, true},
        {dopplerAmount, "DopplerAmount", units, 0.0, kMaxDoppler, true},
        {amplitudeAmount, "AmplitudeAmount", units, 0.0, 1.0, true},
        {separation, "Separation", units, 1.0, kMaxSeparation, true},
        {reverbScaling, "ReverbScaling", units, kMinReverbScaling, kMaxReverbScaling, true},
    });
}

void PFSSpat::UpdateMotion()
{
    const int n = path_.GetPointCount();
    const double v = pf::ClampedValue(velocity, -kMaxVelocity, kMaxVelocity);
    // Velocity / n path lengths a second, as a step per block.
    const float perSecond = static_cast<float>(v) / static_cast<float>(n);
    increment_ = 1.0f / (static_cast<float>(pf::kBlockRate) / perSecond);
    if (increment_ > kMaxIncrement)
        increment_ = kMaxIncrement;
    // The distance lag follows the speed past the control points (either way round); at Velocity
    // 0 it stands still.
    const double c = pf::OnePoleCoefficient(std::fabs(5.0 * n * v), pf::kBlockRate);
    lagC_ = static_cast<float>(c);
    lagOneMinusC_ = static_cast<float>(1.0 - c);
}

void PFSSpat::DelayTap::Process(const SGDelayLine& line, float a, float b, SGSignal& out)
{
    delay.SetTarget(static_cast<double>(a) * b / kSpeedOfSound, static_cast<int>(SGBlockLength));
    const float* ring = line.Buffer();
    const double length = line.Length();
    const double writeIndex = line.WriteIndex();
    const float dt = 1.0f / static_cast<float>(SGSampleRate);
    float g = static_cast<float>(SGBlockLength) * dt; // this block was written just before
    float* y = out.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        delay.Advance();
        double position = writeIndex - (delay.value + g) * SGSampleRate;
        if (!(position >= 0.0)) {
            // Wrapped in one step, however many times round the ring the delay reaches.
            position = std::fmod(position, length);
            if (position < 0.0)
                position += length;
            if (!(position >= 0.0 && position <= length))
                position = 0.0;
        }
        y[i] = SGInterpLookup(ring, static_cast<float>(position)); // at most the guard sample
        g -= dt;
    }
}

void PFSSpat::Process()
{
    if (velocity.TestAndClearChanged())
        UpdateMotion();
    if (pathSegments.TestAndClearChanged()) {
        // The text is still held by the property, so letting the snapshot go frees nothing here.
        const std::shared_ptr<const std::string> text = pathSegments.Snapshot();
        // A text that cannot be read plays the default path, as the window then shows it.
        if (!path_.SetPath(*text))
            path_.SetPath(kDefaultPath);
        pathStart_ = 0.0f;
        pathLength_ = static_cast<float>(path_.GetPointCount());
        UpdateMotion();
    }
    path_.SetOrigin(static_cast<float>(pathOriginX.Get()), static_cast<float>(pathOriginY.Get()));
    path_.SetRotation(pathRotation.Get());
    path_.SetScale(pathScale.Get());
    const float scaleValue = static_cast<float>(pf::ClampedValue(scale, 1.0, kMaxScale));
    const float doppler = static_cast<float>(pf::ClampedValue(dopplerAmount, 0.0, kMaxDoppler));
    const float amplitude = static_cast<float>(pf::ClampedValue(amplitudeAmount, 0.0, 1.0));
    const float sep = static_cast<float>(pf::ClampedValue(separation, 1.0, kMaxSeparation));
    const float reverbScale =
        static_cast<float>(pf::ClampedValue(reverbScaling, kMinReverbScaling, kMaxReverbScaling));

    line_.Write(InletSignal(0));

    // The source's step along the path.
    const float position = phase_ * pathLength_ + pathStart_;
    phase_ += increment_;
    if (phase_ > 1.0f || phase_ < 0.0f)
        phase_ -= std::floor(phase_);
    float x = 0.0f, y = 0.0f;
    path_.Evaluate(position, x, y);
    sourceX_ = x;
    sourceY_ = y;

    // Projection onto the listener line from the point Separation / 2 behind it.
    const float s = sep * 0.5f;
    float divisor = y + 1.0f + s;
    if (!(std::fabs(divisor) >= kMinDivisor))
        divisor = divisor < 0.0f ? -kMinDivisor : kMinDivisor;
    const float xs = s / divisor * x;
    const float dx = x - xs;
    const float dy = y + 1.0f;
    const float distance = std::sqrt(dx * dx + dy * dy) * scaleValue;
    if (std::isfinite(distance))
        smoothed_ = lagOneMinusC_ * distance + lagC_ * smoothed_;

    // The reverb send: this block's input, louder the farther the source.
    SGSignal& send = OutletSignal(kReverbSend);
    reverb_.Process(line_, 3.0f * scaleValue, 0.0f, send);
    const float r = (2.5f - dy) * reverbScale;
    const float sendGain = 1.0f / (r * r + 1.0f);
    float* z = send.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        z[i] *= sendGain;

    // Level and pan.
    const float level = smoothed_ * amplitude * 2.0f;
    const float amp = 1.0f / (level * level + 1.0f);
    const float o = (xs + 1.0f) * 0.5f;
    left_.SetTarget(pf::PanLawLookup(pan_, o) * amp, static_cast<int>(SGBlockLength));
    right_.SetTarget(pf::PanLawLookup(pan_, 1.0f - o) * amp, static_cast<int>(SGBlockLength));

    // The direct path, delayed by the distance, then the gains.
    SGSignal& leftOut = OutletSignal(kLeft);
    direct_.Process(line_, smoothed_, doppler * static_cast<float>(kDopplerUnits), leftOut);
    float* l = leftOut.Samples();
    float* rOut = OutletSignal(kRight).Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        right_.Advance();
        rOut[i] = static_cast<float>(right_.value * l[i]);
        left_.Advance();
        l[i] = static_cast<float>(left_.value * l[i]);
    }
}
