/*
 * Builds the arpeggiator's window and ties its controls to the processor's properties by name,
 * mostly through the base form's binding calls. The transposition list, the pitch-set keyboard and
 * the pattern grid instead write their properties directly, and ShowTranspose and ShowNotes bring
 * the values of the first two back. The grid keeps no pattern of its own: a click or the space bar
 * calls ToggleCell, which changes a word in the processor and asks for a repaint, and painting
 * reads the words again. The words are signed properties, so bit work is done on unsigned copies.
 */
#include "modules/sources/TArpeggiatorForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/FormParts.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSPianoKeyboard.h"
#include "controls/SpaceKey.h"
#include "controls/SysColor.h"
#include "modules/sources/PFArpeggiator.h"
#include "patch/PFContraption.h"

namespace {

// The pattern grid: two rows of 32 cells, a filled cell for a set bit. A click with any button or
// the space bar on the current cell toggles it.
class PatternGrid final : public QWidget {
public:
    PatternGrid(PFArpeggiator& arpeggiator, std::function<void(int, int)> toggle)
        : arpeggiator_(arpeggiator), toggle_(std::move(toggle))
    {
        setFocusPolicy(Qt::StrongFocus);
        pf::KeepSpaceKey(*this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), pf::ColorOf(pf::SysColor::BtnShadow));
        // Step 31 is the sign bit of the property, so the words are made unsigned before they are
        // shifted.
        const uint32_t words[2] = {static_cast<uint32_t>(arpeggiator_.triggers.Get()),
                                   static_cast<uint32_t>(arpeggiator_.ties.Get())};
        for (int row = 0; row < 2; ++row) {
            for (int step = 0; step < TArpeggiatorForm::kSteps; ++step) {
                const bool set = ((words[row] >> step) & 1u) != 0;
                // Leaves a one-pixel margin round the cell, so an 11 x 16 cell is filled as 9 x 14
                // and the shadow colour shows through as grid lines.
                const QRect cell = TArpeggiatorForm::CellRect(row, step).adjusted(1, 1, -1, -1);
                painter.fillRect(cell, pf::ColorOf(set ? pf::SysColor::WindowText : pf::SysColor::Window));
            }
        }
        if (hasFocus()) {
            painter.setPen(QPen(pf::ColorOf(pf::SysColor::Highlight), 1, Qt::DotLine));
            // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
            // height, so the outline is shortened to stay within its cell.
            painter.drawRect(TArpeggiatorForm::CellRect(row_, step_).adjusted(0, 0, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        const QPoint p = event->position().toPoint();
        // Whole-number division finds the cell: a press at (25, 20) gives step 25 / 11 = 2 and row
        // 20 / 16 = 1.
        const int row = p.y() / TArpeggiatorForm::kRow;
        const int step = p.x() / TArpeggiatorForm::kCell;
        if (row < 0 || row > 1 || step < 0 || step >= TArpeggiatorForm::kSteps)
            return;
        row_ = row;
        step_ = step;
        setFocus(Qt::MouseFocusReason);
        toggle_(row, step);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        // Returns without the full repaint below, because ToggleCell repaints the changed cell
        // itself.
        case Qt::Key_Space: toggle_(row_, step_); return;
        case Qt::Key_Left: step_ = std::max(0, step_ - 1); break;
        case Qt::Key_Right: step_ = std::min(TArpeggiatorForm::kSteps - 1, step_ + 1); break;
        case Qt::Key_Up: row_ = 0; break;
        case Qt::Key_Down: row_ = 1; break;
        // Other keys go to the base class, which lets them travel on to the parent widget.
        default: QWidget::keyPressEvent(event); return;
        }
        // The whole grid is repainted, since the dotted outline must vanish from the old cell as
        // well as appear in the new one.
        update();
    }

private:
    PFArpeggiator& arpeggiator_;
    std::function<void(int, int)> toggle_;
    int row_ = 0;
    int step_ = 0;
};

QComboBox* AddComboBox(TContraptionForm& form, int x, int y, int labelWidth, int width, const char* label,
                       const QStringList& items)
{
    pf::AddLabel(form, x, y + 4, labelWidth, 14, label);
    auto* combo = form.Add<QComboBox>(x + labelWidth, y, width, 22);
    combo->setFont(pf::LabelFont(combo->font()));
    combo->addItems(items);
    return combo;
}

QStringList Numbers(int from, int to)
{
    QStringList items;
    for (int n = from; n <= to; ++n)
        items << QString::number(n);
    return items;
}

// Where things are.
constexpr int kKnobY = 22;
constexpr int kKnobColumn = 50;
constexpr int kListY = 96;
constexpr int kListRow = 24;
constexpr int kGridX = 58;
constexpr int kGridY = 206;

} // namespace

QRect TArpeggiatorForm::CellRect(int row, int step) { return {step * kCell, row * kRow, kCell, kRow}; }

TArpeggiatorForm::TArpeggiatorForm(PFContraption& contraption)
    : TContraptionForm(contraption), arpeggiator_(ProcessorAs<PFArpeggiator>())
{
    SetClientSize(445, 244);

    // The knobs, "Skip" and "Repeat" in their group.
    const char* captions[] = {"Volume", "Feedback", "Detune", "Balance", "Glide", "Skip", "Repeat"};
    Add<QGroupBox>(254, 16, 104, 72, QStringLiteral("Random"))->setFont(pf::LabelFont(font()));
    // The order of the captions fixes each knob's index, on which the header's accessors rely. The
    // first five stand in a row, and the last two sit in the "Random" group: k = 5 gives x = 264,
    // y = 32.
    for (int k = 0; k < 7; ++k) {
        const int x = k < 5 ? 8 + k * kKnobColumn : 264 + (k - 5) * kKnobColumn;
        const int y = k < 5 ? kKnobY : kKnobY + 10;
        knobs_[static_cast<std::size_t>(k)] = pf::AddKnob(*this, x, y);
        pf::AddLabel(*this, x - 10, y + 37, 55, 14, captions[k], Qt::AlignHCenter);
    }
    GlideKnob()->SetScale(ksLogarithmic);
    // A logarithmic scale cannot start at zero, so the knob needs a minimum above it.
    GlideKnob()->SetMin(0.0001);
    mute_ = Add<QCheckBox>(8, 76, 70, 17, QStringLiteral("Mute"));

    // The drop-down lists and the cycle length.
    const QStringList waveforms = {QStringLiteral("sine"), QStringLiteral("saw"), QStringLiteral("square")};
    // The items stand in the order of the numbers pf::SynthTables::Waveform takes: 0 sine, 1 saw,
    // 2 square.
    osc1_ = AddComboBox(*this, 132, kListY, 70, 84, "Osc 1:", waveforms);
    osc2_ = AddComboBox(*this, 132, kListY + kListRow, 70, 84, "Osc 2:", waveforms);
    // This list starts at 0, so an item's index equals the number it shows. The activated handler
    // and ShowTranspose both use the index as the value.
    transpose_ = AddComboBox(*this, 132, kListY + 2 * kListRow, 70, 84, "Osc 2 Trans:", Numbers(0, 24));
    direction_ = AddComboBox(*this, 132, kListY + 3 * kListRow, 70, 84, "Direction:",
                             {QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("Up/Down"),
                              QStringLiteral("Random")});
    base_ = AddComboBox(*this, 294, kListY, 76, 64, "Base Octave:", Numbers(1, 8));
    cycleTranspose_ = AddComboBox(*this, 294, kListY + kListRow, 76, 64, "Cy. Trans:", Numbers(1, 12));
    range_ = AddComboBox(*this, 294, kListY + 2 * kListRow, 76, 64, "Range:", Numbers(1, 8));
    pf::AddLabel(*this, 294, kListY + 3 * kListRow + 4, 76, 14, "Cycle Length:");
    cycleLength_ = Add<KSNumberEdit>(370, kListY + 3 * kListRow, 64, 21);
    cycleLength_->SetIntegersOnly(true);
    cycleLength_->SetIncrement(1.0);

    // The pitch set.
    pf::AddLabel(*this, 8, kListY + 4, 100, 14, "Pitch Set:");
    keyboard_ = Add<KSPianoKeyboard>(8, kListY + 20, 115, 53);
    keyboard_->SetInputMode(kbMultiple);
    keyboard_->SetBottomKey(kBottomKey);
    keyboard_->SetKeyRange(kSetKeys - 1);
    keyboard_->OnChange = [this](QWidget*) { NotesKeyboardChange(); };

    // The pattern grid with its row labels and the beats of the two bars above it.
    pf::AddLabel(*this, 4, kGridY + 1, 52, 14, "Triggers:");
    pf::AddLabel(*this, 4, kGridY + kRow + 1, 52, 14, "Ties:");
    // Eight labels, each four cells wide, count 1 to 4 twice. Beat 5 stands at x = 58 + 5 * 44 =
    // 278 and reads "| 2".
    for (int beat = 0; beat < 8; ++beat)
        pf::AddLabel(*this, kGridX + beat * 4 * kCell, kGridY - 16, 4 * kCell, 14, QStringLiteral("| %1").arg(beat % 4 + 1));
    grid_ = new PatternGrid(arpeggiator_, [this](int row, int step) { ToggleCell(row, step); });
    grid_->setParent(this);
    grid_->setGeometry(kGridX, kGridY, kSteps * kCell, 2 * kRow);

    BindKnob(VolumeKnob(), "Volume");
    BindCheckBox(mute_, "Mute");
    BindKnob(FeedbackKnob(), "OscFeedback");
    BindKnob(DetuneKnob(), "DetuneAmount");
    BindKnob(BalanceKnob(), "OscBalance");
    BindKnob(GlideKnob(), "Glide");
    BindKnob(SkipKnob(), "RandomSkip");
    BindKnob(RepeatKnob(), "RandomRepeat");
    BindNumberEdit(cycleLength_, "CycleLength");
    BindComboBox(osc1_, "Osc1Waveform");
    BindComboBox(osc2_, "Osc2Waveform");
    BindComboBox(direction_, "Direction");
    BindComboBox(base_, "BaseOctave");
    BindComboBox(cycleTranspose_, "CycleTranspose");
    BindComboBox(range_, "Range");
    BindNotifyEvent([this](int) { ShowTranspose(); }, "Osc2Transpose");
    // Qt emits activated only when the user picks an item, not on setCurrentIndex, so
    // ShowTranspose does not write the value back or touch the preset.
    connect(transpose_, &QComboBox::activated, this, [this](int item) {
        arpeggiator_.osc2Transpose.SetValue(static_cast<double>(item));
        PresetModified();
    });
    transpose_->installEventFilter(this);
    keyboard_->ClearSelection();
    BindNotifyEvent([this](int) { ShowNotes(); }, "Notes");
    BindNull("Triggers");
    BindNull("Ties");
}

void TArpeggiatorForm::ShowTranspose()
{
    const int item = static_cast<int>(arpeggiator_.osc2Transpose.Get());
    // A value with no item in the list, such as 30, selects index -1, which leaves the box blank.
    transpose_->setCurrentIndex(item >= 0 && item < transpose_->count() ? item : -1);
}

void TArpeggiatorForm::ShowNotes()
{
    const uint32_t bits = static_cast<uint32_t>(arpeggiator_.notes.Get());
    // Each of the 24 keys is set one way or the other, so keys left from an earlier set are
    // cleared.
    for (int k = 0; k < kSetKeys; ++k) {
        if ((bits >> k) & 1u)
            keyboard_->SelectKey(kBottomKey + k);
        else
            keyboard_->DeselectKey(kBottomKey + k);
    }
}

// Builds the word afresh from the selected keys: keys 12 and 16 become bits 0 and 4, which is
// 0x11. A key outside the set is passed over, as it has no bit and could make the shift invalid.
void TArpeggiatorForm::NotesKeyboardChange()
{
    uint32_t bits = 0;
    for (int i = 0; i < keyboard_->SelectedKeysCount(); ++i) {
        const int k = keyboard_->SelectedKeys(i) - kBottomKey;
        if (k >= 0 && k < kSetKeys)
            bits |= 1u << k;
    }
    arpeggiator_.notes.SetValue(static_cast<int32_t>(bits));
    // The preset stays current, but the document must not close without asking to save the edit.
    MarkDocumentModified();
}

void TArpeggiatorForm::ToggleCell(int row, int step)
{
    if (row < 0 || row > 1 || step < 0 || step >= kSteps)
        return;
    SGIntProperty& word = row == 0 ? arpeggiator_.triggers : arpeggiator_.ties;
    // Exclusive-or flips just this step's bit: 0x5 with step 2 becomes 0x1. The range test above
    // also keeps the shift below 32.
    word.SetValue(static_cast<int32_t>(static_cast<uint32_t>(word.Get()) ^ (1u << step)));
    grid_->update(CellRect(row, step));
    PresetModified();
}

// The grid reads the words from the processor as it paints, so a repaint is enough to show new
// values.
void TArpeggiatorForm::UpdateFromContraption() { grid_->update(); }

bool TArpeggiatorForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == transpose_ && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            PopupParameterMenu(mouse->globalPosition().toPoint(), "Osc2Transpose");
            // Consumes the right press so that the combo box does not also react to it. Other
            // events go on to the base form's filter.
            return true;
        }
    }
    return TContraptionForm::eventFilter(watched, event);
}
