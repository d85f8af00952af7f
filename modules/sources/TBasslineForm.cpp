/*
 * Lays out the bass line's editor window and turns its clicks and keys into edits of the
 * processor's pattern. The grid keeps no copy of that pattern: it paints from three bit words and
 * the step notes, and toggles the bits in place. A note cell is only reported, through onNoteCell,
 * so that the window can run the note chooser. The commands write to the processor first and call
 * PatternEdited last, which repaints the grid and reports the preset as modified; the grid's
 * onEdited leads to the same method.
 */
#include "modules/sources/TBasslineForm.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include "controls/KSDWKnob.h"
#include "controls/SpaceKey.h"
#include "controls/SysColor.h"
#include "controls/TPianoNotes.h"
#include "modules/sources/PFBassline.h"
#include "modules/sources/StepGridKeys.h"
#include "modules/sources/StepPattern.h"
#include "platform/NoteText.h"
#include "signal/SGNoise.h"

namespace {

constexpr int kBottomKey = 12;
constexpr int kKeyCount = 65;
constexpr int kLabelPixels = 10;
constexpr int kGridLeft = 66;
constexpr int kTop = TContraptionForm::kStripHeight + 2; // below the title strip
constexpr int kGridTop = kTop + 76;

QLabel* AddText(TContraptionForm& form, int x, int y, int w, const QString& text, Qt::Alignment align)
{
    QLabel* label = form.Add<QLabel>(x, y, w, 14, text);
    QFont font = label->font();
    font.setPixelSize(kLabelPixels);
    label->setFont(font);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

// The glyph of a waveform button: one cycle and a half of the wave.
QIcon WaveIcon(bool square)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(pf::ColorOf(pf::SysColor::BtnText), 1.0));
    QPainterPath path;
    if (square) {
        path.moveTo(1, 12);
        // Each x draws a vertical edge and then 4 level pixels: up at 1, down at 5, up at 9, down
        // at 13. The last stretch ends at x = 17 and is clipped by the 16-pixel pixmap.
        for (int x : {1, 5, 9, 13}) {
            const bool up = x == 1 || x == 9;
            path.lineTo(x, up ? 4 : 12);
            path.lineTo(x + 4, up ? 4 : 12);
        }
    } else {
        path.moveTo(1, 12);
        path.lineTo(7, 4);
        path.lineTo(7, 12);
        path.lineTo(13, 4);
        path.lineTo(13, 12);
    }
    p.drawPath(path);
    return QIcon(pixmap);
}

} // namespace

// ---- Grid

TBasslineGrid::TBasslineGrid(PFBassline& bassline, QWidget* parent) : QWidget(parent), bassline_(bassline)
{
    // A click gives the grid the keyboard, which the space bar and arrow keys need; the Tab key
    // passes over it.
    setFocusPolicy(Qt::ClickFocus);
    pf::KeepSpaceKey(*this);
    QFont small = font();
    small.setPixelSize(10);
    setFont(small);
}

QSize TBasslineGrid::GridSize()
{
    // Starts with the top line, then adds each row and the line below it: 1 + 9 + 9 + 9 + 18 = 46.
    // The width is 16 * 23 + 1 = 369.
    int height = 1;
    for (int h : kRowHeights)
        height += h + 1;
    return {kColumns * (kColumnWidth + 1) + 1, height};
}

QRect TBasslineGrid::CellRect(int column, int row) const
{
    // Skips the top line and the rows above, each with its own line. Row 3 therefore starts at 1 +
    // 3 * 9 = 28, and column 2 at 1 + 2 * 23 = 47.
    int top = 1;
    for (int r = 0; r < row; ++r)
        top += kRowHeights[r] + 1;
    return {1 + column * (kColumnWidth + 1), top, kColumnWidth, kRowHeights[row]};
}

bool TBasslineGrid::CellAt(QPoint p, int& column, int& row) const
{
    // The rows differ in height, so each cell is tested instead of dividing the coordinates. On a
    // miss, column and row keep the caller's values.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            if (CellRect(c, r).contains(p)) {
                column = c;
                row = r;
                return true;
            }
        }
    }
    return false;
}

void TBasslineGrid::SetCurrentCell(int column, int row)
{
    // Clamping lets the arrow keys run against an edge without wrapping. The whole grid is
    // repainted because the focus frame must also vanish from the old cell.
    column_ = std::clamp(column, 0, kColumns - 1);
    row_ = std::clamp(row, 0, 3);
    update();
}

