#pragma once
// The editor window of the stereo delay: the delay unit (milliseconds or semiquavers of the song
// clock), the two delay times, the feedback and the wet/dry mix. Choosing the other unit converts
// both times to it at the document's tempo (milliseconds to whole semiquavers, at least one, and
// back), so the echoes stay where they were as closely as the unit allows; the time edits offer
// 20 .. 2000 ms or 1 .. 32 semiquavers.
//
// User-interface thread only.

#include <cstdint>

#include "controls/TContraptionForm.h"

class KSDWKnob;
class KSNumberEdit;
class QComboBox;

class TSDelayForm : public TContraptionForm {
    Q_OBJECT

public:
    explicit TSDelayForm(PFContraption& contraption);

    QComboBox* UnitsComboBox() const { return units_; }
    KSNumberEdit* LeftDelayNumberEdit() const { return left_; }
    KSNumberEdit* RightDelayNumberEdit() const { return right_; }
    KSDWKnob* FeedbackKnob() const { return feedback_; }
    KSDWKnob* WetDryMixKnob() const { return wetDryMix_; }

    // The user chose unit `index` (0 milliseconds, 1 semiquavers).
    void UnitsComboBoxChange(int index);

    // The unit conversions at m milliseconds per semiquaver.
    static int32_t ToSemiquavers(int32_t milliseconds, double m);
    static int32_t ToMilliseconds(int32_t semiquavers, double m);

private:
    void ShowDelayUnits();
    void SetEditRanges(bool semiquavers);

    QComboBox* units_;
    KSNumberEdit* left_;
    KSNumberEdit* right_;
    KSDWKnob* feedback_;
    KSDWKnob* wetDryMix_;
};
