/*
 * Stacks the automation rows in one scrolling column under a time ruler and keeps them on one time
 * window. The scroll bar's position and visible range are that window: ColumnOf and TimeAt convert
 * through them, and a scroll or zoom ends in Rewindow, which redraws the ruler and passes the
 * window to the rows. The rows' order in panels_, their vertical places and their controllers'
 * panel indexes must agree, so adding, removing and moving rows update them together. One
 * dragMode_ serves both mouse areas: 1 resizes and 2 moves a row, 3 sets the song position, 4 and
 * 5 drag the loop ends, 6 the whole loop.
 */
#include "automation/TAutomationForm.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "automation/PFAutomationChannelPanel.h"
#include "controls/Canvas.h"
#include "controls/KSZoomingScrollBar.h"
#include "controls/SysColor.h"
#include "patch/PFContraption.h"
#include "patch/PFDocument.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "platform/SGMutex.h"
#include "signal/SGProperty.h"
#include "signal/SGPropertyTable.h"
#include "toolbars/ToolbarButton.h"

using pf::SysColor;

namespace {

constexpr int kHeaderWidth = PFAutomationChannelPanel::kHeaderWidth;
// Limits for heights that come from a document or from a drag. The least height is also the
// starting height of the kinds that Resizable rejects.
constexpr int kMinPanelHeight = 50;
constexpr int kMaxPanelHeight = 2000;

// Converting a double that an int cannot hold is undefined in C++, and deep zooms can put a time
// far outside the ruler. Such values end at plus or minus 1e9 instead.
int Truncate(double v)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also takes
    // this branch.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int>(v);
}

// Tells which rows have a resize zone at their lower edge and start at 100 pixels instead of the
// least height. A controller without property info counts as not resizable.
bool Resizable(const PFPropertyController& c)
{
    const SGPropertyInfo* info = c.PropertyInfo();
    return info && (info->Kind() == SGKindDouble || info->Kind() == SGKindRange);
}

// The time ruler: painted by the window from its bitmap, its mouse handed to the window.
class TimeRulerBox : public QWidget {
public:
    TimeRulerBox(TAutomationForm& form, QWidget* parent) : QWidget(parent), form_(form)
    {
        // RenderTimeRuler takes the font of the ruler labels from this widget, so the size set
        // here also decides how wide the labels are.
        QFont f("Arial");
        f.setPixelSize(9);
        setFont(f);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        form_.PaintRuler(p);
    }
    void mousePressEvent(QMouseEvent* e) override { form_.RulerMouseDown(e->button(), e->position().toPoint()); }
    void mouseMoveEvent(QMouseEvent* e) override { form_.RulerMouseMove(e->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent* e) override { form_.RulerMouseUp(e->button(), e->position().toPoint()); }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        // Qt delivers the second press of a double click as this event instead of a press. Passing
        // it on as a press first sets pressArea_, which RulerDoubleClick reads to tell the loop
        // half from the song position half.
        form_.RulerMouseDown(e->button(), e->position().toPoint());
        form_.RulerDoubleClick(e->position().toPoint());
    }

private:
    TAutomationForm& form_;
};

// Over the panels, the lines of a panel drag, inverting what lies under them; the mouse passes
// through to the panels.
class FeedbackOverlay : public QWidget {
public:
    FeedbackOverlay(TAutomationForm& form, QWidget* parent) : QWidget(parent), form_(form)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The overlay must not fill its own area, because the lines invert the picture of the rows
        // beneath it.
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName("DragFeedback");
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        form_.PaintCurvesFeedback(p);
    }

private:
    TAutomationForm& form_;
};

QImage FollowGlyph()
{
    // A play marker between two arrows: the view travels with playback.
    // The bottom-left pixel's colour is the glyph's transparent colour.
    QImage glyph(12, 12, QImage::Format_RGB32);
    glyph.fill(QColor(128, 128, 0));
    QPainter p(&glyph);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(3, 2), QPoint(8, 2), QPoint(8, 5), QPoint(5, 8), QPoint(3, 5)}));
    p.drawLine(0, 10, 11, 10);
    p.drawLine(9, 8, 11, 10);
    p.drawLine(9, 12, 11, 10);
    return glyph;
}

// Draws a two-pixel sunken frame. Without the right side the frame stays open there, as the strip
// beside the rows needs where it runs into the large frame around ruler and rows.
void SunkenEdge(QPainter& p, const QRect& r, bool right)
{
    // Outer ring shadow / highlight, inner ring dark shadow / light.
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    p.setPen(pf::ColorOf(SysColor::BtnShadow));
    p.drawLine(l, t, rr, t);
    p.drawLine(l, t, l, b);
    p.setPen(pf::ColorOf(SysColor::BtnHighlight));
    p.drawLine(l, b, rr, b);
    if (right)
        p.drawLine(rr, t, rr, b);
    p.setPen(pf::ColorOf(SysColor::DkShadow3D));
    p.drawLine(l + 1, t + 1, rr - 1, t + 1);
    p.drawLine(l + 1, t + 1, l + 1, b - 1);
    p.setPen(pf::ColorOf(SysColor::Light3D));
    p.drawLine(l + 1, b - 1, rr - 1, b - 1);
    if (right)
        p.drawLine(rr - 1, t + 1, rr - 1, b - 1);
}

} // namespace

