#pragma once
// The notes window: a small tool window that stays above the main window and holds the document's
// free-text notes. Its text, whether it is shown and where it stands belong to the document, so the
// main window marks the document modified through the events below.
//
// Its close box does not close it: it runs the main window's Notes command (OnCloseBox), which
// hides it. A window that has never been placed has no place until the main window places it
// beside the properties pane (PlaceNotesWindow); the document writes kNeverPlaced for its left and
// top then. The marker is never a coordinate: it stays out of every rectangle.
//
// Moves and sizes reported by the system count as changes only when they differ from the place
// the program gave the window last (on X11 the window manager reports the program's own moves
// late, after the window was shown).
//
// User-interface thread only.

#include <climits>
#include <functional>
#include <optional>

#include <QPoint>
#include <QRect>
#include <QWidget>

class QPlainTextEdit;

// Where the notes window goes when it is shown: kept inside the screen (shrunk to it when larger),
// and beside the properties pane's top-right corner (5 pixels in from it) when it lies beyond the
// screen's left, top, right or bottom edge or has never been placed; one that stands within 15
// pixels of the right or bottom edge is pulled to 15 pixels from it. place: the window's left and
// top (none: never placed); anchor: the corner in screen coordinates.
QRect PlaceNotesWindow(std::optional<QPoint> place, QSize size, QPoint anchor, const QRect& screen);

class TNotesForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int kNeverPlaced = INT_MAX;
    static constexpr int kDesignWidth = 308;
    static constexpr int kDesignHeight = 177;

    // A tool window over owner.
    explicit TNotesForm(QWidget* owner);
    ~TNotesForm() override;

    QPlainTextEdit* Memo() const { return memo_; }

    // Where the window stands (left and top), none until it is first placed.
    std::optional<QPoint> Place() const { return place_; }
    // Its place and size; none until placed.
    std::optional<QRect> Bounds() const;
    // Left and top as the document writes them: kNeverPlaced until placed.
    int BoundsLeft() const { return place_ ? place_->x() : kNeverPlaced; }
    int BoundsTop() const { return place_ ? place_->y() : kNeverPlaced; }
    // Moves (unless place is none) and sizes the window as the program wants it (not a user
    // change).
    void SetBounds(std::optional<QPoint> place, QSize size);

    // The close box.
    std::function<void()> OnCloseBox;
    // Hidden, or moved or sized by the user while shown.
    std::function<void()> OnChanged;
    // The text changed.
    std::function<void()> OnTextChanged;
    // A mouse button or a key was released in the memo (its selection may have changed).
    std::function<void()> OnMemoInput;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void GeometryReported();

    QPlainTextEdit* memo_;
    std::optional<QPoint> place_;
    // The place and size the program gave the window last (none while it has no place).
    std::optional<QRect> programGeometry_;
};
