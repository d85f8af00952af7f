#pragma once
// The flat glyph button of the toolbar set. It shows a glyph and/or a caption, lights its border
// while the pointer is over it (hot tracking: one hot button per program, dropped by a shared
// 125 ms timer and by the pointer-move watcher when the pointer leaves), can belong to a group of
// which at most one button is down (a group of one with AllowAllUp is an on/off toggle), can carry
// a drop-down menu (the whole button, or an 11-pixel arrow part with DropdownCombo) and can repeat
// its click while held (after RepeatDelay, then every RepeatInterval).
//
// Looks: lkUp, lkDisabled, lkPressed (held over the button or while its click runs), lkDown
// (latched), lkHot (pointer over an up button). Setting Down from code never fires OnClick.
//
// Creating one:
//     auto* b = new TToolbarButtonKS(toolbar);       // 23 x 22
//     b->SetGlyph(QImage(":/new.png"));               // a strip of 1..5 images
//     b->setToolTip("New");
//     b->OnClick = [](TToolbarButtonKS*) { ... };
//     b->SetGroupIndex(1); b->SetAllowAllUp(true);    // an on/off toggle
//
// Thread rules: user-interface thread only.

#include <functional>
#include <memory>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "controls/CustomControl.h"
#include "toolbars/ButtonGlyph.h"
#include "toolbars/ToolHooks.h"

#include <QMenu>
class QTimer;

class TToolbarButtonKS : public QWidget {
    Q_OBJECT

public:
    explicit TToolbarButtonKS(QWidget* parent = nullptr);
    ~TToolbarButtonKS() override;

    using NotifyEvent = std::function<void(TToolbarButtonKS* sender)>;
    using MouseButtonEvent = std::function<void(TToolbarButtonKS* sender, pf::MouseButton button,
                                                pf::ShiftState shift, int x, int y)>;
    using MouseMoveEvent = std::function<void(TToolbarButtonKS* sender, pf::ShiftState shift, int x, int y)>;
    using DropdownEvent = std::function<void(TToolbarButtonKS* sender, bool& showMenu, bool& removeClicks)>;

    NotifyEvent OnClick;
    NotifyEvent OnDblClick;
    NotifyEvent OnMouseEnter;
    NotifyEvent OnMouseExit;
    MouseButtonEvent OnMouseDown;
    MouseMoveEvent OnMouseMove;
    MouseButtonEvent OnMouseUp;
    DropdownEvent OnDropdown;

