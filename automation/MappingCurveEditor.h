#pragma once
// The mapping-curve editor of the parameter-modulation dialog: a small square graph of a
// continuous controller's mapping curve, the 14-bit MIDI input running up (0 at the bottom edge,
// 16384 at the top) and the output 0..1 along (0 at the left edge). A press within four pixels of
// the curve adds a point there (on the pixel grid), a press on a point's handle picks it up;
// dragging moves it (the end points only sideways, an inner point only between its neighbours'
// rows), and an inner point dragged out of the box goes when the button is released. Two labels
// beside the box follow the pointer with the input (0..128) and the output as a parameter value.
//
// The frame is 146 x 146 pixels with a one-pixel border; the graph is a 128 x 128 square centred
// in the 142 x 142 client area, one pixel 128 input steps and 1/128 of output.
//
// Threads: user-interface thread. The MIDI dispatch reads the curve on the audio thread under the
// MIDI control server's lock, so every change here (insert, move, remove) is made holding it; the
// painting reads it without the lock, since only this thread changes it. Every change marks the
// document modified.

#include <functional>

#include <QFrame>
#include <QImage>

class PFContinuousPropertyController;
class QLabel;
class QTimer;

namespace pf {

class MappingCurveEditor : public QFrame {
    Q_OBJECT

public:
    static constexpr int kGraph = 128;

    // The labels are the dialog's, siblings of the editor; outputText turns an output 0..1 into
    // the parameter's value text.
    MappingCurveEditor(QLabel* inputLabel, QLabel* outputLabel, QWidget* parent = nullptr);
    ~MappingCurveEditor() override;

    // The controller whose curve is edited; none makes the editor inert and draws no curve.
    void SetController(PFContinuousPropertyController* controller);
    PFContinuousPropertyController* Controller() const { return controller_; }
    std::function<QString(double output)> outputText;

    // Drops a drag in progress and hides the labels (the dialog being shown).
    void Reset();
    // The curve is drawn again on the next paint.
    void Invalidate();

    // The graph area (the client area of the frame), where the pointer's coordinates are taken.
    QWidget* PaintBox() const { return box_; }
    int OffX() const;
    int OffY() const;
    // Column and row of a curve point in the paint box.
    int ColumnOf(double output) const;
    int RowOf(int input) const;

    bool Dragging() const { return dragging_; }
    bool Deleting() const { return deleting_; }
    int DraggedPoint() const { return dragged_; }
    QTimer* LabelTimer() const { return timer_; }

    // The picture of the graph as it paints now.
    QImage Render();
    // The label timer's tick: hides the labels once the pointer has left the box (the tests call it
    // instead of waiting).
    void TimerTick();
    // Where the pointer is, in global coordinates (tests replace it).
    static void SetCursorSeam(std::function<QPoint()> seam);

    // The curve's background tint: a fifth of the way from the window colour to the text colour.
    static QColor BackgroundColor();

    // Mouse handlers of the graph area (paint-box coordinates).
    void BoxMouseDown(Qt::MouseButton button, int x, int y);
    void BoxMouseMove(int x, int y);
    void BoxMouseUp(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Changes the curve under the MIDI control server's lock and marks the document modified.
    void Edit(const std::function<void()>& change);
    void ShowLabels(int x, int y, int inputRow, double output);
    void HideLabels();
    void RenderInto(QImage& image);

    PFContinuousPropertyController* controller_ = nullptr;
    QWidget* box_;
    QLabel* inputLabel_;
    QLabel* outputLabel_;
    QTimer* timer_;
    QImage bitmap_;
    bool needsRender_ = true;
    bool dragging_ = false;
    bool deleting_ = false;
    int dragged_ = -1;
    int rowMin_ = 0;
    int rowMax_ = 0;
    int colMin_ = 0;
    int colMax_ = 0;
};

} // namespace pf