void TBasslineGrid::Toggle(int column, int row)
{
    // This order must match the words in paintEvent and the row names in the window, or a click
    // would change another row than the one shown.
    SGIntProperty* words[3] = {&bassline_.gates, &bassline_.accents, &bassline_.ties};
    // The note row has no bits, so the space bar on a note cell changes nothing and onEdited is
    // not called.
    if (row < 0 || row > 2 || column < 0 || column >= kColumns)
        return;
    SGIntProperty& word = *words[row];
    // Bit n of a word is step n. With steps 0 and 2 set (binary 101), toggling column 2 leaves
    // 001.
    word.SetValue(static_cast<int32_t>(static_cast<uint32_t>(word.Get()) ^ (1u << column)));
    update(CellRect(column, row));
    if (onEdited)
        onEdited();
}

void TBasslineGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // This fill stays visible between the cells as the grid's lines, since the cells are painted
    // only inside their own rectangles.
    p.fillRect(rect(), pf::ColorOf(pf::SysColor::BtnShadow));
    const SGIntProperty* words[3] = {&bassline_.gates, &bassline_.accents, &bassline_.ties};
    const QColor window = pf::ColorOf(pf::SysColor::Window);
    const QColor text = pf::ColorOf(pf::SysColor::WindowText);
    for (int c = 0; c < kColumns; ++c) {
        for (int r = 0; r < 3; ++r) {
            const QRect cell = CellRect(c, r);
            p.fillRect(cell, window);
            // A set bit is drawn as a 20 by 6 block inside the 22 by 8 cell, which leaves a
            // one-pixel margin.
            if ((static_cast<uint32_t>(words[r]->Get()) >> c) & 1u)
                p.fillRect(cell.adjusted(1, 1, -1, -1), text);
        }
        const QRect cell = CellRect(c, kNoteRow);
        p.fillRect(cell, window);
        const int note = bassline_.Note(c);
        p.setPen(text);
        p.drawText(cell, Qt::AlignCenter, note == 0 ? QStringLiteral("off") : QString::fromStdString(NoteName(note)));
    }
    if (hasFocus()) {
        p.setPen(QPen(pf::ColorOf(pf::SysColor::Highlight), 1.0, Qt::DotLine));
        // drawRect covers one pixel more than the rectangle's width and height, so growing it only
        // up and left puts the frame on the lines on all four sides of the cell.
        p.drawRect(CellRect(column_, row_).adjusted(-1, -1, 0, 0));
    }
}

void TBasslineGrid::mousePressEvent(QMouseEvent* event)
{
    int column = 0, row = 0;
    if (!CellAt(event->position().toPoint(), column, row))
        return;
    SetCurrentCell(column, row);
    // A press on a note cell only makes it current; the chooser waits for the release.
    if (row < kNoteRow)
        Toggle(column, row);
}

void TBasslineGrid::mouseReleaseEvent(QMouseEvent* event)
{
    int column = 0, row = 0;
    // The cell is looked up again where the button comes up, so that position decides the step,
    // not the press.
    if (!CellAt(event->position().toPoint(), column, row) || row != kNoteRow)
        return;
    if (onNoteCell)
        onNoteCell(column, event->globalPosition().toPoint());
}

void TBasslineGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        Toggle(column_, row_);
        return;
    }
    int columnStep = 0, rowStep = 0;
    if (pf::ArrowKeyStep(event->key(), columnStep, rowStep))
        SetCurrentCell(column_ + columnStep, row_ + rowStep);
    else
        QWidget::keyPressEvent(event);
}

// ---- Window

SGNoise& TBasslineForm::RandomSource()
{
    // Seeding inside the initialiser makes the source usable by a caller that asks for it before a
    // window exists.
    static SGNoise noise = [] {
        SGNoise n;
        n.Seed(SGNoiseSeedFromClock());
        return n;
    }();
    return noise;
}

