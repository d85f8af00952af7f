#pragma once
// What the editor windows of the delay-line granulator and the nebuliser share: a row of upright
// sliders, each under its short label (input gain, amplitude, pan, delay, feedback, mix,
// transposition, inter-onset time, quantise amount, grain duration, envelope shape and skew, then
// whatever columns a window adds), and below them the Freeze box, the "Max Grains:" edit and the
// quantise grid drop-down. The range sliders show a grain parameter's range; the transposition
// slider has an octave scale with a tick at 1, the skew slider a tick at 0.5, the inter-onset time
// and duration sliders are logarithmic.
//
// The drop-down offers "[none]" and the note lengths "1" to "1/32t"; choosing one writes its ticks
// into "QuantizeClocks"; the property shows as the item with its ticks (a value no item has leaves
// the choice as it was).
//
// User-interface thread only.

#include <initializer_list>
#include <string_view>

#include "controls/KSDWSlider.h"
#include "controls/KSRangeSlider.h"
#include "controls/TContraptionForm.h"

class KSNumberEdit;
class QCheckBox;
class QComboBox;

namespace pf {

// The granulator windows' columns, laid out left to right below the title strip: each an upright
// slider 111 pixels high under its label (an 11-pixel font, grown both ways where the text is
// wider than the column).
class GrainColumns {
public:
    static constexpr int kNarrow = 35;
    static constexpr int kWide = 45; // room for tick marks
    explicit GrainColumns(TContraptionForm& form) : form_(form) {}
    KSRangeSlider* Range(const char* label, KSRangeSliderScale scale, int width = kNarrow);
    KSDWSlider* Slider(const char* label, KSDWSliderScale scale = scLinear);
    // The top of the row below the sliders.
    static int Bottom();
    // The right edge of the columns so far.
    int Right() const { return x_; }

private:
    int Place(const char* label, int width);

    TContraptionForm& form_;
    int x_ = 4;
};

// The transposition and skew sliders: manual ticks (at 1 and 0.5, added once the bindings gave
// them their ranges), none at the ends.
void PrepareTicks(KSRangeSlider* pitch, KSRangeSlider* skew);
void AddTicks(KSRangeSlider* pitch, KSRangeSlider* skew);

// The quantise list at x, y: "[none]" and the note lengths; the user's choice writes its ticks
// into "QuantizeClocks" (ChooseQuantize), and the property shows as the item with its ticks (a
// value no item has leaves the choice as it was).
QComboBox* AddQuantizeList(TContraptionForm& form, int x, int y);
void ChooseQuantize(TContraptionForm& form, int index);

} // namespace pf

class TGrainDelayForm : public TContraptionForm {
    Q_OBJECT

public:
    KSRangeSlider* DelaySlider() const { return delay_; }
    KSRangeSlider* AmpSlider() const { return amp_; }
    KSRangeSlider* PanSlider() const { return pan_; }
    KSRangeSlider* PitchSlider() const { return pitch_; }
    KSRangeSlider* IOTSlider() const { return iot_; }
    KSRangeSlider* GDurSlider() const { return gdur_; }
    KSRangeSlider* TrapFactSlider() const { return shape_; }
    KSRangeSlider* SkewSlider() const { return skew_; }
    KSDWSlider* FeedbackSlider() const { return feedback_; }
    QCheckBox* FreezeCheckBox() const { return freeze_; }
    KSDWSlider* MixSlider() const { return mix_; }
    KSDWSlider* QuantSlider() const { return quant_; }
    KSNumberEdit* MaxGrainsNumberEdit() const { return maxGrains_; }
    KSDWSlider* InputGainSlider() const { return inputGain_; }
    QComboBox* QuantComboBox() const { return quantCombo_; }

    // A choice of the drop-down, as the user makes it.
    void QuantComboBoxChange(int index);

protected:
    // A window of `width` x `height` whose own columns (label, logarithmic or not) follow the
    // shared ones; they are made here, and bound by the window after this constructor.
    struct Column {
        const char* label;
        bool logarithmic;
    };
    TGrainDelayForm(PFContraption& contraption, int width, int height, std::initializer_list<Column> own);
    KSRangeSlider* OwnSlider(int i) const { return own_[i]; }

private:
    KSRangeSlider* delay_;
    KSRangeSlider* amp_;
    KSRangeSlider* pan_;
    KSRangeSlider* pitch_;
    KSRangeSlider* iot_;
    KSRangeSlider* gdur_;
    KSRangeSlider* shape_;
    KSRangeSlider* skew_;
    KSDWSlider* feedback_;
    QCheckBox* freeze_;
    KSDWSlider* mix_;
    KSDWSlider* quant_;
    KSNumberEdit* maxGrains_;
    KSDWSlider* inputGain_;
    QComboBox* quantCombo_;
    KSRangeSlider* own_[2] = {nullptr, nullptr};
};
