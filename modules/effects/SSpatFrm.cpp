/*
 * Turns point edits and pointer drags into the spatialiser's path properties and draws the
 * resulting curve. UpdateFromContraption loads the properties into the window's own copy (text,
 * origin, rotation, scale), ApplyPlacement hands the placement to path_, and PaintTrajectory
 * samples path_. Edits run the other way: PointsChanged and ViewMouseMove change the copy first,
 * then write it to the processor through WritePath and repaint. A drag needs ViewMouseDown first,
 * since it sets the mode and the point from which the first move is measured.
 */
#include "modules/effects/SSpatFrm.h"

#include <cmath>

#include <QFontDatabase>
#include <QFrame>

#include "controls/KSDWSlider.h"
#include "controls/KSTrigSplineEdit.h"
#include "modules/effects/FormParts.h"
#include "modules/effects/PFSSpat.h"
#include "modules/effects/PaintBox.h"
#include "signal/GraphLock.h"
#include "signal/SGTrigSplinePath.h"

namespace {

constexpr int kViewSize = 153;
constexpr int kViewTop = 36;
constexpr int kEditorX = 6;
constexpr int kTrajectoryX = 167;
constexpr int kSpatLabelX = 330;
constexpr int kSliderX = 424;
constexpr int kSpatSliderWidth = 122;
constexpr int kSpatFirstRow = 32;
constexpr int kSpatRow = 26;

const QColor kSpatTeal(0, 128, 128);

// Ctrl is tested first, so it wins when both keys are held. None is not a possible result: a drag
// ends when the button is released, not through the keys.
TSSpatForm::DragMode ModeOf(unsigned shift)
{
    if (shift & pf::ssCtrl)
        return TSSpatForm::DragMode::Rotate;
    if (shift & pf::ssShift)
        return TSSpatForm::DragMode::Scale;
    return TSSpatForm::DragMode::Move;
}

} // namespace

TSSpatForm::TSSpatForm(PFContraption& contraption)
    : TContraptionForm(contraption), path_(std::make_unique<SGTrigSplinePath>(PFSSpat::kPathCapacity))
{
    SetClientSize(552, 193);
    pf::AddLabel(*this, kEditorX, 20, 100, 14, "Path:");
    pf::AddLabel(*this, kTrajectoryX, 20, 100, 14, "Trajectory:");

    QFrame* panel1 = pf::AddSunkenPanel(*this, kEditorX, kViewTop, kViewSize, palette().color(QPalette::Window));
    editor_ = new KSTrigSplineEdit(panel1);
    editor_->setGeometry(panel1->contentsRect());
    editor_->SetCommaText(PFSSpat::kDefaultPath);
    editor_->OnChange = [this](QWidget*) { PointsChanged(); };

    QFrame* panel2 = pf::AddSunkenPanel(*this, kTrajectoryX, kViewTop, kViewSize, Qt::black);
    view_ = new pf::PaintBox(panel2);
    view_->setGeometry(panel2->contentsRect());
    view_->SetBackgroundColor(Qt::black);
    view_->OnPaint = [this](pf::Canvas& canvas) { PaintTrajectory(canvas); };
    view_->OnMouseDown = [this](QWidget*, pf::MouseButton, unsigned shift, int x, int y) { ViewMouseDown(shift, x, y); };
    view_->OnMouseMove = [this](QWidget*, unsigned shift, int x, int y) { ViewMouseMove(shift, x, y); };
    view_->OnMouseUp = [this](QWidget*, pf::MouseButton, unsigned, int, int) { mode_ = DragMode::None; };

    // Labels, limits and the accessors in the header share one order: row 0 is RateSlider(), row 5
    // ReverbSlider(). Moving a row here without the accessors would bind a slider to the wrong
    // property.
    const char* labels[] = {"Velocity:",  "Scale:",      "Doppler Amount:",
                            "Amp Amount:", "Separation:", "Reverb Scaling:"};
    const double limits[][2] = {{-3.0, 3.0}, {1.0, 20.0}, {0.0, 2.0}, {0.0, 1.0}, {1.0, 10.0}, {0.5, 2.0}};
    for (int row = 0; row < 6; ++row) {
        const int y = kSpatFirstRow + row * kSpatRow;
        pf::AddLabel(*this, kSpatLabelX, y + 4, kSliderX - kSpatLabelX - 4, 14, labels[row]);
        auto* slider = Add<KSDWSlider>(kSliderX, y, kSpatSliderWidth, 22);
        slider->SetOrientation(soHorizontal);
        slider->SetMin(limits[row][0]);
        slider->SetMax(limits[row][1]);
        sliders_[row] = slider;
    }
    RateSlider()->SetTickStyle(tsAuto);
    RateSlider()->SetFrequency(3.0);
    RateSlider()->SetEndTicks(false);

    // The placement members still hold their defaults here (origin 0, rotation 0, scale 1), so the
    // default path is shown unmoved until the properties are read.
    ApplyPlacement();
    editorText_ = editor_->CommaText();
    path_->SetPath(editorText_);

    BindSlider(RateSlider(), "Velocity");
    BindSlider(ScaleSlider(), "Scale");
    BindSlider(DopplerSlider(), "DopplerAmount");
    BindSlider(AmpSlider(), "AmplitudeAmount");
    BindSlider(SeparationSlider(), "Separation");
    BindSlider(ReverbSlider(), "ReverbScaling");
}

