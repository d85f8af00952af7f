/*
 * Lays out the drums' editor window and edits the patterns in place, one bit word per slot. The
 * grid paints from the processor's gates and toggles them, then calls onEdited, which the window
 * routes to PatternEdited for the repaint and the preset's modified mark. File captions are
 * polled: ShowFiles rereads each slot's name and load status when the window is shown, on an
 * update from the contraption, as the file chooser's callback, and every 250 ms while the window
 * is visible.
 */
#include "modules/sources/TDrumsForm.h"

#include <QCheckBox>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "appwindows/SoundfileRow.h"
#include "controls/FileDialogs.h"
#include "controls/KSDWKnob.h"
#include "controls/SpaceKey.h"
#include "controls/SysColor.h"
#include "controls/TextFit.h"
#include "modules/sources/PFDrums.h"
#include "modules/sources/StepGridKeys.h"
#include "modules/sources/StepPattern.h"
#include "modules/sources/TSoundfileChoice.h"

namespace {

constexpr int kRows = PFDrums::kSlots;
constexpr int kColumns = PFDrums::kSteps;
constexpr int kDrumTop = TContraptionForm::kStripHeight + 2; // below the title strip
constexpr int kKnobSize = 30;
constexpr int kDrumGridTop = kDrumTop + 56;
constexpr int kDrumGridLeft = 154;
constexpr int kNameChars = 16;

QLabel* AddDrumText(TContraptionForm& form, int x, int y, int w, const QString& text, Qt::Alignment align)
{
    QLabel* label = form.Add<QLabel>(x, y, w, 12, text);
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

} // namespace

// Drops the last four characters, so "kick.wav" gives "kick". A name still longer than 16
// characters keeps its last 16 behind "...", so one of 20 loses its first four. The mark is added
// after the cut and is therefore never cut off itself.
QString DrumsFileCaption(const std::string& storedName, pf::SoundfileStatus status)
{
    if (storedName.empty())
        return QStringLiteral("[ empty ]");
    QString name = QString::fromStdString(storedName);
    name.chop(4); // the extension
    if (name.size() > kNameChars)
        name = QStringLiteral("...") + name.right(kNameChars);
    if (pf::SoundfileMarked(storedName, status))
        name += QStringLiteral(" !");
    return name;
}

// ---- Grid

TDrumsGrid::TDrumsGrid(PFDrums& drums, QWidget* parent) : QWidget(parent), drums_(drums)
{
    setFocusPolicy(Qt::ClickFocus);
    pf::KeepSpaceKey(*this);
}

// Each cell brings one line with it, and the final 1 closes the grid at the right and the bottom.
QSize TDrumsGrid::GridSize() { return {kColumns * (kColumnWidth + 1) + 1, kRows * (kRowHeight + 1) + 1}; }

QRect TDrumsGrid::CellRect(int column, int row) const
{
    return {1 + column * (kColumnWidth + 1), 1 + row * (kRowHeight + 1), kColumnWidth, kRowHeight};
}

bool TDrumsGrid::CellAt(QPoint p, int& column, int& row) const
{
    // Without this test a point left of or above the grid could divide to a negative column or row
    // and be accepted as a cell.
    if (p.x() < 1 || p.y() < 1)
        return false;
    const int c = (p.x() - 1) / (kColumnWidth + 1);
    const int r = (p.y() - 1) / (kRowHeight + 1);
    // The division also gives a cell for a point on the line after it; contains turns that point
    // away. On a miss, column and row keep the caller's values.
    if (c >= kColumns || r >= kRows || !CellRect(c, r).contains(p))
        return false;
    column = c;
    row = r;
    return true;
}

void TDrumsGrid::SetCurrentCell(int column, int row)
{
    column_ = std::clamp(column, 0, kColumns - 1);
    row_ = std::clamp(row, 0, kRows - 1);
    update();
}

void TDrumsGrid::Toggle(int column, int row)
{
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
        return;
    // Bit n of the slot's word is step n. The arithmetic is unsigned so that a step in the top bit
    // is not treated as a sign. This method does not call onEdited; the mouse and key handlers do
    // that after it.
    SGIntProperty& word = drums_.gates[static_cast<std::size_t>(row)];
    word.SetValue(static_cast<int32_t>(static_cast<uint32_t>(word.Get()) ^ (1u << column)));
    update(CellRect(column, row));
}

void TDrumsGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), pf::ColorOf(pf::SysColor::BtnShadow));
    const QColor window = pf::ColorOf(pf::SysColor::Window);
    const QColor text = pf::ColorOf(pf::SysColor::WindowText);
    for (int r = 0; r < kRows; ++r) {
        const uint32_t word = static_cast<uint32_t>(drums_.gates[static_cast<std::size_t>(r)].Get());
        for (int c = 0; c < kColumns; ++c) {
            const QRect cell = CellRect(c, r);
            p.fillRect(cell, window);
            if ((word >> c) & 1u)
                p.fillRect(cell.adjusted(1, 1, -1, -1), text);
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(pf::ColorOf(pf::SysColor::Highlight), 1.0, Qt::DotLine));
        // The frame is grown only up and left because drawRect covers one extra pixel right and
        // down, which puts it on the lines around the cell.
        p.drawRect(CellRect(column_, row_).adjusted(-1, -1, 0, 0));
    }
}

