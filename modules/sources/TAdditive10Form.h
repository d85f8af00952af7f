#pragma once
// The editor window of the ten-harmonic oscillator: the fundamental as a vertical slider with a
// typed field above it, the gain, ten amplitude sliders (one per harmonic, "f1" to "f10") and a
// picture of one period of the resulting waveform.
//
// The frequency field takes a number typed in Hz: one within the slider's range (20 .. 2000 Hz) is
// applied at once and moves the slider; anything else (out of range, or not a number yet, as "1e"
// on the way to "1e3") is not applied and turns the text grey. The field shows the frequency
// whenever it changes elsewhere (the slider, MIDI, automation, a preset).
//
// The waveform picture is drawn afresh after any change of an amplitude, whoever made it: teal on
// black, one period across the picture's width, scaled so that its highest point lies two pixels
// below the top.
//
// User-interface thread only.

#include <array>
#include <vector>

#include <QImage>

#include "controls/TContraptionForm.h"

class PFAdditive10;
class QLineEdit;

class TAdditive10Form final : public TContraptionForm {
    Q_OBJECT

public:
    static constexpr int kHarmonics = 10;

    explicit TAdditive10Form(PFContraption& contraption);

    KSDWSlider* FrequencySlider() const { return frequency_; }
    QLineEdit* FrequencyEdit() const { return frequencyEdit_; }
    KSDWSlider* GainSlider() const { return gain_; }
    KSDWSlider* AmpSlider(int k) const { return amps_[static_cast<std::size_t>(k)]; }
    QWidget* WaveformPaintBox() const { return paintBox_; }
    // The picture the paint box shows.
    const QImage& WaveformBitmap() const { return bitmap_; }

    // The handlers (public for tests): the frequency shown after it changed; the field's text
    // changed; the waveform drawn after an amplitude changed.
    void ShowFrequency();
    void FrequencyEditChange();
    void DrawWaveform();

    // One period of the waveform of these amplitudes over `width` columns: column j holds the sum
    // over h = 1..10 of amplitudes[h - 1] x sin(2 pi h j / width).
    static std::vector<double> WaveformColumns(const std::array<double, kHarmonics>& amplitudes, int width);

private:
    PFAdditive10& oscillator_;
    KSDWSlider* frequency_;
    QLineEdit* frequencyEdit_;
    KSDWSlider* gain_;
    std::array<KSDWSlider*, kHarmonics> amps_{};
    QWidget* paintBox_;
    QImage bitmap_;
    bool updating_ = false;
};