// Defined here because unique_ptr needs the complete SGTrigSplinePath to delete it, and the header
// only declares that class.
TSSpatForm::~TSSpatForm() = default;

void TSSpatForm::ApplyPlacement()
{
    path_->SetOrigin(originX_, originY_);
    path_->SetRotation(rotation_);
    path_->SetScale(scale_);
}

void TSSpatForm::UpdateFromContraption()
{
    const PFSSpat& p = ProcessorAs<PFSSpat>();
    // The editor reads the text as the processor does; for a text both refuse it shows the
    // default path, which the processor then plays. The text itself stays as it was.
    if (!editor_->SetCommaText(*p.pathSegments.Snapshot()))
        editor_->SetCommaText(PFSSpat::kDefaultPath);
    // The text is read back from the editor instead of being copied from the property, so
    // PointsChanged later compares two texts that the editor itself produced.
    editorText_ = editor_->CommaText();
    path_->SetPath(editorText_);
    originX_ = static_cast<float>(p.pathOriginX.Get());
    originY_ = static_cast<float>(p.pathOriginY.Get());
    rotation_ = p.pathRotation.Get();
    scale_ = p.pathScale.Get();
    ApplyPlacement();
    view_->Invalidate();
    editor_->Invalidate();
}

// fn may capture locals by reference, as it is used before WritePath returns. The preset is marked
// as modified outside the function that runs under the lock.
template <class Fn>
void TSSpatForm::WritePath(Fn&& fn)
{
    pf::UnderGraphLock(Processor(), fn);
    PresetModified();
}

void TSSpatForm::PointsChanged()
{
    const std::string text = editor_->CommaText();
    if (text == editorText_)
        return; // the release ended a press that changed no point
    editorText_ = text;
    path_->SetPath(text);
    view_->Invalidate();
    PFSSpat& p = ProcessorAs<PFSSpat>();
    // The property is compared separately because it can differ from editorText_: a refused text
    // stays in the property while the editor shows the default path.
    if (p.pathSegments.Get() != text)
        WritePath([&] { p.pathSegments.SetValue(text); });
}

// Maps -1..1 in each axis onto the view, with y pointing up. In a view 151 pixels wide the centre
// is 75, so x = -1 gives 0 and x = 1 gives 150.
QPoint TSSpatForm::ViewPixel(float x, float y) const
{
    const int cx = view_->width() / 2;
    const int cy = view_->height() / 2;
    return {pf::TruncToPixel(cx + cx * static_cast<double>(x)), pf::TruncToPixel(cy - cy * static_cast<double>(y))};
}