TAutomationForm::TAutomationForm(std::function<PFDocument*()> document, QWidget* parent)
    : QWidget(parent), document_(std::move(document))
{
    setObjectName("AutomationForm");
    setWindowTitle("Automation");
    QFont f("MS Sans Serif");
    f.setPixelSize(11);
    setFont(f);
    ruler_ = new TimeRulerBox(*this, this);
    ruler_->setObjectName("TimeRulerPaintBox");
    // The design size: the first time window (0..768) is for this ruler, and the scale stays when
    // the window is laid out at its real size.
    ruler_->setGeometry(19, 2, 717 - 4 - 17, kRulerHeight);
    follow_ = new TToolbarButtonKS(this);
    follow_->setObjectName("ScrollAutomationToolButton");
    follow_->SetGlyph(FollowGlyph());
    follow_->SetGroupIndex(1);
    follow_->SetAllowAllUp(true);
    follow_->setToolTip("Scroll Automation with Playback");
    follow_->setGeometry(0, 3, 16, 18);
    // The click only raises the command. The button's state can also be set from outside through
    // SetFollowDown, and EditorPressed raises the same command to switch following off.
    follow_->OnClick = [this](QWidget*) {
        if (OnFollowCommand)
            OnFollowCommand();
    };
    curves_ = new QScrollArea(this);
    curves_->setObjectName("CurvesScrollBox");
    curves_->setFrameShape(QFrame::NoFrame);
    curves_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    curves_->setWidgetResizable(false);
    QPalette pal = curves_->palette();
    pal.setColor(QPalette::Window, pf::ColorOf(SysColor::BtnShadow));
    curves_->setPalette(pal);
    curves_->viewport()->setPalette(pal);
    curves_->viewport()->setAutoFillBackground(true);
    client_ = new QWidget;
    client_->setObjectName("CurvesClient");
    client_->setMouseTracking(true);
    client_->setAutoFillBackground(true);
    client_->setPalette(pal);
    curves_->setWidget(client_);
    // The viewport can change width without the window being resized, for instance when the
    // vertical scroll bar comes or goes, so its resizes are watched in eventFilter.
    curves_->viewport()->installEventFilter(this);
    bevel_ = new QFrame(client_);
    bevel_->setObjectName("BottomBevel");
    bevel_->setFrameShape(QFrame::HLine);
    bevel_->setFrameShadow(QFrame::Sunken);
    // With no rows the bevel is parked above the visible area; PlaceBevel uses the same -10 for an
    // empty stack.
    bevel_->setGeometry(0, -10, 100, 2);
    feedback_ = new FeedbackOverlay(*this, client_);
    feedback_->hide();
    hbar_ = new KSZoomingScrollBar(this);
    hbar_->setObjectName("HScrollBar");
    hbar_->SetRange(0.0, 768.0, 0.0, 768.0);
    // ContentExtent reads the bar's position and visible range, so the first range has to be set
    // before this call.
    hbar_->SetMax(ContentExtent());
    hbar_->SetSmallChange(96.0);
    hbar_->OnScroll = [this](QWidget*, TScrollCode code, bool atEnd) { HScrollBarScroll(code, atEnd); };
    hbar_->OnZoomIn = [this](QWidget*) { ZoomIn(); };
    hbar_->OnZoomOut = [this](QWidget*) { ZoomOut(); };
    // While the bar is held, interacting_ keeps DrawRulerCursor from following playback, which
    // would otherwise pull the view away from the user's hand.
    hbar_->OnMouseDown = [this](QWidget*, pf::MouseButton, pf::ShiftState, int, int) { interacting_ = true; };
    hbar_->OnMouseUp = [this](QWidget*, pf::MouseButton, pf::ShiftState, int, int) { interacting_ = false; };
    // The pointer is read through a replaceable function; AutoScrollTick uses it to learn where
    // the mouse is when no mouse event arrives.
    Pointer = [] {
        return PointerState{QCursor::pos(), QGuiApplication::mouseButtons(), QGuiApplication::queryKeyboardModifiers()};
    };
    autoScroll_.setInterval(75);
    connect(&autoScroll_, &QTimer::timeout, this, [this] { AutoScrollTick(); });
    resize(717, 249);
}

TAutomationForm::~TAutomationForm()
{
    // The rows hold a reference to this window, so they are deleted here, while its members still
    // exist, and not later by Qt's deletion of child widgets. The remaining widgets are left to
    // Qt.
    autoScroll_.stop();
    for (auto it = panels_.rbegin(); it != panels_.rend(); ++it)
        delete *it;
    panels_.clear();
}

// ---- Geometry

void TAutomationForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    curves_->setGeometry(2, 25, std::max(0, width() - 4), std::max(0, height() - h - 28));
    hbar_->setGeometry(19, height() - h - 3, std::max(0, width() - h - 21), h);
    // Called directly as well as from eventFilter. A second run at the same width finds old and
    // new ruler widths equal and leaves the time range alone.
    CurvesScrollBoxResize();
}

void TAutomationForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), pf::ColorOf(SysColor::BtnFace));
    const int h = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    SunkenEdge(p, QRect(QPoint(17, 0), QPoint(width() - 1, height() - 2)), true);
    SunkenEdge(p, QRect(QPoint(0, 23), QPoint(18, height() - h - 2)), false);
}

bool TAutomationForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == curves_->viewport() && event->type() == QEvent::Resize)
        CurvesScrollBoxResize();
    return QWidget::eventFilter(watched, event);
}

int TAutomationForm::ClientWidthOfCurves() const
{
    return curves_->viewport()->width();
}

int TAutomationForm::Span() const
{
    // The pixels that carry the time window: the ruler without its margin at either side. It can
    // be zero or negative in a very narrow window, so users of it test for that before dividing.
    return ruler_->width() - 2 * kMargin;
}

int TAutomationForm::ColumnOf(double t) const
{
    const int span = Span();
    const double range = hbar_->VisibleRange();
    if (span <= 0 || !(range > 0.0))
        return kMargin;
    // Linear mapping of the window onto the span. With a position of 100, a visible range of 300
    // and a span of 600, time 250 falls 300 pixels right of the margin. Times outside the window
    // give columns outside the ruler, which callers test for.
    return Truncate(kMargin + span * (t - hbar_->Position()) / range);
}

double TAutomationForm::TimeAt(double x) const
{
    const int span = Span();
    if (span <= 0)
        return hbar_->Position();
    // The inverse of ColumnOf, without limits: a column left of the margin gives a time before the
    // window's start, which may be negative. Callers that store the result as a time cut it at 0
    // themselves or through Snapped.
    return (x - kMargin) / span * hbar_->VisibleRange() + hbar_->Position();
}

double TAutomationForm::Snapped(double t)
{
    // Rounds to the nearest multiple of 6 ticks, halves upward: 8 gives 6, 9 gives 12. Negative
    // times become 0, so a loop end cannot be dragged before the start.
    return std::max(0.0, std::floor(t / 6.0 + 0.5) * 6.0);
}

double TAutomationForm::ContentExtent() const
{
    // The visible end is one of the candidates, so shrinking the range to this extent never cuts
    // off what is on view. The others leave room beyond the play position and the last breakpoint.
    return std::max({kMinimumExtent, playTime_ + kExtentBeyond, latestBreakpointTime_ + kExtentBeyond,
                     hbar_->Position() + hbar_->VisibleRange()});
}

void TAutomationForm::SetMaxToExtent()
{
    const double extent = ContentExtent();
    if (extent != hbar_->Max())
        hbar_->SetMax(extent);
}

void TAutomationForm::CurvesScrollBoxResize()
{
    // The old width has to be read before the ruler gets its new geometry, since the ratio of the
    // two spans is what keeps the scale.
    const int old = ruler_->width() - 2 * kMargin;
    const int clientWidth = ClientWidthOfCurves();
    ruler_->setGeometry(19, 2, std::max(0, clientWidth - 17), kRulerHeight);
    const int now = ruler_->width() - 2 * kMargin;
    // The scale (pixels per tick) stays; a ruler without room keeps the range.
    if (old > 0 && now > 0 && old != now) {
        // A span going from 600 to 300 pixels turns a range of 768 ticks into 384, still the same
        // pixels per tick. A range that would pass the bar's maximum is cut there.
        double range = hbar_->VisibleRange() * now / old;
        if (hbar_->Position() + range > hbar_->Max())
            range = hbar_->Max() - hbar_->Position();
        if (range > 0.0)
            hbar_->SetRange(hbar_->Position(), range, hbar_->Min(), hbar_->Max());
    }
    // One fortieth of the span, which means at most 40 pixels per tick, the limit ZoomIn tests: a
    // span of 600 allows a window of 15 ticks. Below 40 pixels of span the floor of one tick
    // applies.
    hbar_->SetMinVisibleRange(std::max(1.0, now * 0.025));
    RenderTimeRuler();
    ruler_->update();
    // With no rows bevelTop_ is -10, and the lower bound keeps the client's height from going
    // negative.
    client_->resize(clientWidth, std::max(bevelTop_ + 2, 0));
    for (PFAutomationChannelPanel* panel : panels_) {
        panel->SetBounds(0, panel->y(), clientWidth, panel->height());
        panel->SetTimeWindow(hbar_->Position(), hbar_->Position() + hbar_->VisibleRange());
    }
    bevel_->setGeometry(0, bevelTop_, clientWidth, 2);
}

