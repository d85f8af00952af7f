/*
 * Edits a MIDI mapping curve by mouse inside a small framed graph, input running upwards and
 * output to the right. A filter on the inner box turns its events into calls: a press picks or
 * inserts a point, moves drag it, and the release ends the drag or removes the point. Each of
 * these changes goes through Edit and then Invalidate, which marks the cached bitmap stale so that
 * the next paint renders it again. The drag state indexes the current curve, so it is cleared when
 * the controller changes. A timer hides the two value labels once the cursor has left the box.
 */
#include "automation/MappingCurveEditor.h"

#include <algorithm>

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "automation/MappingEdits.h"
#include "controls/SysColor.h"
#include "patch/PFPropertyController.h"

namespace pf {

namespace {

constexpr int kFrame = 146;
constexpr int kBorder = 2;
// The hit tests compare strictly, so a press counts up to 3 whole pixels away: a point at row 64
// is taken by rows 61 to 67.
constexpr int kHit = 4;

// One replacement for the cursor position, shared by all editors; while it is empty, the real
// cursor is read.
std::function<QPoint()>& CursorSeam()
{
    static std::function<QPoint()> seam;
    return seam;
}

QPoint CursorPos() { return CursorSeam() ? CursorSeam()() : QCursor::pos(); }

// An axis-parallel line whose end pixel is left out, as the drawing rules of the handles count.
void Line(QImage& image, int x0, int y0, int x1, int y1, QColor color)
{
    // The steps are -1, 0 or 1, and the walk ends only on meeting the end pixel exactly, so a
    // slanted line other than a 45 degree one would never stop. From x = 5 to x = 8 it paints 5, 6
    // and 7.
    const int dx = (x1 > x0) - (x1 < x0);
    const int dy = (y1 > y0) - (y1 < y0);
    const QRgb rgb = color.rgb();
    for (int x = x0, y = y0; x != x1 || y != y1; x += dx, y += dy) {
        if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
            image.setPixel(x, y, rgb);
        if (dx == 0 && dy == 0)
            break;
    }
}

// A point's handle: a small raised button centred on (x, y).
void DrawCurveHandle(QImage& image, int x, int y)
{
    {
        // The scope ends this painter before Line starts writing pixels straight into the same
        // image.
        QPainter p(&image);
        p.fillRect(QRect(QPoint(x - 2, y - 3), QPoint(x + 2, y + 1)), ColorOf(SysColor::BtnFace));
    }
    Line(image, x - 3, y - 2, x - 3, y + 3, ColorOf(SysColor::BtnFace));
    Line(image, x - 2, y + 2, x - 2, y - 2, ColorOf(SysColor::BtnHighlight));
    Line(image, x - 2, y - 2, x + 3, y - 2, ColorOf(SysColor::BtnHighlight));
    Line(image, x + 3, y - 2, x + 3, y + 3, ColorOf(SysColor::DkShadow3D));
    Line(image, x + 2, y + 3, x - 3, y + 3, ColorOf(SysColor::DkShadow3D));
    Line(image, x - 1, y + 2, x + 2, y + 2, ColorOf(SysColor::BtnShadow));
    Line(image, x + 2, y + 2, x + 2, y - 2, ColorOf(SysColor::BtnShadow));
}

} // namespace

QColor MappingCurveEditor::BackgroundColor()
{
    // One fifth of the way from the window colour to the text colour: with 255 and 0, a channel
    // becomes 255 - 51 = 204.
    const QColor w = ColorOf(SysColor::Window);
    const QColor t = ColorOf(SysColor::WindowText);
    return QColor(w.red() + (t.red() - w.red()) / 5, w.green() + (t.green() - w.green()) / 5,
                  w.blue() + (t.blue() - w.blue()) / 5);
}

MappingCurveEditor::MappingCurveEditor(QLabel* inputLabel, QLabel* outputLabel, QWidget* parent)
    : QFrame(parent), inputLabel_(inputLabel), outputLabel_(outputLabel)
{
    resize(kFrame, kFrame);
    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("MappingCurvePaintBox"));
    box_->setGeometry(kBorder, kBorder, kFrame - 2 * kBorder, kFrame - 2 * kBorder);
    // Without tracking, moves would arrive only while a button is held, and the labels could not
    // follow a hovering cursor.
    box_->setMouseTracking(true);
    box_->installEventFilter(this);
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &MappingCurveEditor::TimerTick);
    HideLabels();
}

