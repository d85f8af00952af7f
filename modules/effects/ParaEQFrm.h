#pragma once
// The editor window of both parametric equalisers: ten knobs in four rows, "Hi:" (corner and gain
// of the high shelf), "Mid1:" and "Mid2:" (centre, bandwidth and gain of the peaking bands) and
// "Low:" (the low shelf), under the column heads "Cf", "Bw" and "Gain". Frequency and bandwidth
// knobs turn on a logarithmic scale, gain knobs on a linear one; each is bound to its property
// and takes the property's range.
//
// User-interface thread only.

#include <array>

#include "controls/TContraptionForm.h"

class KSDWKnob;

class TParaEQForm : public TContraptionForm {
    Q_OBJECT

public:
    static constexpr int kKnobs = 10;
    explicit TParaEQForm(PFContraption& contraption);

    // In the order of the properties: hsCF, hsGain, bp1CF, bp1BW, bp1Gain, bp2CF, bp2BW, bp2Gain,
    // lsCF, lsGain.
    KSDWKnob* Knob(int index) const { return knobs_[static_cast<std::size_t>(index)]; }

private:
    std::array<KSDWKnob*, kKnobs> knobs_{};
};