void TAutomationForm::Rewindow()
{
    // To be called after the bar's position or range has changed. The remembered columns belong to
    // the old window and are dropped: DrawRulerCursor finds the play marker's new column at once,
    // while the drag line stays away until the next ShowDragTime.
    RenderTimeRuler();
    markerColumn_ = INT_MAX;
    dragLineColumn_ = INT_MAX;
    DrawRulerCursor(false);
    ruler_->update();
    for (PFAutomationChannelPanel* panel : panels_)
        panel->SetTimeWindow(hbar_->Position(), hbar_->Position() + hbar_->VisibleRange());
}

// ---- Channels

PFAutomationChannelPanel* TAutomationForm::CreatePanel(PFDocument& document, PFPropertyController& controller)
{
    // Used when rows are rebuilt from stored settings, so it keeps the controller's own height
    // within the limits. AddChannel makes its panel directly and gives a starting height instead.
    PFAutomationChannelPanel* panel = PFAutomationChannelPanel::Create(*this, document, controller, client_);
    if (!panel)
        return nullptr;
    // Heights from a document are kept within what the editors can show. Preset and bool panels
    // start at the least height and have no resize zone of their own, but resizing with Shift
    // gives them any height, and the stack comes back as it was saved.
    controller.SetPanelHeight(std::clamp(controller.PanelHeight(), kMinPanelHeight, kMaxPanelHeight));
    return panel;
}

// Turns automation on for a controller that has none and adds its row at the bottom. Does nothing
// without a document or when the controller is already automated, so a controller does not get a
// second row.
void TAutomationForm::AddChannel(PFPropertyController& controller)
{
    PFDocument* doc = Doc();
    if (!doc || controller.Mode() != AutomationOff)
        return;
    // The panel comes before the mode change: a kind without an editor leaves the controller off,
    // and by the time the mode is set the new panel has given an empty record list its first
    // record.
    PFAutomationChannelPanel* panel = PFAutomationChannelPanel::Create(*this, *doc, controller, client_);
    if (!panel)
        return;
    // AppendPanel reads the height from the controller, so it must be set before that call.
    controller.SetPanelHeight(Resizable(controller) ? 100 : kMinPanelHeight);
    {
        SGLock lock(doc->GraphLock());
        controller.SetMode(AutomationPlay);
    }
    AppendPanel(panel);
}

void TAutomationForm::AppendPanel(PFAutomationChannelPanel* panel)
{
    // The new row starts where the last one ends: after rows of 50 and 100 pixels its top is 150
    // and its index 2. The client is enlarged before the row is placed, and the index is taken
    // before the row joins the list.
    const int top = panels_.empty() ? 0 : panels_.back()->y() + panels_.back()->height();
    PFPropertyController& controller = panel->Controller();
    bevelTop_ = top + controller.PanelHeight();
    client_->resize(ClientWidthOfCurves(), bevelTop_ + 2);
    panel->SetBounds(0, top, ClientWidthOfCurves(), controller.PanelHeight());
    panel->SetTimeWindow(hbar_->Position(), hbar_->Position() + hbar_->VisibleRange());
    // A row added during playback has not had the earlier ShowPlayCursor call, so it gets the
    // cursor here.
    if (playCursorShown_)
        panel->SetCursorTime(playTime_);
    controller.SetPanelIndex(static_cast<int>(panels_.size()));
    panels_.push_back(panel);
    panel->show();
    PlaceBevel();
    // Adding a row can only push the latest time later, so comparing with the new row is enough;
    // removals and edits need the full scan in UpdateScrollRange.
    latestBreakpointTime_ = std::max(latestBreakpointTime_, panel->LastBreakpointTime());
    SetMaxToExtent();
}

void TAutomationForm::PlaceBevel()
{
    // Takes the stack's end from the last row's real geometry, so the rows must be in place before
    // this is called. The client ends two pixels lower, which is the bevel's height.
    bevelTop_ = panels_.empty() ? -10 : panels_.back()->y() + panels_.back()->height();
    client_->resize(ClientWidthOfCurves(), std::max(bevelTop_ + 2, 0));
    bevel_->setGeometry(0, bevelTop_, ClientWidthOfCurves(), 2);
}

void TAutomationForm::EndDragsOn(PFAutomationChannelPanel* panel)
{
    // The editor goes without its release: its handle drag (the drag line and the auto-scroll
    // that carries the handle along) and the press that holds following back end here.
    if (dragLineShown_ && dragEditor_ && dragEditor_ == panel->Editor())
        EndDragTime();
    if (pressedPanel_ == panel)
        EditorReleased();
}

void TAutomationForm::EndPanelDrag()
{
    // A resize or move in the header strips measures the stack as it was when it began; once a
    // panel goes, the header that holds the drag may be gone and the rows no longer match.
    if (dragMode_ != 1 && dragMode_ != 2)
        return;
    EraseFeedback();
    dragMode_ = 0;
    draggedIndex_ = -1;
}

// Takes one row out and closes the gap, but leaves the bevel and the scroll range to the caller,
// so several rows can go before those are worked out once.
void TAutomationForm::DeletePanelAt(int index)
{
    PFAutomationChannelPanel* panel = panels_[static_cast<std::size_t>(index)];
    // This must run while the row is still alive and listed: EndDragTime leads to
    // UpdateScrollRange, which asks each row in panels_ for its last breakpoint.
    EndDragsOn(panel);
    EndPanelDrag();
    const int height = panel->height();
    panels_.erase(panels_.begin() + index);
    delete panel;
    // Rows below move up by the height of the deleted one and take the next lower index. Deleting
    // a 100-pixel row at index 1 brings the row at 150 to 50 and its index from 2 to 1.
    for (std::size_t i = static_cast<std::size_t>(index); i < panels_.size(); ++i) {
        panels_[i]->move(0, panels_[i]->y() - height);
        panels_[i]->Controller().SetPanelIndex(static_cast<int>(i));
    }
}

void TAutomationForm::RemoveChannel(PFPropertyController& controller)
{
    PFDocument* doc = Doc();
    if (!doc || controller.Mode() == AutomationOff)
        return;
    {
        // The lock covers only the change to the controller and is released before any widget work
        // begins.
        SGLock lock(doc->GraphLock());
        controller.ClearAutomation();
    }
    for (int i = 0; i < static_cast<int>(panels_.size()); ++i) {
        if (&panels_[static_cast<std::size_t>(i)]->Controller() == &controller) {
            DeletePanelAt(i);
            break;
        }
    }
    PlaceBevel();
    UpdateScrollRange();
}

