#pragma once
// A tool window: the base of anything that sits in a dock or floats above its window. Docked it is
// a child of the dock with a thin frame and a drag handle; floating it is a frameless tool window
// of its form (kept above it, shown without being activated) that draws its own sizing frame,
// small caption and close button. It hides while its form is hidden or minimised and, with
// HideWhenInactive, while the application has no active window.
//
// The frame is drawn inside the widget: children are placed at ClientOrigin() + their client
// position. Dragging the grip, the frame or the caption moves the window between docks and
// floating (Control held keeps it floating, Escape cancels); dragging an edge of a floating window
// sizes it; a double click floats a docked window or docks a floating one into its DefaultDock.
// The outline of a drag is a window of its own that lets input through.
//
// Use SetDockedTo(dock) to dock, SetDockedTo(nullptr) to float over the form, and SetVisible()
// (not show()/hide(), which the window itself uses for the form's state) to show or hide it.
//
// Thread rules: user-interface thread only.

#include <functional>
#include <memory>

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "toolbars/ButtonGlyph.h"
#include "toolbars/Dock.h"
#include "toolbars/ToolHooks.h"

enum TDragHandleStyle { dhDouble, dhNone, dhSingle };
enum class TBorderStyle { bsNone, bsSingle };

// Hit-test answers of the emulated frame.
enum TToolHitTest {
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
    HTCLOSE = 20,
};

namespace pf {
// Metrics of the floating frame: the sizing frame on every side and the small caption above.
constexpr int kFloatFrame = 4;
constexpr int kSmallCaption = 16;
// Callbacks that read or write one value of a tool window's section.
struct PositionReader {
    std::function<int(const QString& section, const QString& name, int def)> readInt;
    std::function<QString(const QString& section, const QString& name, const QString& def)> readString;
};
struct PositionWriter {
    std::function<void(const QString& section, const QString& name, int value)> writeInt;
    std::function<void(const QString& section, const QString& name, const QString& value)> writeString;
};
// Multiplies and divides as the desktop's own rounding helper: to the nearest, halves away from
// zero; -1 for a zero divisor.
int MulDiv(int a, int b, int c);
// A caption too wide for `width` gets "..." appended, then loses the character before the "..."
// until it fits or is at most 4 characters long.
QString ShortenCaption(const QString& text, int width, const std::function<int(const QString&)>& textWidth);
// The work area of the screen nearest to a point. Tests replace it.
QRect WorkAreaAt(QPoint p);
void SetWorkAreaSeam(std::function<QRect(QPoint)> seam);
} // namespace pf

class TCustomToolWindowKS : public QWidget {
    Q_OBJECT

public:
    // form: the window the tool window floats over (the window of its dock when docked).
    explicit TCustomToolWindowKS(QWidget* form = nullptr);
    ~TCustomToolWindowKS() override;

    using NotifyEvent = std::function<void(TCustomToolWindowKS* sender)>;
    using DockChangingEvent = std::function<void(TCustomToolWindowKS* sender, TDockKS* dockingTo)>;
    NotifyEvent OnClose;
    NotifyEvent OnDockChanging;
    DockChangingEvent OnDockChangingEx;
    DockChangingEvent OnDockChangingHidden;
    NotifyEvent OnRecreating;
    NotifyEvent OnRecreated;
    NotifyEvent OnDockChanged;
    NotifyEvent OnMove;
    NotifyEvent OnResize;
    NotifyEvent OnVisibleChanged;

    // ---- properties ----
    QString Name() const { return objectName(); }
    bool ActivateParent() const { return activateParent_; }
    void SetActivateParent(bool on) { activateParent_ = on; }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    bool CloseButton() const { return closeButton_; }
    void SetCloseButton(bool on);
    QColor Color() const;
    void SetColor(QColor color);
    TDockKS* DefaultDock() const { return defaultDock_; }
    void SetDefaultDock(TDockKS* dock) { defaultDock_ = dock; }
    TDockableTo DockableTo() const { return dockableTo_; }
    void SetDockableTo(TDockableTo to) { dockableTo_ = to; }
    TDockKS* DockedTo() const { return dockedTo_; }
    void SetDockedTo(TDockKS* dock);
    bool Docked() const { return dockedTo_ != nullptr; }
    bool Floating() const { return floating_; }
    int DockPos() const { return dockPos_; }
    void SetDockPos(int pos);
    int DockRow() const { return dockRow_; }
    void SetDockRow(int row);
    TDragHandleStyle DragHandleStyle() const { return dragHandleStyle_; }
    void SetDragHandleStyle(TDragHandleStyle style);
    bool FullSize() const { return fullSize_; }
    void SetFullSize(bool on);
    bool HideWhenInactive() const { return hideWhenInactive_; }
    void SetHideWhenInactive(bool on);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    int FloatLeft() const { return floatLeft_; }
    int FloatTop() const { return floatTop_; }
    void SetFloatPos(int left, int top);
    QWidget* Form() const;

