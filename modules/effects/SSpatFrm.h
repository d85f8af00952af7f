#pragma once
// The editor window of the spatialiser. On the left, the point editor where the user draws the
// path's control points; beside it the trajectory view, which shows the closed curve as the
// processor follows it (origin, rotation and scale applied) with its start (red) and its origin
// (a blue cross). A drag in the trajectory view moves the path (the origin stops at -1 and +1 in
// each axis); with Ctrl held it rotates the path (up by the view's height: one full turn), with
// Shift it scales it (within 0.1 .. 5). The keys are read again at every move, so pressing or
// letting go of one switches the drag. Six sliders on the right: velocity, scale, Doppler amount,
// amplitude amount, separation and reverb scaling.
//
// The window keeps a copy of the path to draw from; every edit of the path is written to the
// processor's properties under the graph lock (a move writes both origin coordinates at once). A
// press in the point editor that changes no point (a click on empty space) writes nothing.
//
// User-interface thread only.

#include <memory>
#include <string>

#include "controls/TContraptionForm.h"

class KSDWSlider;
class KSTrigSplineEdit;
class SGTrigSplinePath;

namespace pf {
class PaintBox;
class Canvas;
} // namespace pf

class TSSpatForm final : public TContraptionForm {
    Q_OBJECT

public:
    enum class DragMode { None, Move, Rotate, Scale };
    static constexpr float kMinScale = 0.1f;
    static constexpr float kMaxScale = 5.0f;
    static constexpr float kTurn = 6.2831852f; // the rotation is kept within +-this

    explicit TSSpatForm(PFContraption& contraption);
    ~TSSpatForm() override;

    KSTrigSplineEdit* PointEditor() const { return editor_; }
    pf::PaintBox* TrajectoryView() const { return view_; }
    KSDWSlider* RateSlider() const { return sliders_[0]; }
    KSDWSlider* ScaleSlider() const { return sliders_[1]; }
    KSDWSlider* DopplerSlider() const { return sliders_[2]; }
    KSDWSlider* AmpSlider() const { return sliders_[3]; }
    KSDWSlider* SeparationSlider() const { return sliders_[4]; }
    KSDWSlider* ReverbSlider() const { return sliders_[5]; }
    DragMode Mode() const { return mode_; }
    const SGTrigSplinePath& WindowPath() const { return *path_; }

    void UpdateFromContraption() override;

    // The trajectory view's pixel of a point of the plane.
    QPoint ViewPixel(float x, float y) const;

private:
    void PointsChanged();
    void PaintTrajectory(pf::Canvas& canvas) const;
    void ViewMouseDown(unsigned shift, int x, int y);
    void ViewMouseMove(unsigned shift, int x, int y);
    void ApplyPlacement();
    // Writes the path's properties with fn under the graph lock; the preset then shows none.
    template <class Fn>
    void WritePath(Fn&& fn);

    KSTrigSplineEdit* editor_;
    pf::PaintBox* view_;
    KSDWSlider* sliders_[6];
    std::unique_ptr<SGTrigSplinePath> path_;
    // The point editor's text as the window last took or wrote it: a release that leaves it as it
    // was writes nothing.
    std::string editorText_;
    float originX_ = 0.0f;
    float originY_ = 0.0f;
    double rotation_ = 0.0;
    double scale_ = 1.0;
    DragMode mode_ = DragMode::None;
    QPoint last_;
};
