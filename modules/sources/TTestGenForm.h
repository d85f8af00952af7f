#pragma once
// The editor window of the test signal generator: two radio buttons choose the sine or the noise,
// a knob sets the volume and a number field the frequency in Hz.
//
// It shows how a contraption window is made: the constructor places the controls, binds the knob
// and the number field to their properties by name (the bindings do the rest: value hint, undo of
// the current preset, document modified, refresh from MIDI, automation and presets), and handles
// by hand only what no binding covers, here the waveform's radio buttons: a notify binding shows
// the property, a click writes it and calls PresetModified, and a right press opens the parameter
// menu for it, "Set Value..." disabled since a waveform is no number to type.
//
// User-interface thread only.

#include "controls/TContraptionForm.h"

class PFTestSignalGenerator;
class QLabel;
class QRadioButton;

class TTestGenForm final : public TContraptionForm {
    Q_OBJECT

public:
    explicit TTestGenForm(PFContraption& contraption);

    QRadioButton* SineRadioButton() const { return sine_; }
    QRadioButton* NoiseRadioButton() const { return noise_; }
    KSDWKnob* VolumeKnob() const { return volume_; }
    KSNumberEdit* FrequencyEdit() const { return frequency_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The radio buttons show "Waveform": the sine for 1, the noise for anything else (which is
    // what plays).
    void ShowWaveform(int index);
    // A click on either radio button.
    void WaveformClicked();

    PFTestSignalGenerator& generator_;
    QRadioButton* sine_;
    QRadioButton* noise_;
    KSDWKnob* volume_;
    KSNumberEdit* frequency_;
};