void TAutomationForm::RemoveContraptionChannels(PFContraption& contraption)
{
    const std::size_t before = panels_.size();
    // Walks from the end, since each deletion shifts the later rows down by one index and a
    // forward walk would skip the row after a deleted one. The controllers' automation itself is
    // not cleared here.
    for (int i = static_cast<int>(panels_.size()) - 1; i >= 0; --i) {
        if (panels_[static_cast<std::size_t>(i)]->Contraption() == &contraption)
            DeletePanelAt(i);
    }
    if (panels_.size() != before) {
        PlaceBevel();
        CurvesScrollBoxResize();
        UpdateScrollRange();
    }
}

void TAutomationForm::RemoveAllChannels()
{
    // All drags end before the first deletion, because ending one asks every listed row for its
    // last breakpoint. The controllers keep their modes and records; only the rows go.
    for (PFAutomationChannelPanel* panel : panels_)
        EndDragsOn(panel);
    EndPanelDrag();
    setUpdatesEnabled(false);
    for (auto it = panels_.rbegin(); it != panels_.rend(); ++it)
        delete *it;
    panels_.clear();
    PlaceBevel();
    latestBreakpointTime_ = 0.0;
    setUpdatesEnabled(true);
}

void TAutomationForm::RebuildChannels()
{
    RemoveAllChannels();
    PFDocument* doc = Doc();
    if (!doc)
        return;
    setUpdatesEnabled(false);
    // The automated controllers in creation order, each contraption's preset controller first.
    std::vector<PFPropertyController*> automated;
    {
        // The lock is held only while the controllers are collected. Panels are made after it is
        // released, because a new panel takes the graph lock itself to give an empty list its
        // first record.
        SGLock lock(doc->GraphLock());
        for (int c = 0; c < doc->ContraptionCount(); ++c) {
            PFContraption* contraption = doc->GetContraption(c);
            if (!contraption)
                continue;
            PFPropertyControllerTable& table = contraption->Controllers();
            if (PFPropertyController* preset = table.GetPresetController(); preset && preset->Mode() != AutomationOff)
                automated.push_back(preset);
            for (int p = 0; p < contraption->Properties().Count(); ++p) {
                PFPropertyController* controller = table.GetController(p);
                if (controller && controller->Mode() != AutomationOff)
                    automated.push_back(controller);
            }
        }
    }
    // Each at its stored place; a place taken, negative or beyond the number of channels (only
    // from a damaged document) sends the panel to the end.
    const int count = static_cast<int>(automated.size());
    // With four channels whose stored places are 2, 0, 0 and 7, the first two get slots 2 and 0,
    // and the others are appended as slots 3 and 4. Slot 1 stays empty and is passed over below.
    // AppendPanel then numbers the rows 0 to 3 without gaps.
    std::vector<PFAutomationChannelPanel*> slotList;
    for (PFPropertyController* controller : automated) {
        PFAutomationChannelPanel* panel = CreatePanel(*doc, *controller);
        if (!panel)
            continue;
        const int index = controller->PanelIndex();
        if (index >= 0 && index < count) {
            if (static_cast<int>(slotList.size()) <= index)
                slotList.resize(static_cast<std::size_t>(index) + 1, nullptr);
            if (!slotList[static_cast<std::size_t>(index)]) {
                slotList[static_cast<std::size_t>(index)] = panel;
                continue;
            }
        }
        slotList.push_back(panel);
    }
    for (PFAutomationChannelPanel* panel : slotList)
        if (panel)
            AppendPanel(panel);
    UpdateScrollRange();
    setUpdatesEnabled(true);
}

void TAutomationForm::UpdateScrollRange()
{
    // Starts from zero and asks every row, so the scroll range can also shrink after a breakpoint
    // or a row has gone.
    latestBreakpointTime_ = 0.0;
    for (PFAutomationChannelPanel* panel : panels_)
        latestBreakpointTime_ = std::max(latestBreakpointTime_, panel->LastBreakpointTime());
    SetMaxToExtent();
}

// ---- Play cursor

void TAutomationForm::SetPlayPosition(double ticks, bool follow)
{
    // An unchanged time returns before previousPlayTime_ is overwritten, so the difference of the
    // two is always the last real step, which FollowPosition uses as playback's speed.
    if (ticks == playTime_)
        return;
    previousPlayTime_ = playTime_;
    playTime_ = ticks;
    const bool scrolled = DrawRulerCursor(follow);
    const double start = hbar_->Position(), end = start + hbar_->VisibleRange();
    if (scrolled) {
        // If following moved the view, the rows need the new window along with the cursor; both go
        // in one call. Otherwise only the cursor moves, and only while it is shown.
        for (PFAutomationChannelPanel* panel : panels_)
            panel->SetTimeWindowAndCursor(start, end, ticks);
    } else if (playCursorShown_) {
        for (PFAutomationChannelPanel* panel : panels_)
            panel->SetCursorTime(ticks);
    }
    SetMaxToExtent();
}

void TAutomationForm::ShowPlayCursor()
{
    playCursorShown_ = true;
    for (PFAutomationChannelPanel* panel : panels_)
        panel->SetCursorTime(playTime_);
}

void TAutomationForm::HidePlayCursor()
{
    // The flag concerns the cursor lines in the rows. The marker in the ruler is drawn without
    // regard to it.
    playCursorShown_ = false;
    for (PFAutomationChannelPanel* panel : panels_)
        panel->HideCursor();
}

void TAutomationForm::SetFollowDown(bool down)
{
    follow_->SetDown(down);
}

void TAutomationForm::EditorPressed(PFAutomationChannelPanel* panel)
{
    // Pressing in an editor switches following off through the command, since a view that moves
    // with playback would slide away under the handle. The pressed row is remembered so that
    // EndDragsOn can end the press if the row is deleted before the release.
    if (follow_->Down() && OnFollowCommand)
        OnFollowCommand();
    interacting_ = true;
    pressedPanel_ = panel;
}

void TAutomationForm::EditorReleased()
{
    interacting_ = false;
    pressedPanel_ = nullptr;
}

// ---- Scroll bar

void TAutomationForm::HScrollBarScroll(int code, bool atEnd)
{
    // Stepping right at the end extends the range rather than stopping: position 0, range 768,
    // maximum 768 and a step of 96 become position 96 and maximum 864. Any other scroll trims the
    // maximum back to what the content and the view need.
    if (code == scLineDown && atEnd) {
        const double step = hbar_->SmallChange();
        hbar_->SetRange(hbar_->Position() + step, hbar_->VisibleRange(), 0.0, hbar_->Max() + step);
    } else {
        SetMaxToExtent();
    }
    Rewindow();
}