MappingCurveEditor::~MappingCurveEditor() = default;

void MappingCurveEditor::SetCursorSeam(std::function<QPoint()> seam) { CursorSeam() = std::move(seam); }

// Null is accepted: the mouse handlers then do nothing and only the empty grid is drawn. A drag in
// progress is dropped, because its index belongs to the previous curve.
void MappingCurveEditor::SetController(PFContinuousPropertyController* controller)
{
    controller_ = controller;
    dragging_ = false;
    deleting_ = false;
    dragged_ = -1;
    Invalidate();
}

void MappingCurveEditor::Reset()
{
    dragging_ = false;
    deleting_ = false;
    dragged_ = -1;
    HideLabels();
    Invalidate();
}

void MappingCurveEditor::Invalidate()
{
    needsRender_ = true;
    box_->update();
}

int MappingCurveEditor::OffX() const { return (box_->width() - kGraph) / 2; }
int MappingCurveEditor::OffY() const { return (box_->height() - kGraph) / 2; }
int MappingCurveEditor::ColumnOf(double output) const { return OffX() + static_cast<int>(output * kGraph); }
// The 14-bit input loses its low 7 bits and is counted up from the bottom edge: 8192 >> 7 = 64
// rows above it. Inputs less than 128 apart can therefore share a row.
int MappingCurveEditor::RowOf(int input) const { return OffY() + kGraph - (input >> 7); }

// Needs a controller; the mouse handlers check for one before they call this.
void MappingCurveEditor::Edit(const std::function<void()>& change)
{
    EditMapping(*controller_, change);
}

void MappingCurveEditor::BoxMouseDown(Qt::MouseButton button, int x, int y)
{
    if (button != Qt::LeftButton || !controller_)
        return;
    deleting_ = false;
    // Both are measured from the graph's lower left corner, so that row grows upwards like the
    // input.
    const int row = OffY() + kGraph - y;
    const int col = x - OffX();
    const PFMIDIMappingCurve& curve = controller_->Curve();
    dragged_ = -1;
    for (int k = 0; k < curve.Count(); ++k) {
        const MIDIMappingPoint& p = curve.Point(k);
        const int pointRow = p.input >> 7;
        const double pointCol = p.output * kGraph;
        if (row - kHit < pointRow && pointRow < row + kHit && col - kHit < pointCol && pointCol < col + kHit) {
            dragged_ = k;
            break;
        }
    }
    // No handle was hit, so a press close enough to the line inserts a point there and goes on to
    // drag it.
    if (dragged_ < 0 && row >= 0 && row <= kGraph) {
        const int input = row * kMidi7BitStep;
        const int v = static_cast<int>(curve.Evaluate(input) * kGraph);
        if (col - kHit < v && v < col + kHit) {
            int inserted = -1;
            // The point takes the curve's own column v, not the pressed one, so inserting it bends
            // the line by less than a pixel's rounding.
            Edit([&] { inserted = controller_->Curve().InsertPoint(input, static_cast<double>(v) / kGraph); });
            dragged_ = inserted;
            Invalidate();
        }
    }
    if (dragged_ < 0)
        return;
    dragging_ = true;
    const int last = curve.Count() - 1;
    // The end points keep their rows, the first at the bottom and the last at the top, so only
    // their output can change. An inner point may move as far as its neighbours' rows, which keeps
    // the points in input order; the next point has the higher input and so the smaller y.
    if (dragged_ == 0) {
        rowMin_ = rowMax_ = OffY() + kGraph;
    } else if (dragged_ == last) {
        rowMin_ = rowMax_ = OffY();
    } else {
        rowMin_ = RowOf(curve.Point(dragged_ + 1).input);
        rowMax_ = RowOf(curve.Point(dragged_ - 1).input);
    }
    colMin_ = OffX();
    colMax_ = OffX() + kGraph;
    const MIDIMappingPoint& p = curve.Point(dragged_);
    ShowLabels(x, y, p.input >> 7, p.output);
}

