#pragma once
// Risset tones ("RissetTones"): an endless glissando. A stack of sine tones, each Spacing times the
// one below it, glides up (or, at a negative Rate, down) by Rate octaves a second, each tone's level
// following a bell over the logarithm of the frequency range: near silence (about 6.4e-5) at the
// ends of Range, full at its geometric middle. A tone that leaves the range above stops sounding
// and is used again one spacing below the bottom tone once that lies inside the range, fading in
// from near silence, so the stack seems to rise for ever. Fifty tones go round a ring; at most
// MaxOscillators of them sound, from the bottom tone up.
//
// Levels are set once a block, while Rate is not 0, and reached by a linear ramp over the block
// (the very first level of a tone is taken at once). At Rate 0 the tones stand still and keep their
// levels, and a tone that becomes active meanwhile stays silent until the rate moves again. The sum
// is not normalised: with many tones near the middle of the range it exceeds full scale. There is
// no level control of its own.
//
// The range always spans at least one spacing: a high end set below low x Spacing is raised to
// exactly that, in the property itself. Values from outside the ranges are taken at their nearest
// ends. Each tone is a rotating phasor (no sine per sample), put back to unit length once per block.
//
// Threads: the editor window, MIDI control and automation write the properties without a lock;
// Process (audio thread, graph lock held) takes them at the start of its next block, and writes the
// range back (flagged changed, and marked for the editor window's next refresh) when it raises its
// high end.

#include <array>

#include "patch/PFContraptionMaker.h"
#include "signal/SGQuadratureOscillator.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGVInterp.h"

class PFRissetTones final : public SGSignalProcessor {
public:
    static constexpr int kRing = 50;
    static constexpr double kMinRate = -5.0; // octaves per second
    static constexpr double kMaxRate = 5.0;
    static constexpr double kMinSpacing = 1.0005777895065548; // one cent
    static constexpr double kMaxSpacing = 4.0;
    static constexpr double kMinFrequency = 20.0;
    static constexpr double kMaxFrequency = 10000.0;

    struct Tone {
        double frequency = 0.0;
        SGQuadratureOscillator oscillator;
        SGVInterp level;
    };

    PFRissetTones();

    void Process() override;
    // Back to a new processor's state with the current properties: the ring as it was made (tone i
    // at 100 (i + 1) Hz, phasors at their start, levels never set), the bottom at tone 0.
    void Reset() override;
    SGPropertyTable& GetPropertyTable() override;

    // The level of a tone at a frequency in a range of these ends and spacing: the bell
    // exp(-4.8283 (1 + cos(pi x))), x running from 0 at low to 2 at high on a logarithmic scale.
    static float Bell(double frequency, double low, double high, double spacing);
    // How many tones of this spacing the range needs: ceil(ln(high / low) / ln(spacing)), values
    // taken inside their ranges.
    static int RequiredTones(double low, double high, double spacing);

    SGDoubleProperty rate{0.1};
    SGDoubleProperty spacing{1.5};
    SGRangeProperty range{80.0f, 4000.0f};
    SGIntProperty maxOscillators{10};

    // The running state, open for tests.
    const Tone& ToneAt(int index) const { return ring_[static_cast<std::size_t>(index)]; }
    int Bottom() const { return bottom_; }
    int ActiveCount() const { return active_; }

private:
    void Restart();
    static int Next(int i) { return i + 1 == kRing ? 0 : i + 1; }
    static int Previous(int i) { return i == 0 ? kRing - 1 : i - 1; }

    SGStaticPropertyTable table_;
    std::array<Tone, kRing> ring_;
    int bottom_ = 0;
    int active_ = 0;
    SGSignal partial_; // one tone's block before its level
};

namespace pf {
// The maker of "RissetTones" (category "Beta", no help topic), one object for the program.
PFContraptionMaker& RissetTonesMaker();
} // namespace pf
