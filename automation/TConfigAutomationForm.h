#pragma once
// The "Parameter Modulation" dialog: the full editor of every parameter's modulation state. A tree
// lists every contraption of the patch with its "Preset Number" and the parameters that can be
// modulated (bool, int, double and range parameters whose range is not empty), each with a picture
// that tells whether it is MIDI-mapped and whether it is automated. For the selected parameter,
// the "Sources" page edits its one or two MIDI sources (with MIDI learn) and whether it is
// automated; the "Mapping" page edits the limits, the smoothing time and the mapping curve of a
// continuous (int, double or range) parameter. Every change applies at once; there is no Cancel.
//
// Opening it gets (and so makes) the controller of every listed parameter: they are kept in the
// document from then on.
//
// Automation channels live in the automation window; the dialog reaches it through an
// AutomationChannels service. Without one the "Automate" box shows the parameter's state but is
// disabled.
//
// Threads: user-interface thread. Controllers are got under the graph lock; limits, smoothing and
// the curve change under the MIDI control server's lock (never both locks at once); sources
// change through PFMidiControlClient::SetSource. The learned control key is posted by the MIDI
// driver's thread and handled here (MidiLearn). Every change marks the document modified.

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QIcon>

#include "patch/PFMidiControl.h"
#include "platform/UiPost.h"

class KSNumberEdit;
class PFContinuousPropertyController;
class PFContraption;
class PFPropertyController;
class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class SGPropertyInfo;

namespace pf {
class MappingCurveEditor;
class MidiLearnPort;
class MidiSourceRow;
class UiPostReceivers;
enum class SourcePart;

// What the dialog asks of the automation window: a channel for a controller (automation on) and
// its removal (automation off, its breakpoints gone).
struct AutomationChannels {
    std::function<void(PFPropertyController&)> add;
    std::function<void(PFPropertyController&)> remove;
};

// The picture of a controller's state: 3 mapped and automated, 2 automated, 1 mapped, 0 neither.
int ControllerStateImage(bool mapped, bool automated);
bool IsMapped(PFPropertyController& controller);
bool IsAutomated(const PFPropertyController& controller);
} // namespace pf

class TConfigAutomationForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int kHelpTopic = 2001;
    // The tree items' roles: the contraption (roots) or property index (-1 for the preset number),
    // and the picture's index.
    static constexpr int kDataRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;

    TConfigAutomationForm(std::function<bool()> midiControllersEnabled, pf::UiPostReceivers* receivers,
                          QWidget* parent = nullptr);
    ~TConfigAutomationForm() override;

    void SetAutomationChannels(pf::AutomationChannels channels) { channels_ = std::move(channels); }

    // Fills the dialog (none and -1: nothing preselected; a contraption and -1: its node
    // expanded) and runs it.
    void Execute(PFContraption* contraption, int propertyIndex);
    // Fills it without running it: the tree built from the document, the preselected parameter
    // selected.
    void Prepare(PFContraption* contraption, int propertyIndex);

    // The learned control key, on the user-interface thread.
    void MidiLearn(int key);
    // "Close": marks the document modified and closes.
    void CloseClick();

    // The id the learned keys are posted to.
    pf::UiWindowId WindowId() const;
    PFPropertyController* Controller() const { return controller_; }
    PFContinuousPropertyController* Continuous() const { return continuous_; }
    QTreeWidget* Tree() const { return tree_; }
    QTabWidget* Pages() const { return pages_; }
    QLabel* ParameterNameLabel() const { return parameterName_; }
    QLabel* TotalRangeLabel() const { return totalRange_; }
    QCheckBox* AutomateCheckBox() const { return automate_; }
    pf::MidiSourceRow* PrimaryRow() const { return rows_[0]; }
    pf::MidiSourceRow* SecondaryRow() const { return rows_[1]; }
    KSNumberEdit* UpperLimitEdit() const { return upper_; }
    KSNumberEdit* LowerLimitEdit() const { return lower_; }
    KSNumberEdit* SmoothingEdit() const { return smoothing_; }
    QLabel* UpperLimitUnitsLabel() const { return upperUnits_; }
    QLabel* LowerLimitUnitsLabel() const { return lowerUnits_; }
    pf::MappingCurveEditor* CurveEditor() const { return curve_; }
    QLabel* MapInputLabel() const { return mapInput_; }
    QLabel* MapOutputLabel() const { return mapOutput_; }
    QPushButton* HelpButton() const { return help_; }
    QPushButton* CloseButton() const { return close_; }
    // The tree item of a contraption's property (-1: its preset number), or of the contraption
    // itself (index -2).
    QTreeWidgetItem* ItemOf(const PFContraption& contraption, int propertyIndex) const;
    // The output label's text for an output 0..1 between the limits shown.
    QString OutputText(double output) const;

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildTree();
    // The parameter rows in the tree's order, every contraption's whether expanded or not.
    std::vector<QTreeWidgetItem*> ParameterRows() const;
    // The tree's moving keys (Up, Down, Left, Home, End, Page Up, Page Down, and Right with none
    // current) go from parameter to parameter across the contraptions, whose rows only group them:
    // the parameter reached is made current and selected, its contraption expanded. False for a
    // key left to the tree.
    bool MoveByKey(int key);
    void TreeChange();
    void ShowParameter(PFContraption& contraption, int index, const QString& name);
    void ClearParameter();
    void EnableMappingPage(bool enabled);
    void UpdateStateImages();
    void SetImage(QTreeWidgetItem* item, int image);
    int ContraptionState(PFContraption& contraption);
    void ConnectRow(int row);
    PFMidiControlClient* Client(int row) const;
    void LimitChanged(bool upper, double value);
    void AutomateClick(bool checked);

    std::function<bool()> midiEnabled_;
    std::unique_ptr<pf::MidiLearnPort> learn_;
    pf::AutomationChannels channels_;
    PFContraption* preselected_ = nullptr;
    int preselectedIndex_ = -1;
    const SGPropertyInfo* info_ = nullptr;
    PFPropertyController* controller_ = nullptr;
    PFContinuousPropertyController* continuous_ = nullptr;
    std::array<QIcon, 8> images_;

    QTreeWidget* tree_;
    QLabel* parameterCaption_;
    QLabel* parameterName_;
    QLabel* totalRangeCaption_;
    QLabel* totalRange_;
    QTabWidget* pages_;
    QCheckBox* automate_;
    pf::MidiSourceRow* rows_[2];
    std::array<QLabel*, 7> rangeLabels_{};
    KSNumberEdit* upper_;
    KSNumberEdit* lower_;
    KSNumberEdit* smoothing_;
    QLabel* upperUnits_;
    QLabel* lowerUnits_;
    pf::MappingCurveEditor* curve_;
    QLabel* mapInput_;
    QLabel* mapOutput_;
    QPushButton* close_;
    QPushButton* help_;
};