TBasslineForm::TBasslineForm(PFContraption& contraption)
    : TContraptionForm(contraption), bassline_(ProcessorAs<PFBassline>())
{
    SetClientSize(562, 152);
    RandomSource().Seed(SGNoiseSeedFromClock());

    // Waveform buttons and Mute.
    saw_ = Add<QToolButton>(8, kTop + 6, 22, 22);
    square_ = Add<QToolButton>(32, kTop + 6, 22, 22);
    saw_->setIcon(WaveIcon(false));
    square_->setIcon(WaveIcon(true));
    saw_->setToolTip(QStringLiteral("Saw"));
    square_->setToolTip(QStringLiteral("Square"));
    for (QToolButton* b : {saw_, square_}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        // The filter catches the right press that opens the parameter menu.
        b->installEventFilter(this);
    }
    saw_->setChecked(true);
    // Connected to clicked, not toggled: setChecked in ShowWaveform does not emit clicked, so
    // showing a value never writes it back.
    connect(saw_, &QToolButton::clicked, this, [this] { EditProperty(bassline_.waveform, PFBassline::kSaw); });
    connect(square_, &QToolButton::clicked, this, [this] { EditProperty(bassline_.waveform, PFBassline::kSquare); });
    BindNotifyEvent([this](int index) { ShowWaveform(index); }, "Waveform");
    mute_ = BindCheckBox(Add<QCheckBox>(8, kTop + 34, 52, 17, QStringLiteral("Mute")), "Mute");

    // The knobs.
    struct KnobPlace {
        const char* property;
        const char* label;
    } const knobs[kKnobCount] = {
        {"Volume", "Volume"},       {"CutoffFreq", "Cutoff"}, {"Resonance", "Resonance"},
        {"EnvMod", "Env mod"},      {"Accent", "Accent"},     {"Decay", "Decay"},
        {"Overdrive", "Overdrive"}, {"LFORate", "LFO Rate"},  {"LFODepth", "LFO Depth"},
    };
    for (int i = 0; i < kKnobCount; ++i) {
        // The knobs stand 56 pixels apart, from centre 88 to 536. Their labels are 56 wide as
        // well, so neighbours meet without overlapping.
        const int centre = 88 + i * 56;
        knobs_[i] = BindKnob(Add<KSDWKnob>(centre - 17, kTop + 4, 35, 35), knobs[i].property);
        AddText(*this, centre - 28, kTop + 40, 56, QString::fromLatin1(knobs[i].label), Qt::AlignHCenter);
    }
    // Index 7 is LFORate's place in the table above; reordering the table means changing it here
    // too.
    knobs_[7]->SetMin(0.1); // the LFO's slowest setting the knob offers

    // The grid, its row names and the beats over it.
    grid_ = new TBasslineGrid(bassline_, this);
    grid_->setGeometry(QRect(QPoint(kGridLeft, kGridTop), TBasslineGrid::GridSize()));
    grid_->onEdited = [this] { PatternEdited(); };
    grid_->onNoteCell = [this](int step, QPoint screen) { ChooseStepNote(step, screen); };
    const char* rows[4] = {"On/Off", "Accent", "Ties", "Notes"};
    for (int r = 0; r < 4; ++r) {
        const QRect cell = grid_->CellRect(0, r);
        // Centres a 10-pixel label on its row. The first three rows are only 9 pixels apart, hence
        // the lower height and smaller font than AddText gives.
        const int y = kGridTop + cell.top() + cell.height() / 2 - 5;
        QLabel* label = AddText(*this, 4, y, kGridLeft - 8, QString::fromLatin1(rows[r]), Qt::AlignRight);
        label->setFixedHeight(10);
        QFont font = label->font();
        font.setPixelSize(9);
        label->setFont(font);
    }
    for (int beat = 0; beat < 4; ++beat) {
        const int x = kGridLeft + grid_->CellRect(beat * 4, 0).left();
        AddText(*this, x, kGridTop - 15, 40, QStringLiteral("| %1").arg(beat + 1), Qt::AlignLeft);
    }

    // The pattern commands.
    const int right = kGridLeft + TBasslineGrid::GridSize().width() + 12;
    randomize_ = Add<QPushButton>(right, kGridTop - 4, 50, 22, QStringLiteral("Rand"));
    connect(randomize_, &QPushButton::clicked, this, [this] { Randomize(); });
    transpose_ = Add<QPushButton>(right + 56, kGridTop - 4, 50, 22, QStringLiteral("+/-"));
    transpose_->installEventFilter(this);
    AddText(*this, right, kGridTop + 26, 56, QStringLiteral("Reframe:"), Qt::AlignLeft);
    left_ = Add<QToolButton>(right + 56, kGridTop + 22, 24, 22);
    right_ = Add<QToolButton>(right + 82, kGridTop + 22, 24, 22);
    left_->setArrowType(Qt::LeftArrow);
    right_->setArrowType(Qt::RightArrow);
    connect(left_, &QToolButton::clicked, this, [this] { Reframe(true); });
    connect(right_, &QToolButton::clicked, this, [this] { Reframe(false); });

    transposeMenu_ = new QMenu(this);
    // The item text is also the data: the handler below parses it with toInt, which accepts a
    // leading plus. Text that is not a number would transpose by 0.
    for (int amount = -1; amount >= -12; --amount)
        transposeMenu_->addAction(QString::number(amount));
    transposeMenu_->addSeparator();
    for (int amount = 12; amount >= 1; --amount)
        transposeMenu_->addAction(QStringLiteral("+%1").arg(amount));
    connect(transposeMenu_, &QMenu::triggered, this, [this](QAction* item) { Transpose(item->text().toInt()); });
}

void TBasslineForm::UpdateFromContraption()
{
    grid_->update();
}

