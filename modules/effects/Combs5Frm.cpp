/*
 * Builds the window of the five combs and keeps each comb's frequency slider, text field and note
 * panel in agreement. A frequency can arrive from a property update, from typed text or from the
 * note chooser; the last two write it to the processor through SetFrequency, then refresh the
 * other controls of the row. The updating_ flag is raised while code fills in a text field, so
 * that FrequencyEditChange does not take that text for user input. The remaining sliders rely on
 * their bindings alone.
 */
#include "modules/effects/Combs5Frm.h"

#include <optional>
#include <string>

#include <QLineEdit>
#include <QMouseEvent>

#include "controls/KSDWSlider.h"
#include "controls/SysColor.h"
#include "controls/TPianoNotes.h"
#include "modules/effects/FormParts.h"
#include "modules/effects/PF5Combs.h"
#include "platform/NoteText.h"
#include "platform/NumberText.h"

namespace {

// One chooser is shared by all windows of this class. It starts out empty, which makes
// NotePanelMouseUp fall back to ChooseNote.
TCombs5Form::NoteChooser& Chooser()
{
    static TCombs5Form::NoteChooser chooser;
    return chooser;
}

// A panel releasing the mouse tells its window.
class NotePanelLabel final : public QLabel {
public:
    // Receives the button and the release position in the label's own coordinates.
    std::function<void(Qt::MouseButton, QPoint)> onMouseUp;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (onMouseUp)
            onMouseUp(event->button(), event->position().toPoint());
    }
};

// Where things are: the master gain above the headings, then a row per comb.
constexpr int kHeadingY = 44;
constexpr int kFirstRowY = 60;
// Row k starts at 60 + 26k, so the fifth starts at 164 and its 22-pixel sliders end at 186, inside
// the client height of 193.
constexpr int kCombRow = 26;
constexpr int kFrequencyX = 22;
constexpr int kFrequencyWidth = 170;
constexpr int kEditX = 196;
constexpr int kNoteX = 256;
constexpr int kReverbX = 298;
constexpr int kGainX = 414;
constexpr int kSliderWidth = 110;

} // namespace

void TCombs5Form::SetNoteChooser(NoteChooser chooser) { Chooser() = std::move(chooser); }

bool TCombs5Form::IsGrey(const QWidget& widget) { return pf::ShowsTextInGrey(widget); }

TCombs5Form::TCombs5Form(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(532, 193);
    auto slider = [this](int x, int y, int w, KSDWSliderScale scale, double min, double max) {
        return pf::AddSlider(*this, x, y, w, 22, soHorizontal, scale, min, max);
    };
    pf::AddLabel(*this, 6, 24, 70, 14, "Master Gain:");
    inputGain_ = slider(80, 20, 150, scLinear, 0.0, 1.0);
    pf::AddLabel(*this, kFrequencyX, kHeadingY, 90, 14, "Frequency:");
    pf::AddLabel(*this, kReverbX, kHeadingY, 90, 14, "Reverb time:");
    pf::AddLabel(*this, kGainX, kHeadingY, 90, 14, "Gain:");
    for (int k = 0; k < kCombs; ++k) {
        Row& row = rows_[static_cast<std::size_t>(k)];
        const int y = kFirstRowY + k * kCombRow;
        pf::AddLabel(*this, 6, y + 4, 12, 14, QString::number(k + 1), Qt::AlignRight);
        row.frequency = slider(kFrequencyX, y, kFrequencyWidth, scLogarithmic, 16.0, 2000.0);
        row.edit = Add<QLineEdit>(kEditX, y, 56, 21);
        row.edit->setFont(pf::LabelFont(row.edit->font()));
        // textChanged fires for setText as well as for typing, which is why the handler has to
        // check updating_.
        connect(row.edit, &QLineEdit::textChanged, this, [this, k] { FrequencyEditChange(k); });
        auto* panel = Add<NotePanelLabel>(kNoteX, y, 36, 21);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFont(pf::LabelFont(panel->font()));
        panel->onMouseUp = [this, k](Qt::MouseButton button, QPoint at) { NotePanelMouseUp(k, button, at); };
        row.note = panel;
        row.reverb = slider(kReverbX, y, kSliderWidth, scLinear, 0.02, 10.0);
        row.gain = slider(kGainX, y, kSliderWidth, scLinear, 0.0, 1.5);
    }

    BindSlider(inputGain_, "InputGain");
    // Captions and update groups count from 1, property names from 0: the first comb is captioned
    // 1, uses group 1 and is bound to Frequency_0. The group number given to BindSlider must match
    // the one given to SetUpdateGroupHandler. ShowCombFrequency uses the row's field and panel, so
    // both are created before it is registered.
    for (int k = 0; k < kCombs; ++k) {
        const std::string n = std::to_string(k);
        BindSlider(FrequencySlider(k), "Frequency_" + n, k + 1);
        SetUpdateGroupHandler(k + 1, [this, k] { ShowCombFrequency(k); });
    }
    for (int k = 0; k < kCombs; ++k)
        BindSlider(ReverbSlider(k), "ReverbTime_" + std::to_string(k));
    for (int k = 0; k < kCombs; ++k)
        BindSlider(GainSlider(k), "Gain_" + std::to_string(k));
}