void MappingCurveEditor::BoxMouseMove(int x, int y)
{
    if (!controller_)
        return;
    if (dragging_) {
        const int last = controller_->Curve().Count() - 1;
        const bool inner = dragged_ > 0 && dragged_ < last;
        // Pulling an inner point out of the box only marks it for removal. The curve stays as it
        // is until the release, and coming back inside clears the mark and moves the point again.
        // End points are clamped instead, so they cannot be removed.
        if (inner && (x < 0 || y < 0 || x > box_->width() || y > box_->height())) {
            HideLabels();
            deleting_ = true;
        } else {
            const int cy = std::clamp(y, rowMin_, rowMax_);
            const int cx = std::clamp(x, colMin_, colMax_);
            // Inverse of RowOf and ColumnOf: 64 rows above the bottom gives 64 * kMidi7BitStep,
            // and the graph's left and right edges give outputs 0 and 1.
            const int input = (OffY() - cy + kGraph) * kMidi7BitStep;
            const double output = static_cast<double>(cx - OffX()) / kGraph;
            Edit([&] { controller_->Curve().MovePoint(dragged_, input, output); });
            deleting_ = false;
        }
        Invalidate();
    }
    // Also runs with no button held, and shows the values under the cursor rather than those of
    // the dragged point.
    if (x >= OffX() && x <= OffX() + kGraph && y >= OffY() && y <= OffY() + kGraph) {
        ShowLabels(x, y, OffY() - y + kGraph, static_cast<double>(x - OffX()) / kGraph);
        timer_->start();
    }
}

void MappingCurveEditor::BoxMouseUp(Qt::MouseButton button)
{
    if (button != Qt::LeftButton || !controller_)
        return;
    dragging_ = false;
    if (deleting_) {
        const int index = dragged_;
        Edit([&] { controller_->Curve().RemovePoint(index); });
        deleting_ = false;
    }
    dragged_ = -1;
    Invalidate();
}

// Each label follows the cursor along one axis and keeps its other coordinate. The frame's own
// position is added, so the labels are placed as children of the frame's parent. Either label may
// be null.
void MappingCurveEditor::ShowLabels(int x, int y, int inputRow, double output)
{
    if (inputLabel_) {
        inputLabel_->setText(QString::number(inputRow));
        inputLabel_->move(inputLabel_->x(), y + this->y() - inputLabel_->height() / 2);
        inputLabel_->show();
    }
    if (outputLabel_) {
        outputLabel_->setText(outputText ? outputText(output) : QString());
        outputLabel_->move(x + this->x() - outputLabel_->width() / 2, outputLabel_->y());
        outputLabel_->show();
    }
}

void MappingCurveEditor::HideLabels()
{
    if (inputLabel_)
        inputLabel_->hide();
    if (outputLabel_)
        outputLabel_->hide();
}

// Leaving the box is noticed by polling, since the event filter handles no leave event; the timer
// runs until then.
void MappingCurveEditor::TimerTick()
{
    const QPoint at = box_->mapFromGlobal(CursorPos());
    if (!box_->rect().contains(at)) {
        HideLabels();
        timer_->stop();
    }
}

