/*
 * Window of a VST plug-in inside the host: it shows the plug-in's own editor if it has one, and
 * otherwise a grid of parameters with three labels and a slider. The constructor creates the
 * widgets of both faces, and the first show picks the face, since SetEditorWindow and the editor's
 * parent handle belong to a window about to appear. Grid edits go from slider to property to
 * plug-in, while outside changes come back through ParameterChanged or, with an editor, through
 * UpdateFromContraption. Parameter writes run under the signal context's mutex when there is a
 * context. CloseEditor ends it all once, guarded by closed_.
 */
#include "vst/TVSTContraptionForm.h"

#include <algorithm>

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>

#include "controls/KSDWSlider.h"
#include "patch/PFContraption.h"
#include "platform/SGMutex.h"
#include "signal/SGDynSigContext.h"
#include "vst/VSTPluginCalls.h"

namespace {

namespace op = pf::vst::op;

// The window at design: 226 x 208 with the title strip; the grid face makes it 250 x 210.
constexpr int kDesignWidth = 226;
constexpr int kDesignHeight = 208;
constexpr int kGridFaceWidth = 250;
constexpr int kGridFaceHeight = 210;
// Left position for the grid widgets while the plug-in's editor is showing; they still exist and
// are merely moved off the panel.
constexpr int kOutOfSight = -1000;
// The grid face at design: the grid at left 3, 185 wide, with columns of 55, 55 and 68; the labels
// one pixel right of it, 56 wide; the slider, 25 wide, centred under them; 5 pixels to the edge.
constexpr int kGridLeft = 3;
constexpr int kGridWidth = 185;
// These add up to 178, which leaves 7 of the grid's 185 pixels for its frame before FitGridToTexts
// has to widen anything.
constexpr int kColumnWidths[3] = {55, 55, 68};
constexpr int kLabelGap = 1;
constexpr int kLabelWidth = 56;
constexpr int kSliderWidth = 25;
// The row adds up to the face's width: 3 + 185 + 1 + 56 + 5 = 250. Change one of these and
// kGridFaceWidth has to follow.
constexpr int kRightMargin = 5;

QLabel* MakeLabel(QWidget* parent, int left, int top, const char* caption)
{
    auto* label = new QLabel(caption, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(left, top, 56, 15);
    return label;
}

// What a grid column needs beyond its text: the text margins either side, and the grid line that
// the column's width includes.
int CellMargin(const QTableWidget& grid)
{
    // The + 1 follows the padding Qt's own item drawing puts beside the focus margin. With a
    // margin of 2 and visible grid lines this gives 2 * (2 + 1) + 1 = 7 pixels.
    return 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1) + (grid.showGrid() ? 1 : 0);
}

// What a label beside the grid needs beyond its text (it centres it).
int LabelSlack(const QLabel& label) { return QFontMetrics(label.font()).averageCharWidth(); }

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Default idle timer, built on QTimer, so ticks arrive through the event loop of the thread that
// owns the form. The connection uses timer_ as its context and ends with it.
class QtIdleTimer final : public VSTIdleTimer {
public:
    QtIdleTimer()
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (tick_)
                tick_();
        });
    }
    void Start(int intervalMs, std::function<void()> tick) override
    {
        // Stored before the timer starts, so the first timeout already finds the new function.
        // Calling Start on a running timer replaces the function and restarts the interval.
        tick_ = std::move(tick);
        timer_.start(intervalMs);
    }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> tick_;
};

// Holder of the replaceable factory; a function-local static, so it exists whenever it is first
// asked for, even during static initialisation.
pf::VSTIdleTimerFactory& IdleTimerFactory()
{
    static pf::VSTIdleTimerFactory factory;
    return factory;
}

std::unique_ptr<VSTIdleTimer> MakeIdleTimer()
{
    if (const pf::VSTIdleTimerFactory& factory = IdleTimerFactory())
        return factory();
    return std::make_unique<QtIdleTimer>();
}

} // namespace

// Takes effect for forms constructed afterwards, because each form makes its timer in its
// constructor. An empty factory brings back QtIdleTimer.
void pf::SetVSTIdleTimerFactory(VSTIdleTimerFactory factory) { IdleTimerFactory() = std::move(factory); }