    // ---- properties ----
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool on);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool on) { cancel_ = on; }
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QColor Color() const { return color_; }
    void SetColor(QColor color);
    bool Default() const { return default_; }
    void SetDefault(bool on) { default_ = on; }
    TButtonDisplayMode DisplayMode() const { return displayMode_; }
    void SetDisplayMode(TButtonDisplayMode mode);
    bool Down() const { return down_; }
    void SetDown(bool down);
    bool DropdownAlways() const { return dropdownAlways_; }
    void SetDropdownAlways(bool on);
    bool DropdownArrow() const { return dropdownArrow_; }
    void SetDropdownArrow(bool on);
    bool DropdownCombo() const { return dropdownCombo_; }
    void SetDropdownCombo(bool on);
    QMenu* DropdownMenu() const { return dropdownMenu_; }
    void SetDropdownMenu(QMenu* menu);
    bool Flat() const { return flat_; }
    void SetFlat(bool on);
    QImage Glyph() const { return glyph_.Glyph(); }
    void SetGlyph(const QImage& glyph) { glyph_.SetGlyph(glyph); }
    QImage GlyphMask() const { return glyph_.GlyphMask(); }
    void SetGlyphMask(const QImage& mask) { glyph_.SetGlyphMask(mask); }
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int index);
    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int context) { helpContext_ = context; }
    int ImageIndex() const { return glyph_.ImageIndex(); }
    void SetImageIndex(int index) { glyph_.SetImageIndex(index); }
    pf::ImageList* Images() const { return glyph_.Images(); }
    void SetImages(pf::ImageList* images) { glyph_.SetImages(images); }
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout layout);
    int Margin() const { return margin_; }
    void SetMargin(int margin); // below -1: no change
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }
    bool NoBorder() const { return noBorder_; }
    void SetNoBorder(bool on);
    int NumGlyphs() const { return glyph_.NumGlyphs(); }
    void SetNumGlyphs(int n); // clamped to 1..5
    bool OldDisabledStyle() const { return glyph_.OldDisabledStyle(); }
    void SetOldDisabledStyle(bool on) { glyph_.SetOldDisabledStyle(on); }
    bool Opaque() const { return opaque_; }
    void SetOpaque(bool on);
    bool Repeating() const { return repeating_; }
    void SetRepeating(bool on) { repeating_ = on; }
    int RepeatDelay() const { return repeatDelay_; }
    void SetRepeatDelay(int ms) { repeatDelay_ = ms; }
    int RepeatInterval() const { return repeatInterval_; }
    void SetRepeatInterval(int ms) { repeatInterval_ = ms; }
    bool ShowBorderWhenInactive() const { return showBorderWhenInactive_; }
    void SetShowBorderWhenInactive(bool on) { showBorderWhenInactive_ = on; }
    int Spacing() const { return spacing_; }
    void SetSpacing(int spacing);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);

    // ---- state ----
    TButtonLookKS Look() const { return look_; }
    bool Hot() const { return hot_; }
    bool Held() const { return held_; }
    bool InClick() const { return inClick_; }
    bool HasDropdown() const { return hasDropdown_; }
    // Whether the control paints every pixel of itself (Opaque, or not Flat).
    bool PaintsOpaque() const { return opaque_ || !flat_; }
    TButtonGlyph& ButtonGlyph() { return glyph_; }

    static TToolbarButtonKS* HotButton();
    static bool HotTrackTimerExists();
    static int ButtonCount();

    // ---- operations ----
    virtual void Click();
    bool PointInButton(int x, int y) const;
    void Redraw(bool erase);
    void UpdateExclusive();
    void UpdateTracking();
    // The repeat timer's tick (the tests call it instead of waiting).
    void RepeatTick();
    bool RepeatTimerActive() const;
    int RepeatTimerInterval() const;
    // A key that reaches the button through its window; returns whether it was consumed.
    bool DialogKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    // The system colours changed: the dither pattern may go, the images are built again.
    void SysColorChange();
    // Where the drop-down menu opens (global), and whether it opens to the left of that point.
    QPoint MenuPoint(bool* rightAligned) const;
    // The picture of the button as it paints now.
    QImage Render();

    // Seams: the widget under the pointer (default: the widget at the cursor), and how a drop-down
    // menu is run (default: QMenu::exec at the point; the press that closes it over the button is
    // not replayed).
    static void SetWidgetUnderPointerSeam(std::function<QWidget*()> seam);
    static void SetMenuPopupSeam(std::function<void(TToolbarButtonKS*, QMenu*, QPoint, bool rightAligned)> seam);
    static QWidget* WidgetUnderPointer();

protected:
    void EnterHot();
    void LeaveHot();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Press(QMouseEvent* event);
    void UpdateHasDropdown();
    void ShowMenu();
    void CancelMode();
    void WatchWindow();
    void Paint(QImage& image);
    QSize MeasureText(const QString& text, int width, bool wordWrap) const;
    static void HookProc(pf::HookKind kind, QObject* window, int param);

    TButtonGlyph glyph_;
    TAlignment alignment_ = taCenter;
    bool allowAllUp_ = false;
    bool cancel_ = false;
    QString caption_;
    QColor color_;
    bool colorIsFace_ = true;
    bool default_ = false;
    TButtonDisplayMode displayMode_ = dmBoth;
    bool down_ = false;
    bool dropdownAlways_ = false;
    bool dropdownArrow_ = true;
    bool dropdownCombo_ = false;
    QPointer<QMenu> dropdownMenu_;
    bool flat_ = true;
    int groupIndex_ = 0;
    int helpContext_ = 0;
    TButtonLayout layout_ = blGlyphLeft;
    int margin_ = -1;
    int modalResult_ = 0;
    bool noBorder_ = false;
    bool opaque_ = true;
    bool repeating_ = false;
    int repeatDelay_ = 400;
    int repeatInterval_ = 100;
    bool showBorderWhenInactive_ = false;
    int spacing_ = 4;
    bool wordWrap_ = false;

    TButtonLookKS look_ = lkUp;
    bool hot_ = false;
    bool held_ = false;
    bool inClick_ = false;
    bool menuPressed_ = false;
    bool hasDropdown_ = false;
    bool destroying_ = false;
    std::unique_ptr<QTimer> repeatTimer_;
    QPointer<QWidget> watchedWindow_;
    QPoint lastPos_; // the pointer as last seen, in the button's coordinates
};

// The one list of every menu used as a drop-down menu; the hovered item of any of them becomes
// the application's hint (its status tip).
class TDropdownList : public QObject {
    Q_OBJECT

public:
    static TDropdownList* Instance(bool create);
    void AddMenu(QMenu* menu);
    void RemoveMenu(QMenu* menu);
    int Count() const { return static_cast<int>(menus_.size()); }
    QString Hint() const { return hint_; }

private:
    // Each menu as a plain object: it is taken out when it signals its end.
    std::vector<QObject*> menus_;
    QString hint_;
};
