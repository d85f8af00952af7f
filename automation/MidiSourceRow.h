#pragma once
// One MIDI source of a parameter as the mapping dialogs show it: a group box with the kind of
// source ("(None)", "7 bit Control Change", ...), its channel ("1" to "16"), its control number and
// a learn toggle. The quick-map and the parameter-modulation dialogs each hold two rows (the
// primary source, and the width source of a range parameter) and decide what the edits do; the
// row only shows a source, keeps its controls enabled by the kind, and reports the user's edits.
// Filling it from code reports nothing.
//
// User-interface thread only.

#include <cstdint>
#include <functional>

#include <QGroupBox>

class KSNumberEdit;
class PFMidiControlClient;
class QComboBox;
class QLabel;
class TToolbarButtonKS;

namespace pf {

// The kind combo's items, in order, and their source kinds. Any other kind shows item 0; any
// other item stands for no source.
int SourceKindToItem(uint8_t kind);
uint8_t ItemToSourceKind(int item);
// The control number a source keeps when the user picks another kind: 0 for kinds without
// numbers, a 14-bit pair's number for a 14-bit controller (0 when there is none), the same number
// for a 7-bit controller.
int NumberForKind(uint8_t kind, int number);

enum class SourcePart { Kind, Channel, Number };

class MidiSourceRow : public QGroupBox {
    Q_OBJECT

public:
    explicit MidiSourceRow(QWidget* parent = nullptr);

    // The user's edits: a kind item, a channel index, a control number, the learn toggle.
    std::function<void(int item)> OnKindChanged;
    std::function<void(int channel)> OnChannelChanged;
    std::function<void(double number)> OnNumberChanged;
    std::function<void(bool down)> OnLearnClicked;

    // The box's caption; the box grows to show it whole.
    void SetCaption(const QString& caption);
    // Shows the client's source, enables the kind combo and its label, and the learn toggle when
    // learning is possible (released either way).
    void Fill(const PFMidiControlClient& client, bool learnEnabled);
    // Shows a source (kind item, enabling, channel, number) without touching any client.
    void ShowSource(uint8_t kind, int channel, int number);
    // The enabling of the channel and number controls for a kind, and the number's limit.
    void UpdateControls(uint8_t kind);
    // A user's edit of one part of the source (a kind item, a channel index, a number) written to
    // the client, the rest of its source kept (the number a new kind keeps by NumberForKind); the
    // row then shows the kind's number and enabling.
    void WriteEdit(PFMidiControlClient& client, SourcePart part, int value);
    // A learned control key: shown, written to the client, the toggle released.
    void Learn(PFMidiControlClient& client, int key);
    // No source to edit: every control disabled, the toggle released.
    void DisableAll();

    bool LearnDown() const;
    void SetLearnDown(bool down);
    bool LearnEnabled() const;
    void SetLearnEnabled(bool enabled);

    QComboBox* ControllerComboBox() const { return kind_; }
    QComboBox* ChannelComboBox() const { return channel_; }
    KSNumberEdit* ControlNumberEdit() const { return number_; }
    TToolbarButtonKS* QuickMapButton() const { return learn_; }
    QLabel* ControllerLabel() const { return kindLabel_; }
    QLabel* ChannelLabel() const { return channelLabel_; }
    QLabel* ControlNumberLabel() const { return numberLabel_; }

private:
    QLabel* kindLabel_;
    QComboBox* kind_;
    QLabel* channelLabel_;
    QComboBox* channel_;
    QLabel* numberLabel_;
    KSNumberEdit* number_;
    TToolbarButtonKS* learn_;
};

} // namespace pf