void TBasslineForm::ShowWaveform(int)
{
    // Reads the property itself and ignores the index. A value other than kSaw shows as the
    // square.
    const bool saw = bassline_.waveform.Get() == PFBassline::kSaw;
    saw_->setChecked(saw);
    square_->setChecked(!saw);
}

void TBasslineForm::PatternEdited()
{
    grid_->update();
    PresetModified();
}

void TBasslineForm::Randomize()
{
    SGNoise& random = RandomSource();
    uint32_t gates = static_cast<uint32_t>(bassline_.gates.Get());
    uint32_t ties = static_cast<uint32_t>(bassline_.ties.Get());
    uint32_t accents = static_cast<uint32_t>(bassline_.accents.Get());
    for (int step = 0; step < PFBassline::kSteps; ++step) {
        // One draw may serve twice: u2 picks both the note and the tie. A tie draw succeeds when
        // u2 is below 0.2, which is where the note comes out as 20 to 24.
        const double u1 = random.Next();
        const double u2 = random.Next();
        const double u3 = random.Next();
        bassline_.SetNote(step, static_cast<int>(24.0 * u2 + 20.0)); // 20..43
        const uint32_t bit = 1u << step;
        // A draw that succeeds sets the bit; one that fails inverts it.
        auto draw = [bit](uint32_t& word, bool success) { word = success ? (word | bit) : (word ^ bit); };
        // A clear bit ends up set either way, while a set bit survives only a successful draw: 10
        // in 15 for gates, 3 in 15 for ties, 5 in 15 for accents.
        draw(gates, 15.0 * u1 < 10.0);
        draw(ties, 15.0 * u2 < 3.0);
        draw(accents, 15.0 * u3 < 5.0);
    }
    bassline_.gates.SetValue(static_cast<int32_t>(gates));
    bassline_.ties.SetValue(static_cast<int32_t>(ties));
    bassline_.accents.SetValue(static_cast<int32_t>(accents));
    PatternEdited();
}

void TBasslineForm::Reframe(bool left)
{
    // The words and the notes must turn the same way, or gates, accents and ties would part from
    // their notes.
    for (SGIntProperty* word : {&bassline_.gates, &bassline_.accents, &bassline_.ties})
        word->SetValue(
            static_cast<int32_t>(pf::RotatedSteps(static_cast<uint32_t>(word->Get()), PFBassline::kSteps, left)));
    int notes[PFBassline::kSteps];
    // Copied first, because writing in place would overwrite notes that later steps still have to
    // read.
    for (int n = 0; n < PFBassline::kSteps; ++n)
        notes[n] = bassline_.Note(n);
    // To the left, step n takes the note of step n + 1 and the last step takes that of step 0. To
    // the right, adding kSteps - 1 steps back by one without a negative index, so step 0 takes the
    // last note.
    for (int n = 0; n < PFBassline::kSteps; ++n)
        bassline_.SetNote(n, notes[(n + (left ? 1 : PFBassline::kSteps - 1)) % PFBassline::kSteps]);
    PatternEdited();
}

void TBasslineForm::Transpose(int amount)
{
    for (int n = 0; n < PFBassline::kSteps; ++n) {
        // Each note is tested alone. At -12 a note 20 becomes 8 while a note 5 stays 5, so
        // intervals can change at the ends of the range. A note 12 lands on 0, which the grid
        // shows as "off".
        const int moved = bassline_.Note(n) + amount;
        if (moved >= 0 && moved <= 127)
            bassline_.SetNote(n, moved);
    }
    PatternEdited();
}

void TBasslineForm::ChooseStepNote(int step, QPoint screen)
{
    const int current = bassline_.Note(step);
    int note = -1;
    // The chooser runs its own event loop, in which the contraption may be deleted.
    const bool stillHere = RunNestedLoop([&] { note = ChooseNote(screen.x(), screen.y(), current, kBottomKey, kKeyCount); });
    // When the loop reports that the window is gone, no member may be touched, so this test comes
    // before the write. A note still at -1, or a result of 0, leaves the step as it was.
    if (!stillHere || note < 1)
        return;
    bassline_.SetNote(step, note);
    PatternEdited();
}

bool TBasslineForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if ((watched == saw_ || watched == square_) && mouse->button() == Qt::RightButton) {
            PopupParameterMenu(mouse->globalPosition().toPoint(), "Waveform");
            // Returning true swallows the press, so a right click never reaches the button. Left
            // presses fall through to the base class and the button works as usual.
            return true;
        }
        // Any mouse button opens the menu, at the top left corner of the button. The press is
        // consumed, so the button emits no clicked signal from the mouse and has none connected.
        if (watched == transpose_) {
            transposeMenu_->popup(transpose_->mapToGlobal(QPoint(0, 0)));
            return true;
        }
    }
    return TContraptionForm::eventFilter(watched, event);
}
