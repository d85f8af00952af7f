#include "patch/PFMIDIMappingCurve.h"

#include "patch/PFMidiControl.h"
#include "signal/SGTextStream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void PFMIDIMappingCurve::Reset()
{
    points_.assign({MIDIMappingPoint{0, 0.0}, MIDIMappingPoint{kInputEnd, 1.0}});
}

double PFMIDIMappingCurve::Evaluate(int value) const
{
    // The invariant guarantees two points or more with inputs rising from 0 to 16384. Where two
    // points share an input, the search below lands past both, so that input takes the later
    // point's output; the guards only keep a broken invariant from a division or an index.
    const int count = Count();
    if (count < 2)
        return count == 1 ? points_[0].output : 0.0;
    if (value >= kMidiValueMax)
        return points_.back().output;
    if (value < 0)
        value = 0;
    int i = count - 1;
    for (int k = 0; k < count - 1; ++k) {
        if (points_[static_cast<std::size_t>(k)].input > value) {
            i = k;
            break;
        }
    }
    if (i == 0)
        return points_[0].output;
    const MIDIMappingPoint& p0 = points_[static_cast<std::size_t>(i) - 1];
    const MIDIMappingPoint& p1 = points_[static_cast<std::size_t>(i)];
    if (p1.input <= p0.input || value < p0.input)
        return p1.output;
    // An 18-bit fixed-point fraction along the segment, truncated.
    const uint32_t f = (static_cast<uint32_t>(value - p0.input) * 262144u) / static_cast<uint32_t>(p1.input - p0.input);
    return (f * p1.output + (262144.0 - f) * p0.output) / 262144.0;
}

bool PFMIDIMappingCurve::IsValid(const std::vector<MIDIMappingPoint>& points)
{
    if (points.size() < 2 || points.front().input != 0 || points.back().input != kInputEnd)
        return false;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double y = points[k].output;
        if (!std::isfinite(y) || y < 0.0 || y > 1.0)
            return false;
        if (k > 0 && points[k].input < points[k - 1].input)
            return false;
    }
    return true;
}

bool PFMIDIMappingCurve::Assign(std::vector<MIDIMappingPoint> points)
{
    if (!IsValid(points))
        return false;
    points_ = std::move(points);
    return true;
}

namespace {
double ClampOutput(double y)
{
    if (!(y >= 0.0))
        return 0.0;
    return y > 1.0 ? 1.0 : y;
}
} // namespace

int PFMIDIMappingCurve::InsertPoint(int input, double output)
{
    if (input <= 0 || input >= kInputEnd)
        return -1;
    auto it = std::lower_bound(points_.begin(), points_.end(), input,
                               [](const MIDIMappingPoint& p, int v) { return p.input < v; });
    if (it != points_.end() && it->input == input)
        return -1;
    it = points_.insert(it, MIDIMappingPoint{input, ClampOutput(output)});
    return static_cast<int>(it - points_.begin());
}

bool PFMIDIMappingCurve::MovePoint(int index, int input, double output)
{
    if (index < 0 || index >= Count())
        return false;
    MIDIMappingPoint& p = points_[static_cast<std::size_t>(index)];
    if (index > 0 && index < Count() - 1) {
        // Strictly between the neighbours, except that a point read sharing its input with a
        // neighbour may keep it: lo <= p.input <= hi even when the neighbours are one apart or equal.
        const int lo = std::min(points_[static_cast<std::size_t>(index) - 1].input + 1, p.input);
        const int hi = std::max(points_[static_cast<std::size_t>(index) + 1].input - 1, p.input);
        p.input = std::clamp(input, lo, hi);
    }
    p.output = ClampOutput(output);
    return true;
}

bool PFMIDIMappingCurve::RemovePoint(int index)
{
    if (index <= 0 || index >= Count() - 1)
        return false;
    points_.erase(points_.begin() + index);
    return true;
}

pf::TextWriter& operator<<(pf::TextWriter& out, const MIDIMappingPoint& point)
{
    return out << '{' << point.input << ',' << point.output << '}';
}

pf::TextReader& operator>>(pf::TextReader& in, MIDIMappingPoint& point)
{
    int input = 0;
    double output = 0.0;
    in.GetNonWhite();
    in.ReadInt(input);
    in.GetNonWhite();
    in.ReadDouble(output);
    in.GetNonWhite();
    if (in.Good()) {
        point.input = input;
        point.output = output;
    }
    return in;
}

void WriteBreakpointList(pf::TextWriter& out, const PFMIDIMappingCurve& curve)
{
    out << "{ ";
    for (int i = 0; i < curve.Count(); ++i) {
        if (i > 0)
            out << ", ";
        out << curve.Point(i);
    }
    out << " } ";
}

bool ReadBreakpointList(pf::TextReader& in, PFMIDIMappingCurve& curve)
{
    std::vector<MIDIMappingPoint> points;
    int c = in.GetNonWhite();
    if (c == '{') {
        c = in.GetNonWhite();
        while (in.Good() && c != '}') {
            in.Unget();
            MIDIMappingPoint p;
            in >> p;
            if (!in.Good())
                break;
            if (points.size() < 4096) // a curve editor never makes more; bounds a hostile text
                points.push_back(p);
            c = in.GetNonWhite();
            if (c == ',')
                c = in.GetNonWhite();
        }
    }
    if (curve.Assign(std::move(points)))
        return true;
    curve.Reset();
    return false;
}