void TAutomationForm::SetWindow(double start, double range)
{
    const double extent = ContentExtent();
    // A window passing the end is moved left rather than shortened: with an extent of 1000, a
    // start of 700 and a range of 500, the start becomes 500.
    if (start + range > extent)
        start = std::max(0.0, extent - range);
    if (start == hbar_->Position() && range == hbar_->VisibleRange())
        return;
    hbar_->SetRange(start, range, hbar_->Min(), hbar_->Max());
    Rewindow();
}

void TAutomationForm::ZoomIn()
{
    const double v = hbar_->VisibleRange();
    // No further zoom from 40 pixels per tick on, the same scale from which CurvesScrollBoxResize
    // derives the smallest visible range.
    if (Span() / v >= 40.0)
        return;
    SetWindow(std::max(0.0, hbar_->Position() - v / 4.0), v / 2.0);
}

void TAutomationForm::ZoomOut()
{
    const double v = hbar_->VisibleRange();
    // Doubles the range around the middle of the view: start 400 and range 200 become start 300
    // and range 400, with 500 in the centre both times. Near time 0 the start stops at 0 and the
    // view grows to the right only.
    SetWindow(std::max(0.0, hbar_->Position() - v / 2.0), std::min(2.0 * v, hbar_->Max()));
}

// ---- Ruler

int TAutomationForm::MajorDivisionFor(int span, double visibleRange)
{
    // Picks the ticks between labels so that a label gets about 60 pixels, counting in units of 6
    // ticks. A span of 600 showing 768 ticks has 10 cells of 76.8 ticks, or 13 units; the next
    // power of two is 16, giving 96 ticks.
    const int cells = std::max(1, span / 60);
    const double per = visibleRange / cells;
    double t = std::ceil(per / 6.0);
    // Besides ranges that are too small, this catches NaN, for which the comparison is false.
    if (!(t >= 1.0))
        t = 1.0;
    // Above 16 units the step grows in multiples of 32 instead of doubling: 1536 ticks over 600
    // pixels need 26 units, which become 32, or 192 ticks. The cap keeps six times the result
    // within an int.
    if (t > 16.0) {
        t = std::ceil(t / 32.0) * 32.0;
        if (t > 1e7)
            t = 1e7;
    } else {
        double p = 1.0;
        while (p < t)
            p *= 2.0;
        t = p;
    }
    return static_cast<int>(6.0 * t);
}

QString TAutomationForm::RulerLabel(double ticks, int major)
{
    // A beat has 24 ticks and a bar 4 beats, both counted from 1. Divisions of 24 ticks or more
    // fall on whole beats, so bar and beat are enough for them.
    const long long c = static_cast<long long>(ticks);
    const long long beat = c / 24;
    const long long bar = beat / 4 + 1, inBar = beat % 4 + 1;
    const QString dot = QString(QChar(0x00B7));
    if (major >= 24)
        return QString::number(bar) + dot + QString::number(inBar);
    // Turns the ticks within the beat into sixteenths of a beat, 0 to 15. With a division of 12,
    // tick 150 is beat 6 counted from zero with 6 ticks over, which reads as bar 2, beat 3 and
    // "04".
    const long long sub = (c % 24) * 2 / 3;
    return QString::number(bar) + dot + QString::number(inBar) + "." + (sub < 10 ? "0" : "") + QString::number(sub);
}

void TAutomationForm::RenderTimeRuler()
{
    // An image needs at least one pixel of width, even when the ruler has no room. The bitmap is
    // made anew only when its size changes.
    const int w = std::max(1, ruler_->width()), h = kRulerHeight;
    if (rulerBitmap_.size() != QSize(w, h))
        rulerBitmap_ = QImage(w, h, QImage::Format_RGB32);
    pf::Canvas c(&rulerBitmap_);
    c.SetFont(ruler_->font());
    c.SetFontColor(SysColor::WindowText);
    c.SetPenClear();
    c.SetBrushColor(SysColor::BtnFace);
    c.FillRect({0, 0, w, h});
    c.SetBrushColor(SysColor::Window);
    c.FillRect({kMargin, h - 17, w - kMargin, h - 5});
    PFDocument* doc = Doc();
    const bool looping = doc && doc->IsLooping();
    const int s = ColumnOf(loopStart_), e = ColumnOf(loopEnd_);
    if (looping) {
        c.SetBrushColor(SysColor::BtnShadow);
        c.FillRect({loopStart_ < 0 ? 0 : s, 1, std::min(e, w), 6});
    }
    const int span = Span();
    major_ = MajorDivisionFor(span, hbar_->VisibleRange());
    if (span > 0) {
        const double minor = major_ / 2.0;
        // Starts at the division at or before the window's left edge. Each pass draws one labelled
        // division and one shorter mark halfway to the next, so the time advances twice by half a
        // division.
        double t = std::floor(hbar_->Position() / major_) * major_;
        c.SetPenColor(SysColor::BtnShadow);
        c.SetBrushClear(true);
        for (int guard = 0; guard < 100000 && ColumnOf(t) < w - kMargin; ++guard) {
            const int x = ColumnOf(t);
            c.MoveTo(x, h - 2);
            c.LineTo(x, h - 5);
            const QString label = RulerLabel(t, major_);
            const int tw = c.TextWidth(label);
            const int left = x - tw / 2;
            // A label that would touch either margin is left out; its tick mark is still drawn.
            if (left > kMargin && left + tw < w - kMargin)
                c.TextOut(left, 6 - c.TextHeight(label) / 2 + 2, label);
            t += minor;
            const int xm = ColumnOf(t);
            c.MoveTo(xm, 12);
            c.LineTo(xm, 10);
            t += minor;
        }
        c.SetBrushClear(false);
    }
    if (looping) {
        QPainter p(&rulerBitmap_);
        const QColor face = pf::ColorOf(SysColor::BtnFace), dark = pf::ColorOf(SysColor::DkShadow3D),
                     light = pf::ColorOf(SysColor::BtnHighlight);
        // The start handle extends 8 pixels right of its column and the end handle 8 pixels left
        // of its own. RulerMouseDown tests the same widths, so shape and hit zone must be changed
        // together.
        if (s + 7 >= 0 && s <= w) {
            p.setPen(dark);
            p.setBrush(face);
            p.drawPolygon(QPolygon({{s, 9}, {s, 1}, {s + 8, 1}, {s + 8, 5}, {s + 5, 5}, {s + 1, 9}}));
            p.setPen(light);
            p.drawPolyline(QPolygon({{s + 1, 7}, {s + 1, 2}, {s + 7, 2}}));
        }
        if (e + 7 > 0 && e <= w) {
            p.setPen(dark);
            p.setBrush(face);
            p.drawPolygon(QPolygon({{e, 9}, {e, 1}, {e - 8, 1}, {e - 8, 5}, {e - 5, 5}, {e - 1, 9}}));
            p.setPen(light);
            p.drawPolyline(QPolygon({{e - 7, 3}, {e - 7, 2}, {e - 1, 2}}));
            p.drawLine(e - 2, 7, e - 5, 4);
        }
    }
    // The bar's steps follow the drawn divisions: an arrow moves by one label, and a page keeps
    // one division of the old view visible. Auto-scrolling uses the same small step.
    hbar_->SetSmallChange(major_);
    hbar_->SetLargeChange(std::max(0.0, hbar_->VisibleRange() - major_));
}