void MappingCurveEditor::RenderInto(QImage& image)
{
    const int offX = OffX();
    const int offY = OffY();
    const QColor background = BackgroundColor();
    image.fill(background);
    QPainter p(&image);
    // Stays one pixel inside the graph's edges, leaving a rim in the background colour.
    p.fillRect(QRect(QPoint(offX + 1, offY + 1), QPoint(offX + kGraph - 1, offY + kGraph - 1)),
               ColorOf(SysColor::Window));
    p.setPen(background);
    p.drawLine(image.width() / 2, 0, image.width() / 2, image.height() - 1);
    p.drawLine(0, image.height() / 2, image.width() - 1, image.height() / 2);
    if (!controller_)
        return;
    const PFMIDIMappingCurve& curve = controller_->Curve();
    p.setPen(ColorOf(SysColor::WindowText));
    // The curve needs at least one point here, as Point(0) is read unchecked. Starting on the
    // bottom row adds a vertical stroke if the first point lies higher.
    QPoint from(ColumnOf(curve.Point(0).output), offY + kGraph);
    for (int k = 0; k < curve.Count(); ++k) {
        // Leaving out the point marked for removal joins its neighbours directly, which previews
        // the curve as it will be after the release.
        if (deleting_ && k == dragged_)
            continue;
        const QPoint to(ColumnOf(curve.Point(k).output), RowOf(curve.Point(k).input));
        p.drawLine(from, to);
        from = to;
    }
    // DrawCurveHandle opens its own painter on this image, and an image takes only one active
    // painter at a time.
    p.end();
    for (int k = 0; k < curve.Count(); ++k) {
        if (dragging_ && k == dragged_)
            continue;
        DrawCurveHandle(image, ColumnOf(curve.Point(k).output), RowOf(curve.Point(k).input));
    }
    // The dragged handle comes last so that it lies on top of the others; it disappears while the
    // point is marked for removal.
    if (dragging_ && !deleting_ && dragged_ >= 0 && dragged_ < curve.Count())
        DrawCurveHandle(image, ColumnOf(curve.Point(dragged_).output), RowOf(curve.Point(dragged_).input));
}

QImage MappingCurveEditor::Render()
{
    // A new image has undefined pixels, so a change of size forces a full render.
    if (bitmap_.size() != box_->size()) {
        bitmap_ = QImage(box_->size(), QImage::Format_RGB32);
        needsRender_ = true;
    }
    if (needsRender_) {
        RenderInto(bitmap_);
        needsRender_ = false;
    }
    return bitmap_;
}

// The frame's sunken edge, two pixels deep.
void MappingCurveEditor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    p.setPen(ColorOf(SysColor::BtnShadow));
    p.drawLine(0, 0, w - 2, 0);
    p.drawLine(0, 0, 0, h - 2);
    p.setPen(ColorOf(SysColor::DkShadow3D));
    p.drawLine(1, 1, w - 3, 1);
    p.drawLine(1, 1, 1, h - 3);
    p.setPen(ColorOf(SysColor::BtnHighlight));
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.setPen(ColorOf(SysColor::Light3D));
    p.drawLine(1, h - 2, w - 2, h - 2);
    p.drawLine(w - 2, 1, w - 2, h - 2);
}

bool MappingCurveEditor::eventFilter(QObject* watched, QEvent* event)
{
    // The box is a plain widget, so its painting and mouse handling happen here; returning true
    // keeps its own handlers from running as well.
    if (watched != box_)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint: {
        const QImage image = Render();
        QPainter p(box_);
        p.drawImage(0, 0, image);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint at = e->position().toPoint();
        BoxMouseDown(e->button(), at.x(), at.y());
        return true;
    }
    case QEvent::MouseMove: {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        BoxMouseMove(at.x(), at.y());
        return true;
    }
    case QEvent::MouseButtonRelease:
        BoxMouseUp(static_cast<QMouseEvent*>(event)->button());
        return true;
    default:
        return QFrame::eventFilter(watched, event);
    }
}

} // namespace pf