void TSSpatForm::PaintTrajectory(pf::Canvas& canvas) const
{
    const int w = view_->width();
    const int h = view_->height();
    const int cx = w / 2;
    const int cy = h / 2;
    canvas.SetBrushColor(Qt::black);
    canvas.SetPenColor(kSpatTeal);
    canvas.SetPenWidth(1);
    canvas.Rectangle(0, 0, w, h);

    // The closed curve, 200 steps round.
    const int n = path_->GetPointCount();
    float x = 0.0f, y = 0.0f;
    path_->Evaluate(0.0f, x, y);
    const QPoint start = ViewPixel(x, y);
    canvas.MoveTo(start.x(), start.y());
    for (int k = 0; k <= 200; ++k) {
        // The parameter runs from 0 to the point count n: with 4 points each step is 0.02. Should
        // rounding carry t past n, the loop stops early and the line back to the start closes the
        // curve.
        const double t = k * 0.005 * n;
        if (t > n)
            break;
        path_->Evaluate(static_cast<float>(t), x, y);
        const QPoint p = ViewPixel(x, y);
        canvas.LineTo(p.x(), p.y());
    }
    canvas.LineTo(start.x(), start.y());

    // The start, and the origin's cross.
    canvas.SetBrushColor(Qt::red);
    canvas.SetPenColor(Qt::red);
    canvas.Rectangle(start.x() - 1, start.y() - 1, start.x() + 2, start.y() + 2);
    canvas.SetPenColor(Qt::blue);
    // The origin is scaled like a curve point: 0.4 with a centre of 75 puts the cross 30 pixels to
    // the right. oy is subtracted below because pixel rows grow downwards.
    const int ox = pf::TruncToPixel(cx * static_cast<double>(originX_));
    const int oy = pf::TruncToPixel(cy * static_cast<double>(originY_));
    canvas.MoveTo(cx - 3 + ox, cy - oy);
    canvas.LineTo(cx + 4 + ox, cy - oy);
    canvas.MoveTo(cx + ox, cy - 3 - oy);
    canvas.LineTo(cx + ox, cy + 4 - oy);

    canvas.SetBrushColor(Qt::blue);
    canvas.SetFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    canvas.SetFontColor(Qt::white);
    canvas.TextOut(4, h - 18, QStringLiteral("L"));
    canvas.TextOut(w - 11, h - 18, QStringLiteral("R"));
}

// A press only records where the drag starts and writes nothing. The button is not examined, so
// whichever one is pressed starts a drag.
void TSSpatForm::ViewMouseDown(unsigned shift, int x, int y)
{
    last_ = QPoint(x, y);
    mode_ = ModeOf(shift);
}

void TSSpatForm::ViewMouseMove(unsigned shift, int x, int y)
{
    if (mode_ == DragMode::None)
        return;
    mode_ = ModeOf(shift);
    // The view spans 2 units, from -1 to 1, so 15 pixels in a view 150 wide are 0.2. The factor
    // for dy is negative to make an upward drag positive.
    const float dx = static_cast<float>(x - last_.x()) * 2.0f / static_cast<float>(view_->width());
    const float dy = static_cast<float>(y - last_.y()) * -2.0f / static_cast<float>(view_->height());
    PFSSpat& p = ProcessorAs<PFSSpat>();
    switch (mode_) {
    case DragMode::Move: {
        // The step is shortened, so the origin lands on the limit: from 0.9 a step of 0.3 becomes
        // 0.1. As last_ still follows the pointer, dragging back moves the origin at once, without
        // first making up the distance lost.
        float mx = dx;
        if (originX_ + mx > 1.0f)
            mx = 1.0f - originX_;
        else if (originX_ + mx < -1.0f)
            mx = -originX_ - 1.0f;
        float my = dy;
        if (originY_ + my > 1.0f)
            my = 1.0f - originY_;
        else if (originY_ + my < -1.0f)
            my = -originY_ - 1.0f;
        originX_ += mx;
        originY_ += my;
        WritePath([&] {
            p.pathOriginX.SetValue(static_cast<double>(originX_));
            p.pathOriginY.SetValue(static_cast<double>(originY_));
        });
        break;
    }
    case DragMode::Rotate: {
        // Whole turns taken off at once: the pointer may be dragged far past the view.
        double r = static_cast<double>(dy) * 6.283 + rotation_;
        // fmod keeps the sign of r, so 7.0 becomes about 0.717 and -7.0 about -0.717. A dy of 1,
        // which is half the view's height, adds 6.283 radians.
        if (r > kTurn || r < -kTurn)
            r = std::fmod(r, static_cast<double>(kTurn));
        rotation_ = r;
        WritePath([&] { p.pathRotation.SetValue(rotation_); });
        break;
    }
    case DragMode::Scale: {
        // The drag adds to the scale and does not multiply it: a dy of 0.5 takes 1.0 to 1.5. The
        // lower limit keeps the scale above zero, so it can neither collapse the curve to a point
        // nor mirror it.
        double s = static_cast<double>(dy) + scale_;
        s = s < kMinScale ? kMinScale : s > kMaxScale ? kMaxScale : s;
        scale_ = s;
        WritePath([&] { p.pathScale.SetValue(scale_); });
        break;
    }
    case DragMode::None: break;
    }
    // The drawing copy takes the new placement only here, so each case above needs to change just
    // its own member and property.
    ApplyPlacement();
    view_->Invalidate();
    // Each move is measured from the one before, not from the press, so a change of keys in
    // mid-drag carries on from the current pointer position without a jump.
    last_ = QPoint(x, y);
}