double TAutomationForm::FollowPosition(double position, double visibleRange, int span, int rulerWidth,
                                       double playTime, double previousPlayTime)
{
    if (span <= 0 || !(visibleRange > 0.0))
        return position;
    // The marker's column if the view stayed where it is. At the ruler's middle nothing needs to
    // move.
    const int x = Truncate(kMargin + span * (playTime - position) / visibleRange);
    if (x == rulerWidth / 2)
        return position;
    const double pixel = visibleRange / span;
    // The offset from the middle in ticks is closed gradually: the view moves by playback's own
    // step plus 30 percent of the rest. At one tick per pixel, 100 ticks off and a step of 2, the
    // ease is 29.4 and the view moves 31.4. Once the ease is a pixel or less, the whole offset is
    // taken at once.
    double off = pixel * (x - rulerWidth / 2);
    const double moved = playTime - previousPlayTime;
    const double ease = (off - moved) * 0.3;
    if (std::fabs(ease) > pixel)
        off = moved + ease;
    return std::max(0.0, position + off);
}

bool TAutomationForm::DrawRulerCursor(bool follow)
{
    bool scrolled = false;
    // Returns whether the view moved, so that SetPlayPosition knows the rows need the new window.
    // Near time 0 the wanted position stays 0, so the marker travels toward the middle before the
    // view starts to move.
    if (follow && !interacting_) {
        const double next = FollowPosition(hbar_->Position(), hbar_->VisibleRange(), Span(), ruler_->width(),
                                           playTime_, previousPlayTime_);
        if (next != hbar_->Position()) {
            hbar_->SetPosition(next);
            RenderTimeRuler();
            dragLineColumn_ = INT_MAX;
            scrolled = true;
        }
    }
    const int x = ColumnOf(playTime_);
    // INT_MAX stands for a marker outside the margins, which PaintRuler leaves out. Comparing
    // columns instead of times avoids a repaint while playback stays within one pixel.
    const int column = (x < kMargin || x >= ruler_->width() - kMargin) ? INT_MAX : x;
    if (column != markerColumn_ || scrolled) {
        markerColumn_ = column;
        ruler_->update();
    }
    return scrolled;
}

void TAutomationForm::PaintRuler(QPainter& p)
{
    if (rulerBitmap_.isNull())
        RenderTimeRuler();
    // The drag line and the play marker are painted over the stored picture, so moving them takes
    // a repaint but no new rendering of labels and loop.
    p.drawImage(0, 0, rulerBitmap_);
    const int h = kRulerHeight;
    if (dragLineShown_ && dragLineColumn_ != INT_MAX) {
        p.setPen(pf::ColorOf(SysColor::BtnText));
        p.drawLine(dragLineColumn_, h - 17, dragLineColumn_, h - 6);
    }
    if (markerColumn_ != INT_MAX) {
        const int x = markerColumn_;
        p.setPen(pf::ColorOf(SysColor::DkShadow3D));
        p.setBrush(pf::ColorOf(SysColor::BtnFace));
        p.drawPolygon(QPolygon({{x, h - 1}, {x - 4, h - 5}, {x - 4, h - 8}, {x + 4, h - 8}, {x + 4, h - 5}}));
        p.setPen(pf::ColorOf(SysColor::BtnHighlight));
        p.drawPolyline(QPolygon({{x - 1, h - 3}, {x - 3, h - 5}, {x - 3, h - 7}, {x + 3, h - 7}}));
    }
}

void TAutomationForm::RefreshLoopRange()
{
    // The window keeps its own copy of the loop range for drawing and hit tests. It is fetched
    // from the document here; drags in the ruler write it the other way.
    if (PFDocument* doc = Doc())
        doc->GetLoopRange(loopStart_, loopEnd_);
    RenderTimeRuler();
    ruler_->update();
}

void TAutomationForm::RulerMouseDown(Qt::MouseButton button, QPoint at)
{
    if (button != Qt::LeftButton)
        return;
    rulerPointer_ = at;
    PFDocument* doc = Doc();
    // The lower half sets the song position, starting with the press itself; the upper half
    // handles the loop. pressArea_ remembers which one was hit after the drag has ended, for the
    // double click.
    if (at.y() >= kRulerHeight / 2) {
        pressArea_ = 1;
        dragMode_ = 3;
        interacting_ = true;
        RulerDrag(at);
        return;
    }
    pressArea_ = 2;
    if (!doc || !doc->IsLooping())
        return;
    const int x = at.x(), s = ColumnOf(loopStart_), e = ColumnOf(loopEnd_);
    // The start handle is tested first, which decides overlaps on a short loop. With both ends at
    // column 200, columns 200 to 208 take the start and 192 to 199 the end.
    if (s <= x && x <= s + 8) {
        dragMode_ = 4;
    } else if (e - 8 <= x && x <= e) {
        dragMode_ = 5;
    } else if (s + 8 < x && x < e - 8) {
        dragMode_ = 6;
        // The distance from the pointer to the loop's start, kept through the drag so that the
        // loop does not jump to the pointer.
        grabOffset_ = loopStart_ - TimeAt(x);
    } else {
        // A press outside the loop begins a new one of zero length at the snapped time and drags
        // its end. Dragging to the left swaps the ends in RulerDrag, so either direction works.
        const double t = Snapped(TimeAt(x));
        loopStart_ = loopEnd_ = t;
        doc->SetLoopRange(t, t);
        RenderTimeRuler();
        ruler_->update();
        dragMode_ = 5;
    }
    pressArea_ = 3;
    interacting_ = true;
}

void TAutomationForm::RulerMouseMove(QPoint at)
{
    rulerPointer_ = at;
    if (dragMode_ >= 3 && dragMode_ <= 6)
        RulerDrag(at);
}

void TAutomationForm::RulerDrag(QPoint at)
{
    PFDocument* doc = Doc();
    if (!doc)
        return;
    const int x = at.x();
    if (dragMode_ == 3) {
        // The column is held between the margins, so the song position stays within the visible
        // window. UpdateAutoScroll below still gets the real column and can start scrolling.
        const int clamped = std::clamp(x, kMargin, std::max(kMargin, ruler_->width() - kMargin - 1));
        const double t = std::max(0.0, TimeAt(clamped));
        doc->SetSongPosition(t);
        SetPlayPosition(t, false);
        if (OnSongPositionChanged)
            OnSongPositionChanged();
    } else {
        if (dragMode_ == 4) {
            loopStart_ = Snapped(TimeAt(x));
            // An end dragged past the other swaps roles with it, so the start never exceeds the
            // end. With a loop from 96 to 192, dragging the start to 240 gives 192 to 240 and goes
            // on as a drag of the end.
            if (loopStart_ > loopEnd_) {
                std::swap(loopStart_, loopEnd_);
                dragMode_ = 5;
            }
        } else if (dragMode_ == 5) {
            loopEnd_ = Snapped(TimeAt(x));
            if (loopEnd_ < loopStart_) {
                std::swap(loopStart_, loopEnd_);
                dragMode_ = 4;
            }
        } else if (dragMode_ == 6) {
            // Only the start is snapped and the end follows at the old length, so a loop of odd
            // length keeps it, also when the start is stopped at 0.
            const double length = loopEnd_ - loopStart_;
            loopStart_ = Snapped(TimeAt(x) + grabOffset_);
            loopEnd_ = loopStart_ + length;
        }
        doc->SetLoopRange(loopStart_, loopEnd_);
        RenderTimeRuler();
        DrawRulerCursor(false);
        ruler_->update();
    }
    UpdateAutoScroll(x);
}