double TCombs5Form::Frequency(int k) const
{
    return ProcessorAs<PF5Combs>().frequency[static_cast<std::size_t>(k)].Get();
}

// Does no range check of its own; FrequencyEditChange tests typed values against the slider's
// limits before calling it.
void TCombs5Form::SetFrequency(int k, double hz)
{
    ProcessorAs<PF5Combs>().frequency[static_cast<std::size_t>(k)].SetValue(hz);
    PresetModified();
}

void TCombs5Form::ShowNote(int k, int note, bool inTune)
{
    QLabel& panel = *NotePanel(k);
    panel.setText(QString::fromStdString(NoteName(note)));
    pf::ShowTextInGrey(panel, !inTune);
}

void TCombs5Form::ShowCombFrequency(int k)
{
    // Without the flag, the setText below would re-enter FrequencyEditChange and store the rounded
    // text as the new frequency, for example 261.63 in place of 261.6256.
    updating_ = true;
    const double hz = Frequency(k);
    FrequencyEdit(k)->setText(QString::fromStdString(FloatToDecimalText(hz, 2)));
    // The field may still be grey from rejected typing, and the handler that would reset it is
    // held off by updating_.
    pf::ShowTextInGrey(*FrequencyEdit(k), false);
    bool inTune = false;
    const int note = FrequencyToNoteInTune(hz, inTune);
    ShowNote(k, note, inTune);
    updating_ = false;
}

void TCombs5Form::FrequencyEditChange(int k)
{
    QLineEdit& edit = *FrequencyEdit(k);
    // An emptied field keeps the last applied frequency and the field's present colour.
    if (updating_ || edit.text().isEmpty())
        return;
    KSDWSlider& slider = *FrequencySlider(k);
    // Text that is not (yet) a number is treated as a number out of range: grey, not applied.
    const std::optional<double> typed = pf::ParseDouble(edit.text().toStdString());
    // The range test is written as a negation so that NaN, which fails every comparison, is
    // refused too. Both limits are accepted. While 440 is being typed, "4" turns grey, "44" is
    // applied as 44 Hz, and "440" then replaces it.
    if (!typed || !(*typed >= slider.Min() && *typed <= slider.Max())) {
        pf::ShowTextInGrey(edit, true);
        return;
    }
    const double hz = *typed;
    SetFrequency(k, hz);
    pf::ShowTextInGrey(edit, false);
    slider.SetValue(hz);
    bool inTune = false;
    const int note = FrequencyToNoteInTune(hz, inTune);
    ShowNote(k, note, inTune);
}

void TCombs5Form::NotePanelMouseUp(int k, Qt::MouseButton button, QPoint at)
{
    if (button != Qt::LeftButton)
        return;
    // The screen point and the current note are taken before the nested loop, while the panel is
    // certain to exist.
    const QPoint screen = NotePanel(k)->mapToGlobal(at);
    const int current = FrequencyToNote(Frequency(k));
    // Refers to the static chooser, not to a member, so it stays valid even if this window is
    // deleted during the loop.
    const NoteChooser& chooser = Chooser();
    int note = -1;
    // The chooser runs its own event loop, in which the contraption may be deleted.
    const bool stillHere = RunNestedLoop([&] {
        note = chooser ? chooser(screen, current, kBottomKey, kKeyCount)
                       : ChooseNote(screen.x(), screen.y(), current, kBottomKey, kKeyCount);
    });
    // When stillHere is false this object is gone, so the method must return without touching any
    // member.
    if (!stillHere || note < 1)
        return;
    const double hz = NoteToFrequency(note);
    // The processor gets the full-precision frequency; the field below shows only its rounded
    // text, with updating_ raised so that the rounding is not written back.
    SetFrequency(k, hz);
    updating_ = true;
    FrequencyEdit(k)->setText(QString::fromStdString(FloatToDecimalText(hz, 2)));
    pf::ShowTextInGrey(*FrequencyEdit(k), false);
    FrequencySlider(k)->SetValue(hz);
    updating_ = false;
    // The frequency was computed from this very note, so it counts as in tune without another
    // test.
    ShowNote(k, note, true);
}
