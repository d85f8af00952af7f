#pragma once
// "SSpat": places a mono input at a source that travels around a closed path in the plane in
// front of a listener, and renders it to a left and a right outlet with a Doppler delay and a
// level that falls with distance, plus a third outlet, a send for a reverb elsewhere in the patch,
// that grows as the source moves away. x runs from left (-1) to right (+1), y from the listener's
// side (-1) away from it (+1); the listener stands on the line y = -1.
//
// The path is a closed trigonometric spline through the control points of PathSegments
// ("x,y, x,y, ..."), moved by PathOriginX/Y, turned by PathRotation (radians) and scaled by
// PathScale; those five are set by the editor window and by presets, never mapped or automated.
// Velocity is in control points per second (negative runs backwards). Once per block the source
// steps along the path; its point is projected onto the listener line from a point Separation / 2
// behind it, which gives the pan and a distance; the distance goes through a lag (at 5 x points x
// Velocity Hz, block rate) and sets the level and the Doppler delay (distance x DopplerAmount x
// 40 / 342 s, read from a one-second ring that older input wraps around).
//
// Guards where the plain arithmetic fails: a source on the line y = -1 - Separation / 2 would
// divide by zero (the divisor is held 1e-3 away from 0, its sign kept), a distance that is not
// finite leaves the smoothed distance as it was, delays far longer than the ring are wrapped in
// one step, a phase running backwards is kept within 0..1, and a path text that cannot be read (no
// point, or something other than a number where a number belongs) plays the default path, the one
// the editor window then shows.
//
// Threads: Process runs on the audio thread under the graph lock. The properties are written
// without a lock (the window writes the path's properties under the graph lock, so a block sees
// a move of the origin whole) and taken at the next block.

#include "signal/SGDelayLine.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGTrigSplinePath.h"
#include "signal/SGVInterp.h"

class PFSSpat final : public SGSignalProcessor {
public:
    static_assert(SGTrigSplinePath::kMaxTextLength <= SGCStringProperty::kLongestReadLength);
    static constexpr int kPathCapacity = 2048;
    static constexpr const char* kDefaultPath = "0,0.5, -0.5,-0.2, 0.5,-0.2";
    static constexpr double kSpeedOfSound = 342.0; // units per second
    static constexpr double kDopplerUnits = 40.0;  // distance units per DopplerAmount
    static constexpr float kMinDivisor = 1e-3f;    // the projection's divisor, kept this far from 0
    static constexpr uint32_t kPanEntries = 1024;

    // Outlets.
    static constexpr int kLeft = 0;
    static constexpr int kRight = 1;
    static constexpr int kReverbSend = 2;

    PFSSpat();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new spatialiser's state with the current properties: an empty line, the source at
    // the path's start, the distance at 1, ramps and lag unset. (Transport starts and stops do not
    // reset.)
    void Reset() override;

    // Reads back the longest text the point editor writes (a hundred points).
    SGCStringProperty pathSegments{kDefaultPath, SGTrigSplinePath::kMaxTextLength};
    SGDoubleProperty pathOriginX{0.0};
    SGDoubleProperty pathOriginY{0.0};
    SGDoubleProperty pathRotation{0.0};
    SGDoubleProperty pathScale{1.0};
    SGDoubleProperty velocity{0.5};
    SGDoubleProperty scale{1.0};
    SGDoubleProperty dopplerAmount{1.0};
    SGDoubleProperty amplitudeAmount{1.0};
    SGDoubleProperty separation{1.0};
    SGDoubleProperty reverbScaling{1.0};

    // ---- State, for tests and the window
    const SGTrigSplinePath& Path() const { return path_; }
    float Phase() const { return phase_; }
    float PhaseIncrement() const { return increment_; }
    float SmoothedDistance() const { return smoothed_; }
    float LagWeight() const { return lagC_; } // c of the distance lag
    // Where the source was in the last block.
    float SourceX() const { return sourceX_; }
    float SourceY() const { return sourceY_; }
    const SGVInterp& LeftGain() const { return left_; }
    const SGVInterp& RightGain() const { return right_; }
    const SGVInterp& DirectDelay() const { return direct_.delay; }
    const SGDelayLine& Line() const { return line_; }

private:
    // A read of the line whose delay ramps linearly over each block to distance a x factor b / 342
    // seconds (the first delay is taken at once).
    struct DelayTap {
        SGVInterp delay;
        void Process(const SGDelayLine& line, float a, float b, SGSignal& out);
    };

    void UpdateMotion();

    SGStaticPropertyTable table_;
    SGTrigSplinePath path_{kPathCapacity};
    float pathStart_ = 0.0f;
    float pathLength_ = 1.0f;
    float phase_ = 0.0f;
    float increment_ = 0.01f;
    SGDelayLine line_{1.0};
    DelayTap direct_;
    DelayTap reverb_;
    SGFunctionTable pan_{kPanEntries};
    SGVInterp left_;
    SGVInterp right_;
    float smoothed_ = 1.0f;
    float lagOneMinusC_ = 0.0f;
    float lagC_ = 1.0f;
    float sourceX_ = 0.0f;
    float sourceY_ = 0.0f;
};
