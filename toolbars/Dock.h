#pragma once
// A dock: a strip along one edge of a window that holds tool windows (toolbars) in rows. Each bar
// has a row (DockRow) and a position along the row (DockPos); the dock sorts the bars by them,
// closes up empty rows, gives a FullSize bar a row of its own, resolves overlaps, pushes a row that
// is too long back toward its start, places every bar and then takes the thickness of its rows
// (each row is its largest bar size + 4 pixels), so a dock without bars shrinks to nothing.
//
// The dock does not place itself: put it in the window's layout along its edge (a top dock at the
// top of a vertical layout, ...); it fixes its own thickness (height of a top or bottom dock,
// width of a left or right one).
//
//     auto* top = new TDockKS(window);            // dpTop
//     top->setObjectName("TopDock");              // the name saved positions refer to
//     top->SetBoundLines(blTop | blBottom);
//     layout->insertWidget(0, top);
//
// Thread rules: user-interface thread only.

#include <functional>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "toolbars/ButtonGlyph.h"

class TCustomToolWindowKS;
#include <QMenu>

enum TDockPosition { dpTop = 0, dpBottom = 1, dpLeft = 2, dpRight = 3 };
using TDockableTo = unsigned; // bit (1 << position) for each position
constexpr TDockableTo DockBit(TDockPosition p) { return 1u << p; }
constexpr TDockableTo kDockableToAll = 0xF;

enum TDockBoundLine : unsigned { blTop = 1, blBottom = 2, blLeft = 4, blRight = 8 };
using TDockBoundLines = unsigned;

class TDockKS : public QWidget {
    Q_OBJECT

public:
    explicit TDockKS(QWidget* parent = nullptr, TDockPosition position = dpTop);
    ~TDockKS() override;

    std::function<void(TDockKS* sender, bool inserting, TCustomToolWindowKS* bar)> OnInsertRemoveBar;
    std::function<void(TDockKS* sender, TCustomToolWindowKS* bar, bool& accept)> OnRequestDock;
    std::function<void(TDockKS* sender)> OnResize;

    bool AllowDrag() const { return allowDrag_; }
    void SetAllowDrag(bool on);
    const QImage& Background() const { return background_; }
    void SetBackground(const QImage& background);
    bool BackgroundOnToolbars() const { return backgroundOnToolbars_; }
    void SetBackgroundOnToolbars(bool on);
    bool BackgroundTransparent() const { return backgroundTransparent_; }
    void SetBackgroundTransparent(bool on);
    TDockBoundLines BoundLines() const { return boundLines_; }
    void SetBoundLines(TDockBoundLines lines);
    QColor Color() const;
    void SetColor(QColor color);
    bool FixAlign() const { return fixAlign_; }
    void SetFixAlign(bool on);
    bool LimitToOneRow() const { return limitToOneRow_; }
    void SetLimitToOneRow(bool on);
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    TDockPosition Position() const { return position_; }
    void SetPosition(TDockPosition position); // refused while the dock holds bars
    bool Vertical() const { return position_ == dpLeft || position_ == dpRight; }
    // 1 for a top or bottom dock, 2 for a left or right one (0 is floating).
    int DockType() const { return Vertical() ? 2 : 1; }

    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updateCount_ > 0; }
    void ArrangeToolbars();
    // How many arrangements have run (for the tests: loading arranges each dock once).
    int ArrangeCount() const { return arrangeCount_; }

    // Called by the tool windows as they enter or leave the dock or change visibility.
    void InsertRemoveBar(bool inserting, TCustomToolWindowKS* bar, bool visible);
    const std::vector<TCustomToolWindowKS*>& Bars() const { return bars_; }

    // Rows, counted from the dock's client edge; row i takes its row size + 4 pixels.
    int RowSize(int row) const; // -1 when the row does not exist
    int RowCount() const { return static_cast<int>(rowSizes_.size()); }
    int GetRowOf(int position) const;
    int GetDesiredRow(int position, bool& insert) const;
    void InsertRow(int row);
    int GetHighestRow() const;
    int BarsInRowExcept(int row, const TCustomToolWindowKS* except) const;

    // Client area inside the bound lines (dock coordinates).
    QRect ClientRect() const;
    // The bound lines' widths on each side.
    QMargins Frame() const;
    // Thickness (height or width) without and with the bound lines.
    int Thickness() const { return Vertical() ? width() : height(); }

    // Fills r (in the coordinates of painter's device, whose origin lies at `origin` in the dock's
    // parent's client area) with the background tiles.
    void PaintBackground(QPainter& painter, const QRect& r, QPoint origin);
    bool HasBackground() const { return !background_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SetThickness(int t);
    void RedrawAll();
    const QImage& Tiles();

    bool allowDrag_ = true;
    QImage background_;
    QImage transparentCopy_;
    bool backgroundOnToolbars_ = true;
    bool backgroundTransparent_ = false;
    TDockBoundLines boundLines_ = 0;
    QColor color_;
    bool colorIsFace_ = true;
    bool fixAlign_ = false;
    bool limitToOneRow_ = false;
    QPointer<QMenu> popupMenu_;
    TDockPosition position_;
    int updateCount_ = 0;
    bool pending_ = false;
    int arrangeCount_ = 0;
    bool destroying_ = false;
    std::vector<TCustomToolWindowKS*> bars_;
    std::vector<int> rowSizes_;
};