void TAutomationForm::UpdateAutoScroll(int x)
{
    // Runs while the pointer is within two margins of an edge or beyond it. On the left there must
    // also be something to scroll back to; on the right the range can grow.
    const bool run = (x < 2 * kMargin && hbar_->Position() != 0.0) || x > ruler_->width() - 2 * kMargin;
    if (run && !autoScroll_.isActive())
        autoScroll_.start();
    else if (!run)
        autoScroll_.stop();
}

void TAutomationForm::RulerMouseUp(Qt::MouseButton button, QPoint)
{
    if ((dragMode_ == 3 && button == Qt::LeftButton) || (dragMode_ >= 4 && dragMode_ <= 6)) {
        autoScroll_.stop();
        dragMode_ = 0;
        interacting_ = false;
    }
}

void TAutomationForm::RulerDoubleClick(QPoint)
{
    PFDocument* doc = Doc();
    // Only double clicks in the upper half count. pressArea_ comes from the press that
    // TimeRulerBox passes on just before this call.
    if (!doc || (pressArea_ != 2 && pressArea_ != 3))
        return;
    if (doc->IsLooping())
        doc->DisableLoop();
    else
        doc->EnableLoop();
    RefreshLoopRange();
    if (OnLoopSwitched)
        OnLoopSwitched();
}

void TAutomationForm::AutoScrollTick()
{
    const bool rulerDrag = dragMode_ >= 3 && dragMode_ <= 6;
    if (!rulerDrag && !dragLineShown_) {
        autoScroll_.stop();
        return;
    }
    const PointerState pointer = Pointer ? Pointer() : PointerState{QCursor::pos(), {}, {}};
    // A ruler drag has its last pointer position stored by the mouse events. For a handle drag the
    // events go to the editor, so the pointer is asked for and mapped to the ruler.
    const int x = rulerDrag ? rulerPointer_.x() : ruler_->mapFromGlobal(pointer.global).x();
    double p = hbar_->Position();
    if (x < 2 * kMargin && p != 0.0)
        p -= hbar_->SmallChange();
    else if (x > ruler_->width() - 2 * kMargin)
        p += hbar_->SmallChange();
    else
        autoScroll_.stop();
    p = std::max(0.0, p);
    if (p == hbar_->Position())
        return;
    // The maximum is raised before the position is set, so a drag can carry on past the present
    // end of the content.
    if (p + hbar_->VisibleRange() > hbar_->Max())
        hbar_->SetMax(p + hbar_->VisibleRange());
    hbar_->SetPosition(p);
    // A ruler drag is applied first, at the new position, and then everything is redrawn. For a
    // handle the rows need their new window first, because the editor reads the sent move in its
    // scrolled view.
    if (rulerDrag)
        RulerDrag(rulerPointer_);
    Rewindow();
    if (!rulerDrag)
        SendDragMove(pointer);
}

void TAutomationForm::SendDragMove(const PointerState& pointer)
{
    // The dragged handle moves only with the pointer: a move where the pointer is, in the
    // scrolled view, carries it along.
    QWidget* editor = dragEditor_;
    if (!editor)
        return;
    const QPointF global(pointer.global);
    QMouseEvent move(QEvent::MouseMove, editor->mapFromGlobal(global), global, Qt::NoButton, pointer.buttons,
                     pointer.modifiers & (Qt::ShiftModifier | Qt::ControlModifier));
    QCoreApplication::sendEvent(editor, &move);
}

void TAutomationForm::ShowDragTime(double ticks, QWidget* editor)
{
    // A call without an editor keeps the one already known, so SendDragMove still has its
    // receiver.
    if (editor)
        dragEditor_ = editor;
    dragLineTime_ = ticks;
    dragLineShown_ = true;
    const int e = ColumnOf(ticks);
    const int span = Span();
    const int column = (kMargin < e && e < span + kMargin) ? e : INT_MAX;
    if (column != dragLineColumn_) {
        dragLineColumn_ = column;
        ruler_->update();
    }
    // This only starts the timer. AutoScrollTick looks at the pointer itself and stops the timer
    // once that is away from the edges.
    if ((e < 2 * kMargin && hbar_->Position() != 0.0) || e > ruler_->width() - 2 * kMargin)
        if (!autoScroll_.isActive())
            autoScroll_.start();
}

void TAutomationForm::EndDragTime()
{
    if (!dragLineShown_)
        return;
    dragLineShown_ = false;
    dragLineColumn_ = INT_MAX;
    dragEditor_ = nullptr;
    ruler_->update();
    autoScroll_.stop();
    // The drag may have moved the last breakpoint in either direction, so the range is worked out
    // afresh from all rows.
    UpdateScrollRange();
}

// ---- Resizing and moving panels

int TAutomationForm::PanelIndexAt(int row) const
{
    // A row's range includes its top and excludes its bottom, so a shared edge belongs to the
    // lower row. Below the last row the result is -1.
    for (int i = 0; i < static_cast<int>(panels_.size()); ++i) {
        const PFAutomationChannelPanel* p = panels_[static_cast<std::size_t>(i)];
        if (row >= p->y() && row < p->y() + p->height())
            return i;
    }
    return -1;
}

void TAutomationForm::Restack(int fromIndex, int top)
{
    // Places the rows from the given index on, one under the other from the given top, keeping
    // their heights. An index past the last row moves nothing and still sets the bevel.
    for (std::size_t i = static_cast<std::size_t>(fromIndex); i < panels_.size(); ++i) {
        panels_[i]->SetBounds(0, top, ClientWidthOfCurves(), panels_[i]->height());
        top += panels_[i]->height();
    }
    PlaceBevel();
}

namespace {

int ResizeZonePanel(const std::vector<PFAutomationChannelPanel*>& panels, int row)
{
    // The zone covers three pixels to either side of a row's lower edge: for a 100-pixel row at
    // the top, rows 97 to 103. It reaches into the row below, whose move zone starts at its fourth
    // pixel, so the two zones do not meet.
    for (int i = 0; i < static_cast<int>(panels.size()); ++i) {
        const PFAutomationChannelPanel* p = panels[static_cast<std::size_t>(i)];
        const int bottom = p->y() + p->height();
        if (Resizable(p->Controller()) && row >= bottom - 3 && row <= bottom + 3)
            return i;
    }
    return -1;
}

int MoveZonePanel(const std::vector<PFAutomationChannelPanel*>& panels, int row)
{
    for (int i = 0; i < static_cast<int>(panels.size()); ++i) {
        const PFAutomationChannelPanel* p = panels[static_cast<std::size_t>(i)];
        if (row >= p->y() + 4 && row <= p->y() + p->height() - 4)
            return i;
    }
    return -1;
}

int SnappedHeight(int row, int top)
{
    // Heights go in steps of 10 through integer division: 146 pixels below the top gives 150, 145
    // gives 140. The outline and the release both use this function, so the row ends up where the
    // line was drawn.
    return std::clamp((row - top + 4) / 10 * 10, kMinPanelHeight, kMaxPanelHeight);
}

} // namespace

