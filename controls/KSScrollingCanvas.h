#pragma once
// The base of the drawn panes that scroll a drawing larger than themselves (the patcher pane) or
// only need their own canvas and painting (the automation timeline, which never sets an extent
// and so shows no scroll bars).
//
// The canvas scrolls no pixels itself. It keeps an extent, the rectangle the contents occupy in
// client coordinates, widened so that it always covers the client area; drives its two scroll
// bars from it (once an extent has been set both bars are shown, disabled while there is nothing
// to scroll); and tells the derived class by how much the contents are to move
// (ScrollContents). The derived class moves its contents, shifts the extent by the same amounts
// and redraws; ScrollFinished tells it that a scroll or a size change has ended.
//
// Client coordinates are the widget's own, from (0, 0) to (ClientWidth(), ClientHeight()); the
// scroll bars take the right and bottom strips of the widget. The single border is drawn over the
// client area's outermost pixels, so it never moves the client coordinates.
//
// User-interface thread only.

#include <QMenu>
#include <QPoint>
#include <QPointer>

#include "controls/CustomControl.h"

class QScrollBar;
class KSScrollingCanvas;

enum KSBorderStyle { bsNone, bsSingle };

// What a scroll bar asks for: an arrow, a page, the thumb dragged or dropped, an end, or the end
// of the scroll. "Up" is left on the horizontal bar, "down" is right.
enum class KSScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Top, Bottom, EndScroll };

// The settings of one of the canvas's scroll bars.
class KSScrollingCanvasScrollBar {
public:
    KSScrollingCanvasScrollBar(KSScrollingCanvas& owner, int kind) : owner_(owner), kind_(kind) {}

    // Pixels per arrow click.
    int Increment = 8;
    // Kept for the owner; nothing depends on it.
    int Margin = 0;
    // Follow the thumb while it is dragged (else only where it is dropped).
    bool Tracking = false;

    // 0 horizontal, 1 vertical.
    int Kind() const { return kind_; }
    KSScrollingCanvas& Owner() const { return owner_; }
    // Copies Increment alone.
    void Assign(const KSScrollingCanvasScrollBar& other) { Increment = other.Increment; }

private:
    KSScrollingCanvas& owner_;
    int kind_;
};

class KSScrollingCanvas : public pf::CustomControl {
    Q_OBJECT

public:
    explicit KSScrollingCanvas(QWidget* parent = nullptr);
    ~KSScrollingCanvas() override;

    KSScrollingCanvasScrollBar& HorzScrollBar() { return horz_; }
    KSScrollingCanvasScrollBar& VertScrollBar() { return vert_; }

    // White unless set.
    QColor Color() const { return Background(); }
    void SetColor(QColor color) { SetBackgroundColor(color); }

    KSBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(KSBorderStyle style);

    // Shown on a right click (after OnMouseDown, whose handler may still swap it).
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }

    // The area left for the contents: the widget less the scroll bars that are shown.
    int ClientWidth() const;
    int ClientHeight() const;

    // The extent, widened to the client area (left <= 0, top <= 0, right >= client width,
    // bottom >= client height), and the scroll bars set from it.
    void SetExtent(int left, int top, int right, int bottom);
    void SetExtentLeft(int v) { SetExtent(v, extent_.top, extent_.right, extent_.bottom); }
    void SetExtentTop(int v) { SetExtent(extent_.left, v, extent_.right, extent_.bottom); }
    void SetExtentRight(int v) { SetExtent(extent_.left, extent_.top, v, extent_.bottom); }
    void SetExtentBottom(int v) { SetExtent(extent_.left, extent_.top, extent_.right, v); }
    pf::Rect Extent() const { return extent_; }
    int ExtentWidth() const { return extent_.Width(); }
    int ExtentHeight() const { return extent_.Height(); }

    // A request of the horizontal or the vertical scroll bar; thumb is the thumb's position for
    // the thumb requests. The bars call these; so may anyone.
    void HScroll(KSScrollCode code, int thumb = 0);
    void VScroll(KSScrollCode code, int thumb = 0);

    // After a size change: keeps the contents' far edge at the window's edge while they are
    // larger than the window, or brings them back to 0 once they fit; then ScrollFinished.
    void AdjustScrollPosition();

    // The two bars (shown once an extent is set). For tests and hosts that need to look.
    QScrollBar* HorizontalBar() const { return hbar_; }
    QScrollBar* VerticalBar() const { return vbar_; }
    bool ScrollBarsShown() const { return barsShown_; }

    // Thumb position <-> offset of the view in pixels: the same number (ranges are not scaled).
    int HorzThumbToOffset(int thumb) const { return thumb; }
    int VertThumbToOffset(int thumb) const { return thumb; }

protected:
    // The contents are to move right by dx and down by dy pixels: move them, shift the extent by
    // the same amounts and redraw.
    virtual void ScrollContents(int dx, int dy);
    // A scroll or a size adjustment has ended.
    virtual void ScrollFinished();

    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The wheel scrolls as the bars do (vertically; horizontally for a sideways wheel or with
    // Shift); a canvas without an extent leaves it to its parent.
    void wheelEvent(QWheelEvent* event) override;
    // The single border over the client area's edge pixels (nothing with bsNone), and the corner
    // between the two scroll bars.
    void PaintFrame(QPainter& painter);

private:
    void Scroll(bool horizontal, KSScrollCode code, int thumb);
    int ClientExtent(bool horizontal, bool otherBarShown) const;
    int BarThickness() const;
    void LayoutBars();
    void UpdateBar(bool horizontal);
    void BarAction(bool horizontal, int action);

    KSScrollingCanvasScrollBar horz_{*this, 0};
    KSScrollingCanvasScrollBar vert_{*this, 1};
    KSBorderStyle borderStyle_ = bsNone;
    QPointer<QMenu> popupMenu_;
    pf::Rect extent_;
    QScrollBar* hbar_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    bool barsShown_ = false;
    bool settingBar_ = false;
    QPoint wheelRest_; // wheel turns not yet a whole step
};