void TDrumsGrid::mousePressEvent(QMouseEvent* event)
{
    int column = 0, row = 0;
    if (CellAt(event->position().toPoint(), column, row)) {
        // Made current first, so the space bar then acts on the cell just clicked.
        SetCurrentCell(column, row);
        Toggle(column, row);
    }
    if (onEdited)
        onEdited(); // a press between the cells changes nothing but still counts as
                    // an edit
}

void TDrumsGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        Toggle(column_, row_);
        if (onEdited)
            onEdited();
        return;
    }
    int columnStep = 0, rowStep = 0;
    if (pf::ArrowKeyStep(event->key(), columnStep, rowStep))
        SetCurrentCell(column_ + columnStep, row_ + rowStep);
    else
        QWidget::keyPressEvent(event);
}

// ---- Window

TDrumsForm::TDrumsForm(PFContraption& contraption) : TContraptionForm(contraption), drums_(ProcessorAs<PFDrums>())
{
    SetClientSize(542, 164);

    // The knobs: the master volume, then one per slot, 45 pixels apart.
    AddDrumText(*this, 4, kDrumTop + 9, 44, QStringLiteral("Volume:"), Qt::AlignRight);
    master_ = BindKnob(Add<KSDWKnob>(50, kDrumTop, kKnobSize, kKnobSize), "Volume");
    master_->SetMax(1.0);
    for (int i = 0; i < kSlots; ++i) {
        const int x = 100 + i * 45;
        // Property names count slots from 0 and the labels from 1, so "Volume_0" is the knob
        // marked 1.
        volumes_[i] = BindKnob(Add<KSDWKnob>(x, kDrumTop, kKnobSize, kKnobSize), "Volume_" + std::to_string(i));
        volumes_[i]->SetMax(1.0);
        AddDrumText(*this, x, kDrumTop + kKnobSize, kKnobSize, QString::number(i + 1), Qt::AlignHCenter);
    }

    // The doubled ampersand shows as a single one; alone it would mark a keyboard shortcut. The
    // property again counts from 0.
    gate12_ = BindCheckBox(Add<QCheckBox>(336, kDrumTop, 90, 17, QStringLiteral("Gate 1 && 2")), "Gate0And1");
    mute_ = BindCheckBox(Add<QCheckBox>(336, kDrumTop + 20, 90, 17, QStringLiteral("Mute")), "Mute");
    QLabel* reframe = AddDrumText(*this, 432, kDrumTop + 3, 60, QStringLiteral("Reframe:"), Qt::AlignLeft);
    left_ = Add<QToolButton>(432, kDrumTop + 18, 24, 20);
    right_ = Add<QToolButton>(460, kDrumTop + 18, 24, 20);
    left_->setArrowType(Qt::LeftArrow);
    right_->setArrowType(Qt::RightArrow);
    left_->setToolTip(QStringLiteral("Every pattern one step earlier"));
    right_->setToolTip(QStringLiteral("Every pattern one step later"));
    connect(left_, &QToolButton::clicked, this, [this] { Reframe(true); });
    connect(right_, &QToolButton::clicked, this, [this] { Reframe(false); });
    pf::FitRowToText({gate12_, reframe});
    pf::FitRowToText({mute_});

    // The grid with the beats over it and a row per slot: its box, its file and
    // its number.
    grid_ = new TDrumsGrid(drums_, this);
    grid_->setGeometry(QRect(QPoint(kDrumGridLeft, kDrumGridTop), TDrumsGrid::GridSize()));
    grid_->onEdited = [this] { PatternEdited(); };
    for (int beat = 0; beat < 8; ++beat) {
        const int x = kDrumGridLeft + grid_->CellRect(beat * 4, 0).left();
        // Eight beats of four steps are numbered as two groups of four: the sixth, beat = 5, gives
        // 5 % 4 + 1 = 2.
        AddDrumText(*this, x, kDrumGridTop - 13, 40, QStringLiteral("| %1").arg(beat % 4 + 1), Qt::AlignLeft);
    }
    for (int i = 0; i < kSlots; ++i) {
        const int y = kDrumGridTop + grid_->CellRect(0, i).top();
        mutes_[i] = BindCheckBox(Add<QCheckBox>(4, y, 17, 17), "Mutes_" + std::to_string(i), false);
        mutes_[i]->setToolTip(QStringLiteral("Ticked: the slot plays"));
        files_[i] = Add<QPushButton>(24, y, 116, 17, QStringLiteral("[ empty ]"));
        QFont font = files_[i]->font();
        font.setPixelSize(10);
        files_[i]->setFont(font);
        files_[i]->setProperty("Tag", i);
        connect(files_[i], &QPushButton::clicked, this, [this, i] { FileButtonClick(i); });
        AddDrumText(*this, 142, y + 2, 10, QString::number(i + 1), Qt::AlignHCenter);
    }

    dialog_.Title = QStringLiteral("Select a Soundfile...");
    dialog_.Options = {ofReadOnly, ofHideReadOnly, ofPathMustExist, ofFileMustExist};

    // The interval is only set here; showEvent starts the timer and hideEvent stops it.
    watch_.setInterval(250);
    connect(&watch_, &QTimer::timeout, this, [this] { ShowFiles(); });
}