void TAutomationForm::DrawFeedback(int firstRow, int secondRow)
{
    // Unchanged lines are left as they are; otherwise the old pair goes and the new one comes.
    if (firstRow == feedbackRows_[0] && secondRow == feedbackRows_[1])
        return;
    feedbackRows_[0] = firstRow;
    feedbackRows_[1] = secondRow;
    if (firstRow == kNoFeedback && secondRow == kNoFeedback) {
        feedback_->hide();
        return;
    }
    // The overlay is fitted and raised each time, since the client changes size with the stack and
    // rows added later would lie above it.
    feedback_->setGeometry(client_->rect());
    feedback_->raise();
    feedback_->show();
    feedback_->update();
}

void TAutomationForm::DrawResizeFeedback()
{
    if (draggedIndex_ < 0 || draggedIndex_ >= static_cast<int>(panels_.size()))
        return;
    const int top = panels_[static_cast<std::size_t>(draggedIndex_)]->y();
    DrawFeedback(top - 1, top + SnappedHeight(lastRow_, top) - 1);
}

void TAutomationForm::DrawMoveFeedback()
{
    const int target = PanelIndexAt(lastRow_);
    if (target == -1) {
        EraseFeedback();
        return;
    }
    const PFAutomationChannelPanel* p = panels_[static_cast<std::size_t>(target)];
    // The bars are three pixels thick and centred on these rows, so the lower one covers the last
    // three pixels of the row under the pointer.
    DrawFeedback(p->y(), p->y() + p->height() - 2);
}

void TAutomationForm::PaintCurvesFeedback(QPainter& painter)
{
    // White XOR-ed over the picture: every pixel under a line is inverted, and drawing the same
    // line again would give the picture back. A resize shows thin lines over the whole width, a
    // move shows 3-pixel bars right of the header strips.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const bool moving = dragMode_ == 2;
    const int left = moving ? kHeaderWidth + 1 : 0;
    const int thickness = moving ? 3 : 1;
    for (const int row : feedbackRows_) {
        if (row != kNoFeedback)
            painter.fillRect(QRect(left, row - thickness / 2, feedback_->width() - left, thickness), Qt::white);
    }
}

void TAutomationForm::CurvesMouseMove(Qt::KeyboardModifiers, QPoint at)
{
    lastRow_ = at.y();
    if (dragMode_ == 1)
        DrawResizeFeedback();
    else if (dragMode_ == 2)
        DrawMoveFeedback();
    // During a drag the pointer's shape stays as it was. Otherwise hover_ records whether the
    // resize shape is set, so it is changed only on entering or leaving a zone.
    if (dragMode_ != 0)
        return;
    const bool inZone = at.x() <= kHeaderWidth && ResizeZonePanel(panels_, at.y()) != -1;
    if (inZone && !hover_) {
        client_->setCursor(Qt::SplitVCursor);
        hover_ = true;
    } else if (!inZone && hover_) {
        client_->unsetCursor();
        hover_ = false;
    }
}

void TAutomationForm::CurvesMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint at)
{
    // Only the header strip takes these drags. The three extra pixels below the stack belong to
    // the last row's resize zone.
    if (button != Qt::LeftButton || at.x() > kHeaderWidth || at.y() > bevelTop_ + 3 || panels_.empty())
        return;
    lastRow_ = at.y();
    if (const int resize = ResizeZonePanel(panels_, at.y()); resize != -1) {
        dragMode_ = 1;
        draggedIndex_ = resize;
        DrawResizeFeedback();
    } else if (const int move = MoveZonePanel(panels_, at.y()); move != -1) {
        dragMode_ = 2;
        draggedIndex_ = move;
        if (hover_) {
            client_->unsetCursor();
            hover_ = false;
        }
        DrawMoveFeedback();
    }
}

void TAutomationForm::CurvesMouseUp(Qt::MouseButton, Qt::KeyboardModifiers mods, QPoint at)
{
    lastRow_ = at.y();
    EraseFeedback();
    PFDocument* doc = Doc();
    if (dragMode_ == 1 && draggedIndex_ >= 0 && draggedIndex_ < static_cast<int>(panels_.size())) {
        PFAutomationChannelPanel* panel = panels_[static_cast<std::size_t>(draggedIndex_)];
        const int height = SnappedHeight(lastRow_, panel->y());
        // Shift gives every row the dragged height, including kinds without a resize zone: at 80
        // pixels three rows start at 0, 80 and 160.
        if (mods & Qt::ShiftModifier) {
            for (std::size_t i = 0; i < panels_.size(); ++i) {
                panels_[i]->SetBounds(0, static_cast<int>(i) * height, ClientWidthOfCurves(), height);
                panels_[i]->Controller().SetPanelHeight(height);
            }
            PlaceBevel();
            if (doc)
                doc->SetModified();
        } else if (height != panel->height()) {
            panel->SetBounds(0, panel->y(), ClientWidthOfCurves(), height);
            panel->Controller().SetPanelHeight(height);
            Restack(draggedIndex_ + 1, panel->y() + height);
            if (doc)
                doc->SetModified();
        }
    } else if (dragMode_ == 2 && draggedIndex_ >= 0 && draggedIndex_ < static_cast<int>(panels_.size())) {
        // The target is looked up in the old layout, before the list changes.
        const int target = PanelIndexAt(at.y());
        if (target != -1 && target != draggedIndex_) {
            PFAutomationChannelPanel* panel = panels_[static_cast<std::size_t>(draggedIndex_)];
            const int top = panels_.front()->y();
            // The dragged row takes the target's index and the rows between shift by one. In A B C
            // D, dropping A on C gives B C A D, and dropping D on B gives A D B C. The index stays
            // valid after the erase because insertion at the end is allowed.
            panels_.erase(panels_.begin() + draggedIndex_);
            panels_.insert(panels_.begin() + target, panel);
            Restack(0, top);
            // A move changes the place of every row between source and target, so all stored
            // indexes are written again.
            for (std::size_t i = 0; i < panels_.size(); ++i)
                panels_[i]->Controller().SetPanelIndex(static_cast<int>(i));
            if (doc)
                doc->SetModified();
        }
    }
    // The mode is cleared before the last call, which would otherwise draw the outline again; with
    // no drag active it sets the pointer's shape for the new layout.
    dragMode_ = 0;
    draggedIndex_ = -1;
    CurvesMouseMove(mods, at);
}
