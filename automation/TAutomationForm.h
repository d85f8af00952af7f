#pragma once
// The automation window, the contents of the main window's automation pane: a stack of channel
// panels (one per automated parameter, top to bottom) in a scroll box, under a time ruler with
// the loop range and the play marker, over a zooming scroll bar whose position and visible range
// are the time window (in ticks) that the ruler and every panel show.
//
// Channels come and go with the document: AddChannel / RemoveChannel for one controller (the
// parameter menu's "Automate" and the modulation dialog), RemoveContraptionChannels before a
// contraption is deleted, RemoveAllChannels and RebuildChannels when a document is cleared or
// loaded (each automated controller keeps its panel's height and place in the stack for the
// document). Mode and record changes happen under the graph lock; the audio thread reads them
// every block.
//
// The ruler's lower half sets the song position, its upper half makes, stretches, moves and (with
// a double click) switches the loop; dragging past either end scrolls the view every 75 ms, and so
// does dragging a breakpoint past either end of its editor (the breakpoint keeps to the pointer in
// the scrolled view). While following playback the view keeps the play marker centred, closing
// 30 % of the distance at each play update. Panels are resized (in steps of 10 pixels, at least
// 50; with Shift all of them, which is how preset and bool panels change height) and moved by
// dragging in their header strips; while a drag lasts, inverted lines over the panels show the new
// height or the panel that the dragged one would take the place of. Panels that go in the middle
// of a drag (the channel switched off, its contraption deleted, a new or opened document) end it:
// a breakpoint drag in a removed editor with its drag line and auto-scroll, the press that holds
// following back, and any panel drag in the header strips.
//
// User-interface thread only.

#include <climits>
#include <functional>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class KSZoomingScrollBar;
class PFAutomationChannelPanel;
class PFContraption;
class PFDocument;
class PFPropertyController;
class QFrame;
class QPainter;
class QScrollArea;
class TToolbarButtonKS;

class TAutomationForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMargin = 5;
    static constexpr int kRulerHeight = 23;
    static constexpr double kMinimumExtent = 3072.0; // 32 bars
    static constexpr double kExtentBeyond = 768.0;   // 8 bars

    // document: the one the window works on (none while there is none).
    explicit TAutomationForm(std::function<PFDocument*()> document, QWidget* parent = nullptr);
    ~TAutomationForm() override;

    void AddChannel(PFPropertyController& controller);
    void RemoveChannel(PFPropertyController& controller);
    // With the graph lock held, before the contraption is deleted.
    void RemoveContraptionChannels(PFContraption& contraption);
    void RemoveAllChannels();
    void RebuildChannels();
    bool HasChannels() const { return !panels_.empty(); }

    void SetPlayPosition(double ticks, bool follow);
    void ShowPlayCursor();
    void HidePlayCursor();
    void RefreshLoopRange();
    // The follow toggle shows the main window's "Scroll Automation with Playback" check.
    void SetFollowDown(bool down);

    // From the channel panels. panel: the one whose editor got the press; editor: the breakpoint
    // editor whose handle is dragged; while the view scrolls itself during the drag, it gets a
    // mouse move at the pointer after each step, so that the handle follows the view. A panel
    // removed while its editor is pressed ends the press and the drag with it (the editor will
    // never see the release).
    void EditorPressed(PFAutomationChannelPanel* panel);
    void EditorReleased();
    void ShowDragTime(double ticks, QWidget* editor = nullptr);
    void EndDragTime();

    // The pointer as the window system has it now: its place on the screen, the buttons and the
    // keys held. Read while scrolling during a drag; the default asks the window system.
    struct PointerState {
        QPoint global;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };
    std::function<PointerState()> Pointer;

    // The main window's hooks: its follow command (which calls SetFollowDown), the song position
    // set from the ruler, the loop switched from the ruler.
    std::function<void()> OnFollowCommand;
    std::function<void()> OnSongPositionChanged;
    std::function<void()> OnLoopSwitched;

    // Panel drags over the header strips, in the scroll box's contents coordinates.
    void CurvesMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at);
    void CurvesMouseMove(Qt::KeyboardModifiers mods, QPoint at);
    void CurvesMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at);
    // The drag feedback: the rows (in the scroll box's contents) of its two lines, kNoFeedback
    // when none are drawn; the overlay paints them inverted over the panels.
    static constexpr int kNoFeedback = -100;
    int FeedbackRow(int line) const { return feedbackRows_[line == 0 ? 0 : 1]; }
    void PaintCurvesFeedback(QPainter& painter);

    // Parts and state, for the main window and the tests.
    const std::vector<PFAutomationChannelPanel*>& Panels() const { return panels_; }
    QWidget* Ruler() const { return ruler_; }
    QScrollArea* CurvesScrollBox() const { return curves_; }
    QWidget* CurvesClient() const { return client_; }
    QFrame* BottomBevel() const { return bevel_; }
    KSZoomingScrollBar* ScrollBar() const { return hbar_; }
    TToolbarButtonKS* FollowButton() const { return follow_; }
    QTimer& AutoScrollTimer() { return autoScroll_; }
    double ContentExtent() const;
    double PlayTime() const { return playTime_; }
    double LatestBreakpointTime() const { return latestBreakpointTime_; }
    int MajorDivision() const { return major_; }
    double LoopStart() const { return loopStart_; }
    double LoopEnd() const { return loopEnd_; }
    int MarkerColumn() const { return markerColumn_; }
    bool DragLineShown() const { return dragLineShown_; }
    bool Interacting() const { return interacting_; }
    const QImage& RulerBitmap() const { return rulerBitmap_; }

    // Ruler geometry: the drawable span (ruler width less the margins), the column of a time, the
    // time at a column, and a time snapped to the nearest sixteenth (never below 0).
    int Span() const;
    int ColumnOf(double ticks) const;
    double TimeAt(double column) const;
    static double Snapped(double ticks);
    // The major division (ticks) for a span and a visible range; the label of a tick.
    static int MajorDivisionFor(int span, double visibleRange);
    static QString RulerLabel(double ticks, int major);
    // The view's new first tick when following: eases towards centring the play marker.
    static double FollowPosition(double position, double visibleRange, int span, int rulerWidth, double playTime,
                                 double previousPlayTime);

    // Ruler gestures (the ruler widget calls these; so may tests).
    void RulerMouseDown(Qt::MouseButton button, QPoint at);
    void RulerMouseMove(QPoint at);
    void RulerMouseUp(Qt::MouseButton button, QPoint at);
    void RulerDoubleClick(QPoint at);
    void AutoScrollTick();
    void PaintRuler(QPainter& painter);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PFDocument* Doc() const { return document_ ? document_() : nullptr; }
    PFAutomationChannelPanel* CreatePanel(PFDocument& document, PFPropertyController& controller);
    void AppendPanel(PFAutomationChannelPanel* panel);
    void DeletePanelAt(int index);
    void EndDragsOn(PFAutomationChannelPanel* panel);
    void EndPanelDrag();
    void PlaceBevel();
    void UpdateScrollRange();
    void SetMaxToExtent();
    void CurvesScrollBoxResize();
    void Rewindow();
    void RenderTimeRuler();
    bool DrawRulerCursor(bool follow);
    void RulerDrag(QPoint at);
    void UpdateAutoScroll(int x);
    void SendDragMove(const PointerState& pointer);
    void Restack(int fromIndex, int top);
    int PanelIndexAt(int row) const;
    void HScrollBarScroll(int code, bool atEnd);
    void ZoomIn();
    void ZoomOut();
    void SetWindow(double start, double range);
    int ClientWidthOfCurves() const;
    void DrawFeedback(int firstRow, int secondRow);
    void EraseFeedback() { DrawFeedback(kNoFeedback, kNoFeedback); }
    void DrawResizeFeedback();
    void DrawMoveFeedback();

    std::function<PFDocument*()> document_;
    std::vector<PFAutomationChannelPanel*> panels_;

    QWidget* ruler_ = nullptr;
    TToolbarButtonKS* follow_ = nullptr;
    QScrollArea* curves_ = nullptr;
    QWidget* client_ = nullptr;
    QFrame* bevel_ = nullptr;
    QWidget* feedback_ = nullptr;
    KSZoomingScrollBar* hbar_ = nullptr;
    QTimer autoScroll_;

    // Panel drags: 0 none, 1 resizing, 2 moving; 3..6 ruler drags (song position, loop start,
    // loop end, whole loop).
    int dragMode_ = 0;
    bool hover_ = false;
    int draggedIndex_ = -1;
    int lastRow_ = 0;
    int feedbackRows_[2] = {kNoFeedback, kNoFeedback};
    QPoint rulerPointer_;

    bool playCursorShown_ = false;
    double playTime_ = 0.0;
    double previousPlayTime_ = 0.0;
    bool interacting_ = false;
    PFAutomationChannelPanel* pressedPanel_ = nullptr;
    double latestBreakpointTime_ = 0.0;

    QImage rulerBitmap_;
    int major_ = 96;
    double loopStart_ = 0.0;
    double loopEnd_ = 768.0;
    double grabOffset_ = 0.0;
    int markerColumn_ = INT_MAX;
    int pressArea_ = 0;
    double dragLineTime_ = 0.0;
    int dragLineColumn_ = INT_MAX;
    bool dragLineShown_ = false;
    QPointer<QWidget> dragEditor_;
    int bevelTop_ = -10;
};
