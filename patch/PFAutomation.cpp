/*
 * Looks up automation values at a song time, and turns the record lists into text and back. Each
 * evaluation settles empty lists and times outside the records itself, then asks a callable for
 * the segment; the overloads differ only in whether that callable searches afresh or starts from
 * the caller's cursor, and both give the same value. The text half runs one writing loop and one
 * reading loop for the five record kinds, with a small per-record function plugged in. Reading
 * passes over punctuation unchecked and relies on the reader's Good state to stop.
 */
#include "patch/PFAutomation.h"

#include "signal/SGTextStream.h"

#include <type_traits>

namespace {

int NoCursor(const auto& list, double t)
{
    return list.SegmentOf(t);
}

template <class List, class Segment>
bool BoolAt(const List& list, double t, Segment segment)
{
    // The order of these tests matters: Front and Back need a record, and the two time tests leave
    // only times strictly between first and last, as SegmentOf requires. A single record is
    // answered by one of them, so the segment search sees at least two.
    if (list.Empty())
        return false;
    if (t <= list.Front().time)
        return list.Front().value;
    if (t >= list.Back().time)
        return list.Back().value;
    // With records at 0 (false), 24 (true) and 48 (false), time 24 still lies in segment 0 and
    // gives false, while 24.5 lies in segment 1 and gives true.
    return list[segment(t)].value;
}

template <class List, class Segment>
double DoubleAt(const List& list, double t, Segment segment)
{
    if (list.Empty())
        return 0.0;
    if (t <= list.Front().time)
        return list.Front().value;
    if (t >= list.Back().time)
        return list.Back().value;
    // The segment search guarantees time[i] < t <= time[i + 1], so the span is never zero.
    const int i = segment(t);
    const PFDoubleBreakpoint& a = list[i];
    const PFDoubleBreakpoint& b = list[i + 1];
    // From {0, 10} to {24, 20}, time 6 gives f = 0.25 and the value 12.5. Two records at one time
    // make a jump: at that time the earlier one's value is reached, just after it the line starts
    // from the later one.
    const double f = (t - a.time) / (b.time - a.time);
    return a.value + (b.value - a.value) * f;
}

template <class List, class Segment>
void RangeAt(const List& list, double t, float& low, float& high, Segment segment)
{
    if (list.Empty())
        return;
    if (t <= list.Front().time) {
        low = list.Front().low;
        high = list.Front().high;
        return;
    }
    if (t >= list.Back().time) {
        low = list.Back().low;
        high = list.Back().high;
        return;
    }
    const int i = segment(t);
    const PFRangeBreakpoint& a = list[i];
    const PFRangeBreakpoint& b = list[i + 1];
    // The times are subtracted and divided in double, and only the fraction is narrowed to float.
    const float f = static_cast<float>((t - a.time) / (b.time - a.time));
    low = a.low + (b.low - a.low) * f;
    high = a.high + (b.high - a.high) * f;
}

} // namespace

bool EvaluateBoolTimepoints(const PFBoolTimepointList& list, double t)
{
    return BoolAt(list, t, [&](double x) { return NoCursor(list, x); });
}

bool EvaluateBoolTimepoints(const PFBoolTimepointList& list, double t, int& cursor)
{
    // The cursor is written only when a segment is searched, so an empty list or a time outside
    // the records leaves it as it was. An outdated cursor does no harm, since SegmentOf checks it
    // against the list before using it.
    return BoolAt(list, t, [&](double x) { return list.SegmentOf(x, cursor); });
}

double EvaluateDoubleBreakpoints(const PFDoubleBreakpointList& list, double t)
{
    return DoubleAt(list, t, [&](double x) { return NoCursor(list, x); });
}

double EvaluateDoubleBreakpoints(const PFDoubleBreakpointList& list, double t, int& cursor)
{
    return DoubleAt(list, t, [&](double x) { return list.SegmentOf(x, cursor); });
}

void EvaluateRangeBreakpoints(const PFRangeBreakpointList& list, double t, float& low, float& high)
{
    RangeAt(list, t, low, high, [&](double x) { return NoCursor(list, x); });
}

void EvaluateRangeBreakpoints(const PFRangeBreakpointList& list, double t, float& low, float& high, int& cursor)
{
    RangeAt(list, t, low, high, [&](double x) { return list.SegmentOf(x, cursor); });
}

pf::TextWriter& operator<<(pf::TextWriter& out, const PFPresetTimepoint& r)
{
    return out << '{' << r.time << ", " << r.preset << '}';
}

pf::TextWriter& operator<<(pf::TextWriter& out, const PFBoolTimepoint& r)
{
    return out << '{' << r.time << ", " << (r.value ? 1 : 0) << '}';
}

pf::TextWriter& operator<<(pf::TextWriter& out, const PFIntegerBreakpoint& r)
{
    return out << '{' << r.time << ", " << r.value << '}';
}

pf::TextWriter& operator<<(pf::TextWriter& out, const PFRangeBreakpoint& r)
{
    return out << '{' << r.time << ", {" << static_cast<double>(r.low) << ", " << static_cast<double>(r.high) << "}}";
}

