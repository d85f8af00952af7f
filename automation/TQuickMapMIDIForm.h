#pragma once
// The "Quick-Map MIDI Controller" dialog: MIDI learn for one parameter. Shown while the MIDI
// controllers input is on, it arms learning at once: the next control event that reaches the
// program becomes the parameter's source and the dialog closes by itself. A range parameter
// learns two sources in a row, the centre and then (300 ms later, events in between passed over)
// the width. The sources can also be set by hand; a change by hand ends the automatic flow, and
// every change applies at once (OK and Cancel both only close). Only the parameter's MIDI sources
// change, never its limits, curve, smoothing or automation.
//
// Threads: the learned control key is posted by the MIDI driver's thread through the UI-post sink
// and handled here, on the user-interface thread (MidiLearn); no widget is touched elsewhere.
// PFMidiControlClient::SetSource registers under the MIDI control server's lock; the dialog takes
// no lock itself, except the graph lock around getting (creating) the controller.

#include <cstdint>
#include <functional>
#include <memory>

#include <QDialog>

#include "patch/PFMidiControl.h"
#include "platform/UiPost.h"

class PFContraption;
class PFPropertyController;
class QLabel;
class QTimer;
class SGPropertyInfo;

namespace pf {
class MidiLearnPort;
class MidiSourceRow;
enum class SourcePart;
class UiPostReceivers;
} // namespace pf

class TQuickMapMIDIForm : public QDialog {
    Q_OBJECT

public:
    // The help topic F1 opens: MIDI mapping.
    static constexpr int kHelpTopic = 2001;

    // midiControllersEnabled: whether the controllers input is on (learning is offered only
    // then); receivers: where the learned keys posted for this window are handed to it (none: the
    // owner calls MidiLearn itself).
    TQuickMapMIDIForm(std::function<bool()> midiControllersEnabled, pf::UiPostReceivers* receivers,
                      QWidget* parent = nullptr);
    ~TQuickMapMIDIForm() override;

    // Fills the dialog for the property and runs it; nothing is shown when the property has no
    // controller.
    void Execute(PFContraption& contraption, int propertyIndex, const SGPropertyInfo& info);
    // Fills it without running it; false when the property has no controller.
    bool Prepare(PFContraption& contraption, int propertyIndex, const SGPropertyInfo& info);

    // The learned control key ((kind | channel) << 8 | number), on the user-interface thread.
    void MidiLearn(int key);
    // The delay after the centre was learned has passed (the tests call it instead of waiting).
    void QuickMapDelayTimer();

    // The id the learned keys are posted to.
    pf::UiWindowId WindowId() const;
    PFPropertyController* Controller() const { return controller_; }
    bool AutoLearn() const { return autoLearn_; }
    QLabel* ParameterNameLabel() const { return parameterName_; }
    pf::MidiSourceRow* PrimaryRow() const { return rows_[0]; }
    pf::MidiSourceRow* SecondaryRow() const { return rows_[1]; }
    QTimer* QuickMapDelay() const { return delay_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ConnectRow(int row);
    // The row's client: the primary or the secondary source of the controller.
    PFMidiControlClient* Client(int row) const;
    void Arm();
    void Disarm();
    // A change by hand: the automatic flow ends, the source is written back, the document modified.
    void ChangeSource(int row, pf::SourcePart part, int value);

    std::function<bool()> midiEnabled_;
    std::unique_ptr<pf::MidiLearnPort> learn_;
    PFPropertyController* controller_ = nullptr;
    bool autoLearn_ = false;
    QLabel* parameterName_;
    pf::MidiSourceRow* rows_[2];
    QTimer* delay_;
};
