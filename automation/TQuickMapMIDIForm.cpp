/*
 * Runs a small modal dialog that ties a parameter to MIDI control by listening for the next
 * control key. Prepare gets the controller and fills the rows, showEvent arms the learn port and
 * presses the first toggle, and MidiLearn hands the key to the row whose toggle is down.
 * autoLearn_ tells the hands-free flow, which goes on to the width or closes the dialog, from
 * learning started by a click, which leaves it open. Prepare has to succeed before the dialog is
 * shown, since the rows reach their clients through controller_.
 */
#include "automation/TQuickMapMIDIForm.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "automation/MappingEdits.h"
#include "automation/MidiLearnPort.h"
#include "automation/MidiSourceRow.h"
#include "appwindows/SoundfilePreview.h"
#include "controls/HelpKey.h"
#include "controls/KSNumberEdit.h"
#include "patch/PFContraption.h"
#include "patch/PFPropertyController.h"
#include "patch/PFUiPorts.h"
#include "signal/SGPropertyTable.h"

namespace {
constexpr int kWidth = 387;
constexpr int kRangeHeight = 263;
// Less than the second row's top at y = 149, so at this height that row is cut off without being
// hidden.
constexpr int kSingleHeight = 145;
constexpr int kLearnDelayMs = 300;
} // namespace

TQuickMapMIDIForm::TQuickMapMIDIForm(std::function<bool()> midiControllersEnabled, pf::UiPostReceivers* receivers,
                                     QWidget* parent)
    : QDialog(parent),
      midiEnabled_(std::move(midiControllersEnabled)),
      learn_(std::make_unique<pf::MidiLearnPort>(receivers, [this](int key) { MidiLearn(key); }))
{
    setObjectName(QStringLiteral("QuickMapMIDIForm"));
    setWindowTitle(QStringLiteral("Quick-Map MIDI Controller"));
    // A dialog frame without a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(kWidth, kRangeHeight);
    auto* label = new QLabel(QStringLiteral("Parameter:"), this);
    label->setGeometry(8, 9, 90, 15);
    parameterName_ = new QLabel(this);
    parameterName_->setGeometry(111, 9, 185, 15);
    rows_[0] = new pf::MidiSourceRow(this);
    rows_[0]->move(7, 32);
    rows_[1] = new pf::MidiSourceRow(this);
    rows_[1]->move(7, 149);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(304, 6, 75, 25);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(304, 35, 75, 25);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // F1 opens the help on MIDI mapping, which tells of quick-mapping too (the dialog has no Help
    // button of its own), the open list of a combo box included.
    pf::AddHelpKey(*this, [] {
        if (PFHelp* help = pf::GetUiPorts().help)
            help->ShowHelpContext(kHelpTopic);
    });
    delay_ = new QTimer(this);
    delay_->setInterval(kLearnDelayMs);
    connect(delay_, &QTimer::timeout, this, &TQuickMapMIDIForm::QuickMapDelayTimer);
    ConnectRow(0);
    ConnectRow(1);
}

// Defined here because the header only forward-declares MidiLearnPort, and unique_ptr needs the
// complete type to delete it.
TQuickMapMIDIForm::~TQuickMapMIDIForm() = default;

pf::UiWindowId TQuickMapMIDIForm::WindowId() const { return learn_->WindowId(); }

PFMidiControlClient* TQuickMapMIDIForm::Client(int row) const
{
    if (!controller_)
        return nullptr;
    return row == 0 ? controller_->PrimaryClient() : controller_->SecondaryClient();
}

void TQuickMapMIDIForm::ConnectRow(int row)
{
    pf::MidiSourceRow* r = rows_[row];
    r->OnKindChanged = [this, row](int item) { ChangeSource(row, pf::SourcePart::Kind, item); };
    r->OnChannelChanged = [this, row](int channel) { ChangeSource(row, pf::SourcePart::Channel, channel); };
    r->OnNumberChanged = [this, row](double value) {
        ChangeSource(row, pf::SourcePart::Number, static_cast<int>(value));
    };
    // A click on a toggle takes over from the automatic flow, so the key learned next does not
    // close the dialog. The other row's toggle is released because MidiLearn gives the key to the
    // first row it finds down.
    r->OnLearnClicked = [this, row](bool down) {
        autoLearn_ = false;
        if (down) {
            Arm();
            rows_[1 - row]->SetLearnDown(false);
        } else {
            Disarm();
        }
        MarkDocumentModified();
    };
}