TVSTContraptionForm::TVSTContraptionForm(PFContraption& contraption)
    : TContraptionForm(contraption), processor_(&ProcessorAs<VSTSignalProcessor>())
{
    setWindowTitle("VST Shell");
    SetClientSize(kDesignWidth, kDesignHeight);

    panel_ = new QWidget(this);
    panel_->setGeometry(EditorArea());

    grid_ = new QTableWidget(11, 3, panel_);
    grid_->setGeometry(4, 5, 185, 179);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    // The minimum is lowered first: the header's own minimum may be larger than kGridRowHeight and
    // would keep rows from being that low.
    grid_->verticalHeader()->setMinimumSectionSize(1);
    grid_->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    for (int column = 0; column < 3; ++column)
        grid_->setColumnWidth(column, kColumnWidths[column]);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->setContextMenuPolicy(Qt::PreventContextMenu);
    grid_->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    // Mouse presses in a table reach its viewport, not the table widget itself, so the filter has
    // to sit there.
    grid_->viewport()->installEventFilter(this);
    connect(grid_, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { SelectCell(row, column); });

    // The three labels stack 15 pixels apart at 2, 17 and 32, and the slider starts at 47, right
    // below. Their left positions are provisional, as the face built at first show moves them.
    nameLabel_ = MakeLabel(panel_, 175, 2, "Name");
    valueLabel_ = MakeLabel(panel_, 175, 17, "Value");
    unitLabel_ = MakeLabel(panel_, 175, 32, "Label");

    slider_ = new KSDWSlider(panel_);
    slider_->setGeometry(190, 47, 25, 137);
    slider_->SetMax(1.0);
    slider_->SetFrequency(1.0);
    slider_->OnChange = [this](KSDWSlider*, double value) { ValueSliderChange(value); };

    idleTimer_ = MakeIdleTimer();

    // Per-parameter notifications serve the grid face. With an editor, changed parameters are sent
    // together by UpdateFromContraption instead.
    if (!processor_->HasEditor()) {
        for (int i = 0; i < ParameterCount(); ++i)
            BindNotifyEvent([this](int index) { ParameterChanged(index); }, i, 0);
    }
}

// Runs before the base classes delete the child widgets, so the plug-in closes its editor while
// panel_, the editor's parent window, still exists. After FormClosing this does nothing.
TVSTContraptionForm::~TVSTContraptionForm() { CloseEditor(); }

int TVSTContraptionForm::ParameterCount() const { return processor_ ? processor_->ParameterCount() : 0; }

QRect TVSTContraptionForm::EditorArea() const
{
    // Below the title strip and the bevel under it, inside the window's frame.
    const QRect inner = contentsRect();
    const int top = kStripHeight + 2;
    // QRect::bottom() is the last row inside, hence the + 1: an inner area from y 2 to 205 with
    // top 20 leaves 205 + 1 - 20 = 186 rows. A window too low for the strip gives height 0, not a
    // negative one.
    return QRect(inner.left(), top, inner.width(), std::max(0, inner.bottom() + 1 - top));
}

// Runs fn at once on the calling thread, so callers may capture locals by reference. Without a
// context there is no mutex to take and fn runs bare. processor_ must not be null; callers check
// it.
template <typename Fn>
void TVSTContraptionForm::UnderGraphLock(Fn&& fn)
{
    if (SGDynSigContext* context = processor_->Context()) {
        SGLock lock(context->Mutex());
        fn();
    } else {
        fn();
    }
}

// ---- Showing

void TVSTContraptionForm::showEvent(QShowEvent* event)
{
    // Showing again after a hide must not build a second time, and a form already closed must not
    // reopen the editor.
    if (!built_ && processor_ && !closed_) {
        built_ = true;
        if (processor_->HasEditor())
            BuildEditorFace();
        else
            BuildGridFace();
        processor_->SetEditorWindow(this);
    }
    TContraptionForm::showEvent(event);
}