    // ---- placing ----
    // The parent change: a dock, the form (float over it) or none.
    void SetParent(QWidget* parent);
    void ArrangeControls();
    int GetRowSize() const;
    void MoveOnScreen(bool onlyIfHidden);
    void UpdateVisibility();
    // 0 floating, 1 in a top or bottom dock, 2 in a left or right one.
    int DockType() const { return dockedTo_ ? dockedTo_->DockType() : 0; }
    // The frame around the client area for a place: a dock, or floating (null).
    QMargins FrameFor(const TDockKS* dock) const;
    QMargins Frame() const { return FrameFor(dockedTo_); }
    QPoint ClientOrigin() const { return {Frame().left(), Frame().top()}; }
    QSize ClientSize() const;
    int HitTest(QPoint windowPos) const;
    QRect CaptionRect() const;
    QRect CloseButtonRect() const;
    bool InactiveCaption() const { return inactiveCaption_; }
    bool CloseButtonPressed() const { return closePressed_; }
    void DisableArrange() { ++disableArrange_; }
    void EnableArrange();

    // ---- the mouse loops (public so the tests can drive them step by step) ----
    void BeginMoving(QPoint pressPos, Qt::KeyboardModifiers modifiers);
    void MoveStep(QPoint globalCursor);
    void SetNoDock(bool noDock);
    void EndMoving(bool accept);
    bool Moving() const { return moving_ != nullptr; }
    TDockKS* MoveTarget() const;
    QRect MoveOutline() const; // global
    void BeginSizingLoop(int hitTest, QPoint globalCursor);
    void SizeStep(QPoint globalCursor);
    void EndSizingLoop(bool accept);
    bool Sizing() const { return sizing_ != nullptr; }
    QRect SizeOutline() const;
    // Whether the dock would catch the window dragged with the cursor at a point.
    bool CanDockTo(TDockKS* dock, QPoint globalCursor) const;
    // The outer size the window would have in a dock (null: floating).
    QSize ShapeFor(TDockKS* dock);
    // The docks a drag can end in, in the order they are tried.
    std::vector<TDockKS*> CandidateDocks() const;
    QWidget* OutlineWindow() const;

    // ---- for the derived classes ----
    virtual bool ChildControlTransparent(QWidget* child) const;
    virtual int GetBarSize(int dockType) const = 0;
    virtual QSize GetMinimumSize() const = 0;
    virtual QSize OrderControls(bool apply, int dockType, TDockKS* dock) = 0;
    virtual void InitializeOrdering() {}
    virtual void BeginSizing(int) {}
    virtual void EndSizing(bool) {}
    virtual void GetSizingRect(QRect&, const QRect&) {}
    virtual void SizeChanging(int, int) {}
    virtual void LoadPositionData(const pf::PositionReader&, const QString&) {}
    virtual void AfterLoadPosition() {}
    virtual void SavePositionData(const pf::PositionWriter&, const QString&) {}

    // Bounds set by the dock (not a user move).
    void PlaceBounds(const QRect& r);
    // Every tool window in the order they were made.
    static const std::vector<TCustomToolWindowKS*>& All();
    // Behaviour flags: child alignment, corner sizing zones, cursor confinement (toolbars: none).
    bool cornerZones_ = true;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool event(QEvent* event) override;

    virtual void PaintDockedFrame(QPainter& p);
    virtual void PaintFloatingFrame(QPainter& p);
    bool arranging_ = false;

private:
    struct MoveState;
    struct SizeState;
    void DoubleClick();
    void FinishMove();
    void ShowOutline(const QRect& r, bool floatingShape);
    void HideOutline();
    void SetFloatingFlag(bool on);
    static void HookProc(pf::HookKind kind, QObject* window, int param);

    QPointer<QWidget> form_;
    QPointer<TDockKS> dockedTo_;
    QPointer<TDockKS> defaultDock_;
    bool floating_ = false;
    bool activateParent_ = true;
    TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
    QString caption_;
    bool closeButton_ = true;
    QColor color_;
    bool colorIsFace_ = true;
    TDockableTo dockableTo_ = kDockableToAll;
    int dockPos_ = -1;
    int dockRow_ = 0;
    TDragHandleStyle dragHandleStyle_ = dhDouble;
    bool fullSize_ = false;
    bool hideWhenInactive_ = true;
    bool visible_ = true;
    int floatLeft_ = 0;
    int floatTop_ = 0;
    int lastDockType_ = -1;
    int placing_ = 0;
    int disableArrange_ = 0;
    bool arrangePending_ = false;
    int moveNotify_ = 0;
    int parentChange_ = 0;
    bool inactiveCaption_ = false;
    bool closePressed_ = false;
    bool closeLoop_ = false;
    bool destroying_ = false;
    std::unique_ptr<MoveState> moving_;
    std::unique_ptr<SizeState> sizing_;
    std::unique_ptr<QWidget> outline_;
};
