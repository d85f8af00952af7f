#pragma once
// A toolbar: a tool window that lines its children up in one row (docked at the top or bottom),
// one column (docked at the left or right) or, floating, in rows that wrap at FloatRightX, the
// width the user picks by dragging an edge of the floating frame (the edge steps between the
// widths at which the wrapped layout changes). Separators end groups: a floating toolbar wraps
// between groups where it can, and a separator at which it wraps becomes a rule between the rows.
//
//     auto* bar = new TToolbarKS(window);           // the window it floats over
//     bar->setObjectName("StandardToolbar");        // the section its position is saved in
//     bar->SetCaption("Standard");
//     auto* b = new TToolbarButtonKS(bar);          // children in the order they are laid out
//     new TToolbarSepKS(bar);
//     bar->SetDockRow(0); bar->SetDockPos(0);
//     bar->SetDockedTo(topDock);
//
// Thread rules: user-interface thread only.

#include <vector>

#include <QPointer>

#include "toolbars/ToolWindow.h"

class TToolbarSepKS;

class TCustomToolbarKS : public TCustomToolWindowKS {
    Q_OBJECT

public:
    explicit TCustomToolbarKS(QWidget* form = nullptr);
    ~TCustomToolbarKS() override;

    int FloatRightX() const { return floatRightX_; }
    void SetFloatRightX(int x);

    // The children in layout order.
    std::vector<QWidget*> OrderList() const;
    // A row rule of the last floating layout: the y of the new row (client coordinates) and
    // whether its separator is blank.
    struct RowLine {
        int row;
        bool blank;
        bool operator==(const RowLine&) const = default;
    };
    const std::vector<RowLine>& RowLines() const { return rowLines_; }

    // The wrapped layouts an edge drag steps between: outer sizes and their wrap widths.
    struct SizeEntry {
        QSize outer;
        int wrap;
    };
    const std::vector<SizeEntry>& SizingList() const;
    int SnapDistance() const;

    bool ChildControlTransparent(QWidget* child) const override;
    int GetBarSize(int dockType) const override;
    QSize GetMinimumSize() const override { return {0, 0}; }
    QSize OrderControls(bool apply, int dockType, TDockKS* dock) override;
    void InitializeOrdering() override;
    void BeginSizing(int hitTest) override;
    void GetSizingRect(QRect& rect, const QRect& start) override;
    void EndSizing(bool accepted) override;
    void LoadPositionData(const pf::PositionReader& reader, const QString& section) override;
    void SavePositionData(const pf::PositionWriter& writer, const QString& section) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SizingRecord;
    std::vector<QPointer<QWidget>> order_;
    std::vector<RowLine> rowLines_;
    int floatRightX_ = 0;
    std::unique_ptr<SizingRecord> sizing_;
};

class TToolbarKS : public TCustomToolbarKS {
    Q_OBJECT

public:
    explicit TToolbarKS(QWidget* form = nullptr) : TCustomToolbarKS(form) {}
};

// The gap between groups of a toolbar, with an etched line unless Blank.
class TToolbarSepKS : public QWidget {
    Q_OBJECT

public:
    // Anything but a toolbar as parent: EInvalidOperation.
    explicit TToolbarSepKS(QWidget* toolbar);

    bool Blank() const { return blank_; }
    void SetBlank(bool blank);
    int SizeHorz() const { return sizeHorz_; }
    void SetSizeHorz(int size); // at least 1
    int SizeVert() const { return sizeVert_; }
    void SetSizeVert(int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool blank_ = false;
    int sizeHorz_ = 6;
    int sizeVert_ = 6;
};