// The plug-in answers by pointing rect at a rectangle of its own, so nothing is freed here. An
// empty size means "not known": no answer, or a width or height of zero or less. Larger sizes are
// cut to kMaxEditorSide.
QSize TVSTContraptionForm::AskEditorSize() const
{
    VSTEditorRect* rect = nullptr;
    pf::vst::Dispatch(processor_->Effect(), op::EditorGetRect, 0, 0, &rect);
    if (!rect)
        return QSize(0, 0);
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0)
        return QSize(0, 0);
    return QSize(std::min(width, kMaxEditorSide), std::min(height, kMaxEditorSide));
}

// Returns false when the size is unknown and the panel simply fills the area, which tells
// BuildEditorFace to ask again after opening.
bool TVSTContraptionForm::SizeToEditor(QSize editor)
{
    if (editor.isEmpty()) {
        panel_->setGeometry(EditorArea());
        return false;
    }
    QRect area = EditorArea();
    // The window's size minus the area's is what frame and strip take up; adding the editor gives
    // the new size. If a 226 wide window has an area of 222, a 400 wide editor asks for 226 + 400
    // - 222 = 404.
    SetClientSize(width() + editor.width() - area.width(), height() + editor.height() - area.height());
    // The window keeps to its grid: the editor sits centred in what is left over.
    area = EditorArea();
    panel_->setGeometry(area.left() + (area.width() - editor.width()) / 2,
                        area.top() + (area.height() - editor.height()) / 2, editor.width(), editor.height());
    return true;
}

void TVSTContraptionForm::BuildEditorFace()
{
    for (QWidget* w : {static_cast<QWidget*>(grid_), static_cast<QWidget*>(nameLabel_),
                       static_cast<QWidget*>(valueLabel_), static_cast<QWidget*>(unitLabel_),
                       static_cast<QWidget*>(slider_)})
        w->move(kOutOfSight, w->y());
    const bool sized = SizeToEditor(AskEditorSize());
    // The plug-in needs a real window handle as parent; the attribute gives the panel one of its
    // own instead of sharing the top-level window's.
    panel_->setAttribute(Qt::WA_NativeWindow);
    const WId parent = panel_->winId();
    pf::vst::Dispatch(processor_->Effect(), op::EditorOpen, 0, 0, reinterpret_cast<void*>(parent));
    editorOpen_ = true;
    if (!sized)
        SizeToEditor(AskEditorSize()); // many plug-ins know their size only once open
    // Started last, so no idle call reaches the plug-in before its editor is open.
    idleTimer_->Start(kIdleIntervalMs, [this] { VSTIdleTimerTimer(); });
}

void TVSTContraptionForm::BuildGridFace()
{
    grid_->move(kGridLeft, grid_->y());
    for (QLabel* label : {nameLabel_, valueLabel_, unitLabel_})
        label->move(kGridLeft + kGridWidth + kLabelGap, label->y());
    // With the design numbers, 3 + 185 + 1 + (56 - 25) / 2 puts the slider at 204.
    slider_->move(kGridLeft + kGridWidth + kLabelGap + (kLabelWidth - kSliderWidth) / 2, slider_->y());
    SetClientSize(kGridFaceWidth, kGridFaceHeight);
    panel_->setGeometry(EditorArea());

    const int count = ParameterCount();
    // A plug-in without parameters still gets one row, filled with blank items below, so there is
    // a cell to select.
    grid_->setRowCount(std::max(count, 1));
    AEffect& effect = processor_->Effect();
    for (int i = 0; i < count; ++i) {
        grid_->setItem(i, 0, new QTableWidgetItem(Text(pf::vst::AskText(effect, op::GetParameterName, i,
                                                                         pf::vst::kNameLength))));
        grid_->setItem(i, 1, new QTableWidgetItem(Text(pf::vst::AskText(effect, op::GetParameterDisplay, i,
                                                                         pf::vst::kValueTextLength))));
        grid_->setItem(i, 2, new QTableWidgetItem(Text(pf::vst::AskText(effect, op::GetParameterLabel, i,
                                                                         pf::vst::kNameLength))));
    }
    for (int i = count; i < grid_->rowCount(); ++i) {
        for (int column = 0; column < 3; ++column)
            grid_->setItem(i, column, new QTableWidgetItem());
    }
    // Has to come after the items are set, since it measures their texts.
    FitGridToTexts();
    // currentCellChanged fires on a change only; if the first cell is already current, the labels
    // and slider must be filled by hand.
    if (grid_->currentRow() == 0 && grid_->currentColumn() == 0)
        SelectCell(0, 0);
    else
        grid_->setCurrentCell(0, 0);
}