void TQuickMapMIDIForm::ChangeSource(int row, pf::SourcePart part, int value)
{
    autoLearn_ = false;
    // The second row has no client when the parameter has a single source; the edit is then
    // dropped and the document stays unmarked.
    if (PFMidiControlClient* client = Client(row)) {
        rows_[row]->WriteEdit(*client, part, value);
        MarkDocumentModified();
    }
}

bool TQuickMapMIDIForm::Prepare(PFContraption& contraption, int propertyIndex, const SGPropertyInfo& info)
{
    // A timer or flow left from an earlier parameter must not act on the new one.
    delay_->stop();
    autoLearn_ = false;
    parameterName_->setText(QString::fromStdString(contraption.Name() + "." + info.Name()));
    controller_ = pf::GetControllerLocked(contraption, propertyIndex);
    if (!controller_)
        return false;
    const bool learn = midiEnabled_ && midiEnabled_();
    rows_[0]->Fill(*controller_->PrimaryClient(), learn);
    // Done for both kinds of parameter, because the single-source branch never fills this row and
    // an old pressed state would stay.
    rows_[1]->SetLearnDown(false);
    if (PFMidiControlClient* secondary = controller_->SecondaryClient()) {
        rows_[0]->SetCaption(QStringLiteral("MIDI Control Source ( Center Value )"));
        rows_[1]->SetCaption(QStringLiteral("MIDI Control Source ( Width )"));
        rows_[1]->Fill(*secondary, learn);
        rows_[1]->show();
        setFixedSize(kWidth, kRangeHeight);
    } else {
        rows_[0]->SetCaption(QStringLiteral("MIDI Control Source"));
        // MidiLearn reads this to decide whether a second source follows; disabled, the first key
        // closes the dialog.
        rows_[1]->SetLearnEnabled(false);
        // The second box lies below the visible area.
        setFixedSize(kWidth, kSingleHeight);
    }
    return true;
}

void TQuickMapMIDIForm::Execute(PFContraption& contraption, int propertyIndex, const SGPropertyInfo& info)
{
    if (Prepare(contraption, propertyIndex, info))
        exec();
}

void TQuickMapMIDIForm::Arm()
{
    // Both rows listen through one port, so the primary client's server serves the width too; the
    // toggles alone decide which row gets the key.
    if (PFMidiControlClient* client = Client(0))
        learn_->Arm(client->Server());
}

void TQuickMapMIDIForm::Disarm() { learn_->Disarm(); }

void TQuickMapMIDIForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (controller_ && rows_[0]->LearnEnabled()) {
        Arm();
        rows_[0]->SetLearnDown(true);
        autoLearn_ = true;
    } else {
        autoLearn_ = false;
    }
}

void TQuickMapMIDIForm::hideEvent(QHideEvent* event)
{
    // Closing within the 300 ms wait would otherwise let the timer arm the port again for a hidden
    // dialog.
    delay_->stop();
    Disarm();
    // A key posted before the hiding finds no toggle down.
    rows_[0]->SetLearnDown(false);
    rows_[1]->SetLearnDown(false);
    QDialog::hideEvent(event);
}

void TQuickMapMIDIForm::MidiLearn(int key)
{
    for (int row = 0; row < 2; ++row) {
        PFMidiControlClient* client = Client(row);
        if (!client || !rows_[row]->LearnDown())
            continue;
        rows_[row]->Learn(*client, key);
        MarkDocumentModified();
        if (autoLearn_) {
            // For a range, the centre's key starts the delay and the width's key, arriving with
            // row 1, takes the else branch and closes. A single source closes at once.
            if (row == 0 && rows_[1]->LearnEnabled())
                delay_->start();
            else
                done(QDialog::Accepted);
        }
        // One key feeds one row.
        return;
    }
}

void TQuickMapMIDIForm::QuickMapDelayTimer()
{
    // An edit by hand during the wait clears autoLearn_ but leaves the timer running, so the flag
    // is checked again here.
    if (autoLearn_) {
        Arm();
        rows_[1]->SetLearnDown(true);
    }
    // A QTimer repeats by default; stopping it makes each start fire once.
    delay_->stop();
}