namespace {

// Reads "{" time "," value "}" without checking the three characters; the record changes only when
// the whole item was read.
template <class V, class Store>
void ReadPair(pf::TextReader& in, Store store)
{
    double time = 0.0;
    V value{};
    in.GetNonWhite();
    in.ReadDouble(time);
    in.GetNonWhite();
    // Every value type other than double is read as an integer, bools included.
    if constexpr (std::is_same_v<V, double>)
        in.ReadDouble(value);
    else
        in.ReadInt(value);
    in.GetNonWhite();
    if (in.Good())
        store(time, value);
}

} // namespace

pf::TextReader& operator>>(pf::TextReader& in, PFPresetTimepoint& r)
{
    ReadPair<int>(in, [&](double t, int v) { r = {t, v}; });
    return in;
}

pf::TextReader& operator>>(pf::TextReader& in, PFBoolTimepoint& r)
{
    ReadPair<int>(in, [&](double t, int v) {
        // A value such as 2 leaves r unchanged and fails the reader, so ReadList stops before
        // appending the record.
        if (v == 0 || v == 1)
            r = {t, v == 1};
        else
            in.SetFailed(); // a bool is written 0 or 1
    });
    return in;
}

pf::TextReader& operator>>(pf::TextReader& in, PFIntegerBreakpoint& r)
{
    ReadPair<int>(in, [&](double t, int v) { r = {t, v}; });
    return in;
}

pf::TextReader& operator>>(pf::TextReader& in, PFRangeBreakpoint& r)
{
    double time = 0.0;
    float low = 0.0f, high = 0.0f;
    in.GetNonWhite();
    in.ReadDouble(time);
    in.GetNonWhite();
    // The second skip takes the inner opening brace, just as two skips after high take both
    // closing ones.
    in.GetNonWhite();
    in.ReadFloat(low);
    in.GetNonWhite();
    in.ReadFloat(high);
    in.GetNonWhite();
    in.GetNonWhite();
    if (in.Good())
        r = {time, low, high};
    return in;
}

namespace {

// The double kind has no stream operators here, so this function and the matching
// WriteBreakpointList overload hold its item format and must change together.
pf::TextReader& ReadDoubleItem(pf::TextReader& in, PFDoubleBreakpoint& r)
{
    ReadPair<double>(in, [&](double t, double v) { r = {t, v}; });
    return in;
}

template <class R, class Item>
void WriteList(pf::TextWriter& out, const PFAutomationList<R>& list, Item item)
{
    out << "{ ";
    bool first = true;
    for (const R& r : list) {
        if (!first)
            out << ", ";
        first = false;
        item(r);
    }
    out << " } ";
}

template <class R, class Item>
void ReadList(pf::TextReader& in, PFAutomationList<R>& list, Item item)
{
    // Emptying comes first, so a list that fails to read keeps none of its old records, only the
    // new ones read before the failure.
    list.Clear();
    if (in.GetNonWhite() != '{')
        return;
    int c = in.GetNonWhite();
    while (in.Good() && c != '}') {
        // The character just taken is the item's own opening brace, which the item reader skips
        // itself. Without putting it back, that skip would swallow the first character of the
        // time.
        in.Unget();
        R r{};
        item(r);
        if (!in.Good())
            return;
        // Append keeps file order even when times go backwards; Insert would sort the records in.
        // It may also make the list grow, and so allocate.
        list.Append(r);
        c = in.GetNonWhite();
        // Taking the character after the comma lets the loop test see either a closing brace or
        // the start of the next item.
        if (c == ',')
            c = in.GetNonWhite();
    }
}

} // namespace

void WriteBreakpointList(pf::TextWriter& out, const PFPresetTimepointList& list)
{
    WriteList(out, list, [&](const PFPresetTimepoint& r) { out << r; });
}
void WriteBreakpointList(pf::TextWriter& out, const PFBoolTimepointList& list)
{
    WriteList(out, list, [&](const PFBoolTimepoint& r) { out << r; });
}
void WriteBreakpointList(pf::TextWriter& out, const PFIntegerBreakpointList& list)
{
    WriteList(out, list, [&](const PFIntegerBreakpoint& r) { out << r; });
}
void WriteBreakpointList(pf::TextWriter& out, const PFDoubleBreakpointList& list)
{
    WriteList(out, list, [&](const PFDoubleBreakpoint& r) { out << '{' << r.time << ", " << r.value << '}'; });
}
void WriteBreakpointList(pf::TextWriter& out, const PFRangeBreakpointList& list)
{
    WriteList(out, list, [&](const PFRangeBreakpoint& r) { out << r; });
}

void ReadBreakpointList(pf::TextReader& in, PFPresetTimepointList& list)
{
    ReadList(in, list, [&](PFPresetTimepoint& r) { in >> r; });
}
void ReadBreakpointList(pf::TextReader& in, PFBoolTimepointList& list)
{
    ReadList(in, list, [&](PFBoolTimepoint& r) { in >> r; });
}
void ReadBreakpointList(pf::TextReader& in, PFIntegerBreakpointList& list)
{
    ReadList(in, list, [&](PFIntegerBreakpoint& r) { in >> r; });
}
void ReadBreakpointList(pf::TextReader& in, PFDoubleBreakpointList& list)
{
    ReadList(in, list, [&](PFDoubleBreakpoint& r) { ReadDoubleItem(in, r); });
}
void ReadBreakpointList(pf::TextReader& in, PFRangeBreakpointList& list)
{
    ReadList(in, list, [&](PFRangeBreakpoint& r) { in >> r; });
}