// ---- Grid face

void TVSTContraptionForm::FitValueText(const QString& text)
{
    const int cellMargin = CellMargin(*grid_);
    const int width = QFontMetrics(grid_->font()).size(0, text).width();
    if (width + cellMargin > grid_->columnWidth(1) ||
        width + LabelSlack(*valueLabel_) > valueLabel_->width())
        FitGridToTexts();
}

// Lays out grid, labels and slider from the texts. Columns start from their present width and so
// never shrink, nor does the window, which keeps the layout from jumping as values change.
// Example: columns of 55, 90 and 68 with a frame of 2 and no scroll bar need 215; the labels then
// start at 3 + 215 + 1 = 219, and the right edge is 219 + 56 + 5 = 280, so a 250 wide window grows
// to 280.
void TVSTContraptionForm::FitGridToTexts()
{
    const QFontMetrics metrics(grid_->font());
    const int cellMargin = CellMargin(*grid_);
    int widestText = 0;
    int columns = 0;
    for (int column = 0; column < 3; ++column) {
        int width = grid_->columnWidth(column);
        for (int row = 0; row < grid_->rowCount(); ++row) {
            if (const QTableWidgetItem* item = grid_->item(row, column)) {
                const int text = metrics.size(0, item->text()).width();
                widestText = std::max(widestText, text);
                width = std::max(width, text + cellMargin);
            }
        }
        if (width != grid_->columnWidth(column))
            grid_->setColumnWidth(column, width);
        columns += width;
    }
    // Room for the columns inside the frame, and for the scroll bar when the rows need one.
    const int frame = 2 * grid_->frameWidth();
    const bool scrolls = grid_->rowCount() * kGridRowHeight > grid_->height() - frame;
    const int scrollBar = scrolls ? grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_) : 0;
    const int gridWidth = std::max(kGridWidth, columns + frame + scrollBar);
    grid_->resize(gridWidth, grid_->height());

    const int labelWidth = std::max(kLabelWidth, widestText + LabelSlack(*nameLabel_));
    const int labelLeft = grid_->x() + gridWidth + kLabelGap;
    for (QLabel* label : {nameLabel_, valueLabel_, unitLabel_})
        label->setGeometry(labelLeft, label->y(), labelWidth, label->height());
    slider_->move(labelLeft + (labelWidth - kSliderWidth) / 2, slider_->y());
    const int right = labelLeft + labelWidth + kRightMargin;
    if (right > width()) {
        SetClientSize(right, height());
        // The area depends on the window's size, so the panel is refitted after the resize.
        panel_->setGeometry(EditorArea());
    }
}

void TVSTContraptionForm::SelectCell(int row, int column)
{
    // Row is -1 when the table has no current cell. selecting_ stops the nested call that
    // setCurrentCell below sets off through the signal; the outer call then fills the labels.
    if (selecting_ || row < 0)
        return;
    if (column != 0) {
        // A whole parameter is selected by its first column.
        selecting_ = true;
        grid_->setCurrentCell(row, 0);
        selecting_ = false;
    }
    auto cell = [this, row](int c) {
        QTableWidgetItem* item = grid_->item(row, c);
        return item ? item->text() : QString();
    };
    nameLabel_->setText(cell(0));
    valueLabel_->setText(cell(1));
    unitLabel_->setText(cell(2));
    if (processor_ && row < ParameterCount()) {
        slider_->setEnabled(true);
        slider_->SetValue(pf::vst::GetParameter(processor_->Effect(), row));
    } else {
        slider_->setEnabled(false); // a plug-in without parameters: nothing to set
    }
}