TDrumsForm::~TDrumsForm() = default;

void TDrumsForm::showEvent(QShowEvent* event)
{
    TContraptionForm::showEvent(event);
    // Fills the captions at once, which would otherwise wait for the first tick.
    ShowFiles();
    watch_.start();
}

void TDrumsForm::hideEvent(QHideEvent* event)
{
    TContraptionForm::hideEvent(event);
    // Stopped before the contraption is checked, so no tick reads the processor for a hidden
    // window.
    watch_.stop();
    if (!Contraption())
        dialog_.Close(); // the contraption is being deleted: its file dialog ends too
}

void TDrumsForm::UpdateFromContraption()
{
    ShowFiles();
    grid_->update();
}

void TDrumsForm::ShowFiles()
{
    for (int i = 0; i < kSlots; ++i) {
        const std::string name = drums_.files[static_cast<std::size_t>(i)].Get();
        const QString caption = DrumsFileCaption(name, drums_.SlotStatus(i));
        // This runs four times a second, so the button's text is set only when it differs. The
        // tooltip holds the whole stored name, which the caption may shorten.
        if (files_[i]->text() != caption)
            files_[i]->setText(caption);
        files_[i]->setToolTip(QString::fromStdString(name));
    }
}

void TDrumsForm::FileButtonClick(int slot)
{
    pf::ChooseSoundfile(*this, dialog_, drums_.files[static_cast<std::size_t>(slot)], [this] { ShowFiles(); });
}

void TDrumsForm::PatternEdited()
{
    grid_->update();
    PresetModified();
}

void TDrumsForm::Reframe(bool left)
{
    // Every slot turns by one step, muted or not, so the patterns stay aligned with each other. To
    // the left, a hit on step 5 moves to step 4.
    for (SGIntProperty& word : drums_.gates)
        word.SetValue(
            static_cast<int32_t>(pf::RotatedSteps(static_cast<uint32_t>(word.Get()), PFDrums::kSteps, left)));
    PatternEdited();
}
