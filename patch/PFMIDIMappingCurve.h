#pragma once
// The mapping curve of a continuous controller: turns a 14-bit MIDI value (0..16383) into a
// fraction 0..1 of the controller's limits, by straight segments between points.
//
// Invariant, kept by every operation: at least two points, inputs never falling, the first input
// 0 and the last 16384, every output finite in 0..1. Two points may share an input (a step in the
// curve: a document may hold one), though the editor operations below never make a new pair. A
// curve read from a document that breaks the invariant is replaced by the default curve, so
// Evaluate on the audio thread never divides by zero or indexes outside the points.
//
// Threads: Evaluate runs on the audio thread inside the MIDI control server's lock; the curve editor
// changes points on the user-interface thread under the same lock.

#include <vector>

namespace pf {
class TextReader;
class TextWriter;
} // namespace pf

struct MIDIMappingPoint {
    int input = 0;       // 0..16384 on the MIDI value scale
    double output = 0.0; // 0..1
    bool operator==(const MIDIMappingPoint&) const = default;
};

class PFMIDIMappingCurve {
public:
    static constexpr int kInputEnd = 16384;

    PFMIDIMappingCurve() { Reset(); }

    // Fraction 0..1 for a MIDI value; values outside 0..16383 are taken as the nearest end.
    double Evaluate(int value) const;

    int Count() const { return static_cast<int>(points_.size()); }
    const MIDIMappingPoint& Point(int index) const { return points_[static_cast<std::size_t>(index)]; }
    const std::vector<MIDIMappingPoint>& Points() const { return points_; }

    // Whether a sequence of points meets the invariant.
    static bool IsValid(const std::vector<MIDIMappingPoint>& points);
    // Replaces the points when they meet the invariant; otherwise changes nothing and answers false.
    bool Assign(std::vector<MIDIMappingPoint> points);
    // The default curve: (0, 0.0), (16384, 1.0).
    void Reset();

    // Curve editor operations. InsertPoint adds a point at an input strictly between 0 and 16384
    // that no point has yet (output clamped to 0..1) and returns its index, else -1. MovePoint
    // keeps the input strictly between the neighbours' (the first and last points keep theirs;
    // a point that already shares its input with a neighbour may stay there) and clamps the
    // output. RemovePoint removes an inner point only.
    int InsertPoint(int input, double output);
    bool MovePoint(int index, int input, double output);
    bool RemovePoint(int index);

    bool operator==(const PFMIDIMappingCurve&) const = default;

private:
    std::vector<MIDIMappingPoint> points_;
};

// Text of one point: "{" input "," output "}".
pf::TextWriter& operator<<(pf::TextWriter& out, const MIDIMappingPoint& point);
pf::TextReader& operator>>(pf::TextReader& in, MIDIMappingPoint& point);

// The curve as a list: "{ " points joined by ", " " } ". Reading replaces the whole curve; a list
// that breaks the invariant (or is cut short) leaves the default curve. Returns false in that case.
void WriteBreakpointList(pf::TextWriter& out, const PFMIDIMappingCurve& curve);
bool ReadBreakpointList(pf::TextReader& in, PFMIDIMappingCurve& curve);