// Brings a change made outside the slider to the plug-in and the grid. The row's text is refreshed
// in any case, the label and slider only if that parameter is selected.
void TVSTContraptionForm::ParameterChanged(int index)
{
    if (!processor_ || closed_ || index < 0 || index >= ParameterCount())
        return;
    UnderGraphLock([&] {
        SGDoubleProperty& property = processor_->Parameter(index);
        // Testing and clearing in one step under the lock sends a change once; a value the slider
        // has already delivered is not sent again.
        if (property.TestAndClearChanged())
            pf::vst::SetParameter(processor_->Effect(), index, static_cast<float>(property.Get()));
    });
    const QString text =
        Text(pf::vst::AskText(processor_->Effect(), op::GetParameterDisplay, index, pf::vst::kValueTextLength));
    if (QTableWidgetItem* item = grid_->item(index, 1))
        item->setText(text);
    FitValueText(text);
    if (index == grid_->currentRow()) {
        valueLabel_->setText(text);
        slider_->SetValue(pf::vst::GetParameter(processor_->Effect(), index));
    }
}

void TVSTContraptionForm::ValueSliderChange(double value)
{
    const int row = grid_->currentRow();
    // Without a selected parameter the slider has no target: row is -1 before the first selection,
    // and 0 is past the end when there are no parameters.
    if (!processor_ || closed_ || row < 0 || grid_->currentColumn() != 0 || row >= ParameterCount())
        return;
    std::string text;
    UnderGraphLock([&] {
        SGDoubleProperty& property = processor_->Parameter(row);
        property.SetValue(value);
        // SetValue's change is delivered by the next call, so the flag is cleared to keep
        // ParameterChanged from sending it a second time.
        property.TestAndClearChanged();
        pf::vst::SetParameter(processor_->Effect(), row, static_cast<float>(value));
        text = pf::vst::AskText(processor_->Effect(), op::GetParameterDisplay, row, pf::vst::kValueTextLength);
    });
    // Widgets are updated after the lock is released, from the text fetched inside it, so layout
    // work does not hold up the graph.
    if (QTableWidgetItem* item = grid_->item(row, 1))
        item->setText(Text(text));
    FitValueText(Text(text));
    valueLabel_->setText(Text(text));
    PresetModified();
}

// Returning false lets the table handle other buttons and select as usual; returning true swallows
// the right press, so opening the menu does not move the selection.
bool TVSTContraptionForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton)
            return false;
        const int row = grid_->rowAt(mouse->position().toPoint().y());
        // Below the last row, or a row of no parameter: no menu.
        if (row >= 0 && row < ParameterCount())
            PopupParameterMenu(mouse->globalPosition().toPoint(), row);
        return true;
    }
    return TContraptionForm::eventFilter(watched, event);
}

// ---- Editor face

void TVSTContraptionForm::VSTIdleTimerTimer()
{
    if (processor_ && editorOpen_)
        pf::vst::Dispatch(processor_->Effect(), op::EditorIdle);
}

void TVSTContraptionForm::UpdateFromContraption()
{
    // The grid face is left out because its changes arrive through ParameterChanged.
    if (!processor_ || closed_ || !processor_->HasEditor())
        return;
    UnderGraphLock([&] { processor_->SendChangedParameters(); });
}

// ---- Closing

void TVSTContraptionForm::FormClosing() { CloseEditor(); }

void TVSTContraptionForm::CloseEditor()
{
    if (closed_)
        return;
    // Set before any other step, so a further call, such as the destructor's after FormClosing,
    // returns at once. The timer stops next, before the editor goes away.
    closed_ = true;
    idleTimer_->Stop();
    if (!processor_)
        return;
    // Another form may have registered itself since; its registration must stay.
    if (processor_->EditorWindow() == this)
        processor_->SetEditorWindow(nullptr);
    if (editorOpen_) {
        // Cleared before the call, so an idle tick arriving while the plug-in closes its editor is
        // ignored.
        editorOpen_ = false;
        pf::vst::Dispatch(processor_->Effect(), op::EditorClose);
    }
}
