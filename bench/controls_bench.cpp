// The level meters of the main window's meter toolbars: one level update (the copy of the
// segments that changed), and a full repaint of sixteen 77 x 22 meters, as the toolbars are
// repainted together. Then one drag step of a breakpoint in a value editor of 100 breakpoints,
// redrawing only the strip between its neighbours against rendering and painting everything.
// Each run checks the pixels it produced, so a control that drew nothing (or drew wrong) cannot
// look fast. Then a step of the play cursor over 100,000 value breakpoints, and one move of a flag in the preset and bool editors past all its neighbours, timed
// by how long the graph lock is held, with one neighbour and with 100,000. Then, in each of the
// four editors, a step of following playback over 100,000 records, and a press on one of
// 1,000,000 records while a thread records into the list; and the holds of the graph lock of
// drag steps, hit tests and presses that put a record in over 1,000,000 records; and the longest
// hold of every way of driving each editor over 1,000,000 records while recording inserts. Then,
// with a stand-in for the audio thread taking the graph lock every block: a flag dragged across
// the whole list of 1,000,000 and 2,000,000 records, and a press that puts a record in near the
// start of a list of exactly 2^20 and 2^21 records with no room left. Last, drag steps with a
// whole list of 1,000,000 records in view, in time order and out of it, with the memory each step
// allocates; and hovers over 1,000,000 records in time order and out of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include <QApplication>

#include "controls/KSBoolBreakpointEdit.h"
#include "controls/KSBreakpointEdit.h"
#include "controls/KSMeter.h"
#include "controls/KSPresetBreakpointEdit.h"
#include "controls/KSRangeBreakpointEdit.h"
#include "platform/SGMutex.h"
#include "tests/support/AllocationCounter.h"

namespace {

std::unique_ptr<KSMeter> ToolbarMeter()
{
    auto m = std::make_unique<KSMeter>();
    m->SetOrientation(trHorizontal);
    m->SetSegmentCount(14);
    m->SetChannelCount(2);
    m->SetCaption("SoundOut");
    m->resize(77, 22);
    m->Surface(); // the pictures are built by the first paint
    return m;
}

// The middle of a cell of the lower row.
QColor LowerCell(KSMeter& m, int segment)
{
    return m.Surface().pixelColor(3 + 5 * segment + 2, 2 + 9 + 4);
}

// One level change on the timer: the level swings between 0.5 (12 segments) and 0.01 (7), so
// every update copies five or six segments.
void BM_MeterLevelUpdate(benchmark::State& state)
{
    auto m = ToolbarMeter();
    bool high = false;
    for (auto _ : state) {
        high = !high;
        m->SetValues(1, high ? 0.5f : 0.01f);
    }
    state.counters["copies"] = m->SegmentCopyCount();
    if (m->SegmentCopyCount() != static_cast<int>(state.iterations()))
        state.SkipWithError("a level change copied nothing");
    else if (LowerCell(*m, 11) != (high ? KSMeter::SegmentColor(11, 14) : QColor(pf::ColorOf(pf::SysColor::BtnFace))))
        state.SkipWithError("the last level is not shown");
}
BENCHMARK(BM_MeterLevelUpdate);

// Sixteen meters painted whole, each at a different level: frame, lit and unlit segments.
void BM_SixteenMetersRepaint(benchmark::State& state)
{
    std::array<std::unique_ptr<KSMeter>, 16> meters;
    for (int i = 0; i < 16; ++i) {
        meters[i] = ToolbarMeter();
        meters[i]->SetValues(0, 1.0f / static_cast<float>(1 << i));
        meters[i]->SetValues(1, 1.0f / static_cast<float>(1 << (15 - i)));
    }
    for (auto _ : state) {
        for (auto& m : meters) {
            m->Invalidate();
            benchmark::DoNotOptimize(m->Surface().constBits());
        }
    }
    for (int i = 0; i < 16; ++i) {
        const int lit = KSMeter::LitCountFor(1.0f / static_cast<float>(1 << (15 - i)), 14);
        if (lit > 0 && LowerCell(*meters[i], lit - 1) != KSMeter::SegmentColor(lit - 1, 14)) {
            state.SkipWithError("a meter's top lit segment is missing");
            return;
        }
        if (lit < 14 && LowerCell(*meters[i], lit) != pf::ColorOf(pf::SysColor::BtnFace)) {
            state.SkipWithError("a meter lights more than its level");
            return;
        }
    }
    state.counters["meters"] = 16;
}
BENCHMARK(BM_SixteenMetersRepaint)->Unit(benchmark::kMicrosecond);

// A value editor of an automation panel's size driven as the mouse drives it.
class DraggedEdit : public KSBreakpointEdit {
public:
    DraggedEdit()
    {
        for (int i = 0; i < 100; ++i)
            list_.Append({i * 30.0, 50.0 + 40.0 * ((i * 7) % 11 - 5) / 5.0});
        SetCaption("Flanger.Gain");
        resize(700, 100);
        SetLimits(0.0, 1e300, 0.0, 100.0);
        SetWindows(0.0, 3000.0, 0.0, 100.0, -1.0);
        SetBreakpoints(&list_);
        show();
        Refresh();
        Surface();
    }
    void Press(QPoint at) { MouseDown(pf::MouseButton::Left, pf::ssLeft, at.x(), at.y()); }
    void DragTo(QPoint at) { MouseMove(pf::ssLeft, at.x(), at.y()); }
    void RenderWhole() { RenderBitmap(); }
    // Whether the bitmap and the surface show what a whole render of the present state shows.
    bool ShowsWholeRender()
    {
        const QImage kept = Bitmap().copy(0, 0, width(), height());
        const QImage shown = Surface().copy(0, 0, width(), height());
        RenderBitmap();
        const QImage whole = Bitmap().copy(0, 0, width(), height());
        return kept == whole && shown == whole;
    }
    QPoint HandleOf(int i) { return BreakpointToPixel(list_.Items(), i); }

private:
    PFDoubleBreakpointList list_;
};

// One drag step of breakpoint 50 (between its neighbours, 21 columns apart): strip = the editor's
// own drag redraw; whole = the same step followed by a whole render and a whole paint, as every
// step did before.
void BM_BreakpointDragStep(benchmark::State& state)
{
    const bool whole = state.range(0) != 0;
    DraggedEdit edit;
    const QPoint start = edit.HandleOf(50);
    edit.Press(start);
    int k = 0;
    QPoint to;
    for (auto _ : state) {
        to = QPoint(start.x() - 6 + (k % 13), 20 + (k % 60));
        edit.DragTo(to);
        ++k;
        if (whole) {
            edit.Refresh();
            benchmark::DoNotOptimize(edit.Surface().constBits());
        }
    }
    if (edit.DragIndex() != 50 || (edit.HandleOf(50) - to).manhattanLength() > 2)
        state.SkipWithError("the drag did not move the breakpoint");
    else if (!edit.ShowsWholeRender())
        state.SkipWithError("the picture differs from a whole render");
    state.SetLabel(whole ? "whole render and paint" : "strip");
}
BENCHMARK(BM_BreakpointDragStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A flag editor of an automation panel's size (700 x 50, ticks 0..700) whose lock hooks time how
// long each hold of the graph lock lasts. The dragged flag (the only one with preset 19 / on)
// starts at time 10; its neighbours lie past the right edge, at 2000 and up to a tick later, so
// that a move to column 3000 passes them all and drawing stays within the panel.
template <class E, class R>
class TimedFlags : public E {
public:
    explicit TimedFlags(int neighbours, R dragged, R other)
    {
        list_.Append(dragged);
        for (int i = 0; i < neighbours; ++i) {
            R r = other;
            r.time = 2000.0 + static_cast<double>(i) / neighbours;
            list_.Append(r);
        }
        this->OnLockBreakpoints = [this] { lockedAt_ = Clock::now(); };
        this->OnUnlockBreakpoints = [this] {
            const double held = std::chrono::duration<double>(Clock::now() - lockedAt_).count();
            longest_ = std::max(longest_, held);
        };
        this->resize(700, 50);
        this->SetLimits(0.0, 1e300, 1.0, 20.0);
        this->SetWindows(0.0, 700.0, 1.0, 20.0, -1.0);
        this->SetTimepoints(&list_);
        this->show();
        this->Refresh();
        this->Surface();
    }
    void Press(QPoint at) { this->MouseDown(pf::MouseButton::Left, pf::ssLeft, at.x(), at.y()); }
    // One move; the longest hold of the lock during it, in seconds.
    double DragTo(QPoint at)
    {
        longest_ = 0.0;
        this->MouseMove(pf::ssLeft, at.x(), at.y());
        return longest_;
    }
    const PFAutomationList<R>& List() const { return list_; }

private:
    using Clock = std::chrono::steady_clock;

    PFAutomationList<R> list_;
    Clock::time_point lockedAt_;
    double longest_ = 0.0;
};

// A value editor of an automation panel's size (700 x 100) over 100,000 breakpoints, 20 to the
// tick, with the play cursor shown, as the automation window holds it while playback runs. With
// unordered, one more breakpoint goes at the end out of time order (as a hand-edited document may
// have it; it lies far right of the window), which makes a render draw every breakpoint.
class CursorEdit : public KSBreakpointEdit {
public:
    explicit CursorEdit(bool unordered)
    {
        for (int i = 0; i < 100000; ++i)
            list_.Append({i * 0.05, 50.0 + 40.0 * ((i * 7) % 11 - 5) / 5.0});
        if (unordered)
            list_.Append({4000.0, 50.0});
        SetCaption("Flanger.Gain");
        resize(700, 100);
        SetLimits(0.0, 1e300, 0.0, 100.0);
        SetWindows(2000.0, 2069.0, 0.0, 100.0, 2010.0);
        SetBreakpoints(&list_);
        show();
        Refresh();
        SetCursorTime(2010.0);
        Surface();
    }
    // The widget as shown (picture and cursor line), and a whole render of the same state with the
    // line XOR-ed over it.
    QImage Shown() { return grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QImage WholeWithCursor()
    {
        RenderBitmap();
        QImage whole = Bitmap().copy(0, 0, width(), height());
        for (int y = 0; y < whole.height(); ++y)
            whole.setPixel(CursorColumn(), y, whole.pixel(CursorColumn(), y) ^ 0x808080u);
        return whole;
    }
    bool Ordered() const { return list_.Ordered(); }

private:
    PFDoubleBreakpointList list_;
};

// One step of the play cursor over 100,000 breakpoints, then the paint of what it left to repaint:
// 0 = the cursor moved one column on while the window stands; 1 = a step while following
// playback (the window moves on with the cursor, so every column changes and the picture is
// rendered again: only the breakpoints that reach the panel are drawn); 2 = the same step with
// every breakpoint drawn (the list out of order). Checks that the panel then shows a whole render
// with the line over it.
void BM_PlayCursorStep(benchmark::State& state)
{
    const int arm = static_cast<int>(state.range(0));
    CursorEdit edit(arm == 2);
    if (edit.Ordered() != (arm != 2)) {
        state.SkipWithError("the list's order is not the one asked for");
        return;
    }
    int k = 0;
    for (auto _ : state) {
        const double d = 0.1 * (k++ % 500); // one column a step
        if (arm == 0)
            edit.SetCursorTime(2010.0 + d);
        else
            edit.SetWindows(2000.0 + d, 2069.0 + d, 0.0, 100.0, 2010.0 + d);
        QApplication::processEvents();
    }
    if (edit.Shown() != edit.WholeWithCursor())
        state.SkipWithError("the picture differs from a whole render");
    state.SetLabel(arm == 0 ? "cursor columns" : arm == 1 ? "following: breakpoints on the panel" : "following: every breakpoint");
}
BENCHMARK(BM_PlayCursorStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

int Payload(const PFPresetTimepoint& r) { return r.preset; }
bool Payload(const PFBoolTimepoint& r) { return r.value; }

// One move of the flag at time 10 to time ~3040 and back (alternately), past every neighbour: the
// iteration time is the longest the graph lock stayed held during the move (the audio thread's
// wait); a fixed count of moves, as the rest of each move (drawing) is not what is timed. Checks
// that the flag ended past them all (or before them), the only one of its kind, and
// the list in order.
template <class E, class R>
void BM_FlagMovePastNeighbours(benchmark::State& state, R dragged, R other)
{
    const int neighbours = static_cast<int>(state.range(0));
    TimedFlags<E, R> edit(neighbours, dragged, other);
    edit.Press(QPoint(edit.TimepointToPixel(10.0).x(), 25)); // on the pole
    if (edit.DragIndex() != 0) {
        state.SkipWithError("the press did not take the flag");
        return;
    }
    const QPoint there(3000, 25), back(edit.TimepointToPixel(10.0).x(), 25);
    bool out = false;
    double longest = 0.0;
    for (auto _ : state) {
        out = !out;
        const double held = edit.DragTo(out ? there : back);
        longest = std::max(longest, held);
        state.SetIterationTime(held);
    }
    const auto& list = edit.List();
    const int at = out ? neighbours : 0;
    const auto& items = list.Items();
    const bool ordered = list.Ordered() && std::is_sorted(items.begin(), items.end(), [](const R& a, const R& b) {
                             return a.time < b.time;
                         });
    const auto isDragged = [&](const R& r) { return r == R{r.time, Payload(dragged)}; };
    if (list.Count() != neighbours + 1 || !isDragged(list[at]) ||
        std::count_if(items.begin(), items.end(), isDragged) != 1)
        state.SkipWithError("the flag did not end past its neighbours");
    else if (!ordered)
        state.SkipWithError("the move left the list out of order");
    else if (edit.DragIndex() != at)
        state.SkipWithError("the editor lost the flag it drags");
    state.counters["longest_hold_ms"] = longest * 1e3;
    state.SetLabel(std::to_string(neighbours) + " neighbours");
}

void BM_PresetFlagMove(benchmark::State& state)
{
    BM_FlagMovePastNeighbours<KSPresetBreakpointEdit>(state, PFPresetTimepoint{10.0, 19}, PFPresetTimepoint{0.0, 0});
}
void BM_BoolFlagMove(benchmark::State& state)
{
    BM_FlagMovePastNeighbours<KSBoolBreakpointEdit>(state, PFBoolTimepoint{10.0, true}, PFBoolTimepoint{0.0, false});
}
BENCHMARK(BM_PresetFlagMove)->Arg(1)->Arg(100000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoolFlagMove)->Arg(1)->Arg(100000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

// ---- Following playback over 100,000 records, in every editor ---------------------------------

// How each editor is bound to its list, what its records look like and how it draws every record
// of a list (the picture a windowed render must equal).
template <class E>
struct EditorKind;

template <>
struct EditorKind<KSBreakpointEdit> {
    using Record = PFDoubleBreakpoint;
    static constexpr const char* kName = "value";
    static Record Make(int i, double t) { return {t, 50.0 + 40.0 * ((i * 7) % 11 - 5) / 5.0}; }
    static void Bind(KSBreakpointEdit& e, PFAutomationList<Record>* l) { e.SetBreakpoints(l); }
};
template <>
struct EditorKind<KSRangeBreakpointEdit> {
    using Record = PFRangeBreakpoint;
    static constexpr const char* kName = "range";
    static Record Make(int i, double t)
    {
        const float mid = 50.0f + 20.0f * static_cast<float>((i * 7) % 11 - 5) / 5.0f;
        return {t, mid - 10.0f - static_cast<float>(i % 3), mid + 10.0f + static_cast<float>(i % 5)};
    }
    static void Bind(KSRangeBreakpointEdit& e, PFAutomationList<Record>* l)
    {
        e.KeyState = [] { return pf::ShiftState{0}; };
        e.SetBreakpoints(l);
    }
};
template <>
struct EditorKind<KSBoolBreakpointEdit> {
    using Record = PFBoolTimepoint;
    static constexpr const char* kName = "bool";
    static Record Make(int i, double t) { return {t, i % 3 != 2}; }
    static void Bind(KSBoolBreakpointEdit& e, PFAutomationList<Record>* l) { e.SetTimepoints(l); }
};
template <>
struct EditorKind<KSPresetBreakpointEdit> {
    using Record = PFPresetTimepoint;
    static constexpr const char* kName = "preset";
    static Record Make(int i, double t) { return {t, i % 20}; }
    static void Bind(KSPresetBreakpointEdit& e, PFAutomationList<Record>* l) { e.SetTimepoints(l); }
};

// An editor of an automation panel's size (700 x 100) over a long list, one record a tick, with
// a window of 69 ticks (10 columns a tick); optionally the lock hooks take a mutex, as the graph
// lock is taken.
template <class E>
class LongEdit : public E {
public:
    using Kind = EditorKind<E>;
    using R = typename Kind::Record;

    // perTick records a tick from time 0; a window of span ticks from start.
    LongEdit(int records, int room, double start, std::mutex* graph = nullptr, int perTick = 1, double span = 69.0)
    {
        list_.Reserve(records + room);
        for (int i = 0; i < records; ++i)
            list_.Append(Kind::Make(i, static_cast<double>(i) / perTick));
        if (graph) {
            this->OnLockBreakpoints = [graph] { graph->lock(); };
            this->OnUnlockBreakpoints = [graph] { graph->unlock(); };
        }
        this->SetCaption("Flanger.Gain");
        this->resize(700, 100);
        this->SetLimits(0.0, 1e300, 0.0, 100.0);
        this->SetWindows(start, start + span, 0.0, 100.0, start + 10.0);
        Kind::Bind(*this, &list_);
        this->show();
        this->Refresh();
        this->SetCursorTime(start + 10.0);
        this->Surface();
    }
    PFAutomationList<R>& List() { return list_; }
    void Press(QPoint at) { this->MouseDown(pf::MouseButton::Left, pf::ssLeft, at.x(), at.y()); }
    void DragTo(QPoint at) { this->MouseMove(pf::ssLeft, at.x(), at.y()); }
    void ReleaseAt(QPoint at) { this->MouseUp(pf::MouseButton::Left, pf::ssLeft, at.x(), at.y()); }
    QImage Shown() { return this->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Every record of the list drawn by the editor's own drawing (each one, none left out as hidden), with the cursor line XOR-ed over
    // it; the editor's bitmap is left as it was.
    QImage EveryRecordWithCursor()
    {
        const QImage kept = this->Bitmap().copy();
        this->PrepareBitmap();
        this->SetDrawEvery(true);
        const std::vector<R>& items = list_.Items();
        const int n = static_cast<int>(items.size());
        if constexpr (std::is_same_v<E, KSBreakpointEdit>) {
            pf::Canvas c(&this->MutableBitmap());
            this->DrawBreakpoints(c, items, 0, n - 1, 0, n);
        } else {
            typename KSTimelinePanel::template DrawnRecords<R> d;
            d.items = items;
            d.count = n;
            if constexpr (std::is_same_v<E, KSRangeBreakpointEdit>) {
                this->DrawRecords(d);
            } else {
                pf::Canvas c(&this->MutableBitmap());
                this->DrawRecords(c, d, 0, this->ClientWidth());
            }
        }
        this->SetDrawEvery(false);
        QImage whole = this->Bitmap().copy(0, 0, this->width(), this->height());
        this->MutableBitmap() = kept;
        const int x = this->CursorColumn();
        for (int y = 0; y < whole.height(); ++y)
            whole.setPixel(x, y, whole.pixel(x, y) ^ 0x808080u);
        return whole;
    }

private:
    PFAutomationList<R> list_;
};

// Pixels that are not the window colour.
int InkedPixels(const QImage& image)
{
    const QRgb window = pf::ColorOf(pf::SysColor::Window).rgb() & 0xffffffu;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += (image.pixel(x, y) & 0xffffffu) != window;
    return inked;
}

// One step of following playback in each editor over 100,000 records: the window moves on by a
// column with the cursor, so the picture is rendered again, then painted. Checks that the panel
// then shows every record drawn, with the cursor line over it, and that the records show.
// Arg 0: one record a tick, 69 ticks on the panel (70 records); 1: dense, 20 records a tick
// (about 1,380 on the panel); 2: zoomed out over all 100,000 records (20 a tick, 5,000 ticks);
// 3: zoomed out over all of them at 200 a tick (500 ticks).
template <class E>
void BM_FollowingStep(benchmark::State& state)
{
    const int arm = static_cast<int>(state.range(0));
    const int perTick = arm == 0 ? 1 : arm == 3 ? 200 : 20;
    const double span = arm == 2 ? 5000.0 : arm == 3 ? 500.0 : 69.0;
    const double start = arm >= 2 ? 0.0 : 2500.0;
    const double column = span / 690.0;
    LongEdit<E> edit(100000, 0, start, nullptr, perTick, span);
    int k = 0;
    for (auto _ : state) {
        const double d = column * (k++ % 50); // one column a step
        edit.SetWindows(start + d, start + span + d, 0.0, 100.0, start + 10.0 + d);
        QApplication::processEvents();
    }
    const QImage shown = edit.Shown();
    // The same panel over an empty list: the caption, the cursor line (and a flag editor's baseline).
    LongEdit<E> none(0, 0, start, nullptr, perTick, span);
    none.SetWindows(edit.TimeStart(), edit.TimeEnd(), 0.0, 100.0, edit.CursorTime());
    if (shown != edit.EveryRecordWithCursor())
        state.SkipWithError("the picture differs from every record drawn");
    else if (InkedPixels(shown) < InkedPixels(none.Shown()) + 1000)
        state.SkipWithError("the panel shows almost nothing of the records");
    static const char* const kArms[] = {"70 records shown", "dense: 1,380 records shown",
                                        "zoomed out: 100,000 records shown, 20 a tick",
                                        "zoomed out: 100,000 records shown, 200 a tick"};
    state.SetLabel(std::string(EditorKind<E>::kName) + ", " + kArms[arm]);
}
BENCHMARK_TEMPLATE(BM_FollowingStep, KSBreakpointEdit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FollowingStep, KSRangeBreakpointEdit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FollowingStep, KSBoolBreakpointEdit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FollowingStep, KSPresetBreakpointEdit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// ---- A press while recording inserts ---------------------------------------------------------

// Where to press to take record i of the list (its handle, its low point, a flag's pole below
// the banners of the flags before it).
QPoint PressPoint(KSBreakpointEdit& e, const PFDoubleBreakpointList& l, int i) { return e.BreakpointToPixel(l.Items(), i); }
QPoint PressPoint(KSRangeBreakpointEdit& e, const PFRangeBreakpointList& l, int i)
{
    return e.LowToPixel(l.Items(), i) + QPoint(0, 2);
}
QPoint PressPoint(KSBoolBreakpointEdit& e, const PFBoolTimepointList& l, int i)
{
    return e.TimepointToPixel(l[i].time) - QPoint(0, 2);
}
QPoint PressPoint(KSPresetBreakpointEdit& e, const PFPresetTimepointList& l, int i)
{
    return e.TimepointToPixel(l[i].time) - QPoint(0, 2);
}

// A press on a record of a list of 1,000,000 while a thread records: every 5.8 ms (a block of
// 256 frames at 44.1 kHz) it takes the lock the editor's hooks take and inserts a record before
// the pressed one, which moves it one place on. The time is the press alone (the release is not
// timed); the longest press is reported. Checks that each press held the record at the pointer,
// and that recording inserted while the presses ran.
template <class E>
void BM_PressWhileRecording(benchmark::State& state)
{
    using R = typename EditorKind<E>::Record;
    constexpr int kRecords = 1000000;
    std::mutex graph;
    LongEdit<E> edit(kRecords, 200000, kRecords - 100.0, &graph);
    auto& list = edit.List();
    const int pressed = kRecords - 70;
    const R record = list[pressed];
    const QPoint at = PressPoint(edit, list, pressed);
    std::atomic<bool> stop{false};
    std::atomic<int> inserted{0};
    std::thread recording([&] {
        using Clock = std::chrono::steady_clock;
        auto next = Clock::now();
        for (int k = 0; !stop.load(); ++k) {
            next += std::chrono::microseconds(5805);
            std::this_thread::sleep_until(next);
            std::lock_guard<std::mutex> lock(graph);
            R r = EditorKind<E>::Make(k, kRecords - 1000.0 + k * 1e-4);
            if (list.InsertWithinRoom(r) >= 0)
                ++inserted;
        }
    });
    bool held = true;
    double longest = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        edit.Press(at);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(took);
        longest = std::max(longest, took);
        {
            std::lock_guard<std::mutex> lock(graph);
            held = held && list.Held() != -1 && list[list.Held()] == record;
        }
        edit.ReleaseAt(at);
        // Some recording blocks between presses.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    stop = true;
    recording.join();
    if (!held)
        state.SkipWithError("a press took another record than the one at the pointer");
    else if (inserted.load() == 0)
        state.SkipWithError("recording inserted nothing");
    else if (list.Held() != -1)
        state.SkipWithError("the release kept hold of the record");
    state.counters["longest_press_ms"] = longest * 1e3;
    state.counters["inserted"] = inserted.load();
    state.SetLabel(std::string(EditorKind<E>::kName) + ", 1,000,000 records");
}
BENCHMARK_TEMPLATE(BM_PressWhileRecording, KSBreakpointEdit)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PressWhileRecording, KSRangeBreakpointEdit)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PressWhileRecording, KSBoolBreakpointEdit)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PressWhileRecording, KSPresetBreakpointEdit)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// ---- A drag step over 1,000,000 records ------------------------------------------------------

// Times each hold of an editor's lock hooks: longest is the longest since it was last set to 0.
struct HoldWatch {
    std::chrono::steady_clock::time_point lockedAt;
    double longest = 0.0;
    explicit HoldWatch(KSTimelinePanel& edit)
    {
        edit.OnLockBreakpoints = [this] { lockedAt = std::chrono::steady_clock::now(); };
        edit.OnUnlockBreakpoints = [this] {
            longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - lockedAt).count());
        };
    }
    HoldWatch(const HoldWatch&) = delete;
    HoldWatch& operator=(const HoldWatch&) = delete;
};

// Drag steps of a value or range handle in the middle of 1,000,000 records (one a tick, 10
// columns a tick): the iteration time is the longest hold of the graph lock during the step
// (what the audio thread waits). The first step after the document is loaded is reported apart
// (first_step_hold_ms). Checks that the record followed the pointer and the list stayed whole.
template <class E>
void BM_DragStepHold(benchmark::State& state)
{
    constexpr int kRecords = 1000000;
    LongEdit<E> edit(kRecords, 0, kRecords / 2 - 10.0);
    auto& list = edit.List();
    HoldWatch watch(edit);
    double& longest = watch.longest;
    const int dragged = kRecords / 2;
    const QPoint start = PressPoint(edit, list, dragged);
    edit.Press(start);
    if (list.Held() != dragged) {
        state.SkipWithError("the press did not take the record");
        return;
    }
    double first = -1.0, later = 0.0;
    int k = 0;
    QPoint to;
    for (auto _ : state) {
        to = start + QPoint(k % 5 - 2, 10 + k % 20);
        longest = 0.0;
        edit.DragTo(to);
        state.SetIterationTime(longest);
        if (first < 0.0)
            first = longest;
        else
            later = std::max(later, longest);
        ++k;
    }
    const auto& r = list[dragged];
    if (list.Count() != kRecords || list.Held() != dragged || !list.Ordered() ||
        std::abs(edit.TimeToColumn(r.time) - to.x()) > 1)
        state.SkipWithError("the drag did not move the record with the pointer");
    edit.ReleaseAt(to);
    state.counters["first_step_hold_ms"] = first * 1e3;
    state.counters["later_longest_hold_ms"] = later * 1e3;
    state.SetLabel(std::string(EditorKind<E>::kName) + ", 1,000,000 records");
}

BENCHMARK_TEMPLATE(BM_DragStepHold, KSBreakpointEdit)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DragStepHold, KSRangeBreakpointEdit)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// ---- Hit tests of a list out of time order ---------------------------------------------------

// A hover, a press and a drag step on 1,000,000 records of which the last lies out of time order
// (at time 0, as a document edited by hand may hold it): the iteration time is the longest hold
// of the lock hooks among the three; the longest of each is reported apart. The copy the first
// hover takes is in the first iteration. Checks that each press took the record at the pointer.
template <class E>
void BM_OutOfOrderHitTestHold(benchmark::State& state)
{
    constexpr int kRecords = 1000000;
    LongEdit<E> edit(kRecords, 1, kRecords / 2 - 10.0);
    auto& list = edit.List();
    list.Append(EditorKind<E>::Make(0, 0.0));
    HoldWatch watch(edit);
    double& longest = watch.longest;
    const int pressed = kRecords / 2;
    const QPoint at = PressPoint(edit, list, pressed);
    double hover = 0.0, press = 0.0, step = 0.0;
    bool held = !list.Ordered();
    int k = 0;
    for (auto _ : state) {
        longest = 0.0;
        edit.DragTo(at + QPoint(k % 2, 0));
        hover = std::max(hover, longest);
        double most = longest;
        longest = 0.0;
        edit.Press(at);
        press = std::max(press, longest);
        most = std::max(most, longest);
        held = held && list.Held() == pressed;
        longest = 0.0;
        edit.DragTo(at + QPoint(0, 1 + k % 3));
        step = std::max(step, longest);
        most = std::max(most, longest);
        state.SetIterationTime(most);
        edit.ReleaseAt(at + QPoint(0, 1 + k % 3));
        ++k;
    }
    if (!held || list.Count() != kRecords + 1 || list.Ordered())
        state.SkipWithError("a press took another record than the one at the pointer");
    state.counters["hover_hold_ms"] = hover * 1e3;
    state.counters["press_hold_ms"] = press * 1e3;
    state.counters["drag_step_hold_ms"] = step * 1e3;
    state.SetLabel(std::string(EditorKind<E>::kName) + ", 1,000,001 records, the last out of order");
}
BENCHMARK_TEMPLATE(BM_OutOfOrderHitTestHold, KSBreakpointEdit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OutOfOrderHitTestHold, KSRangeBreakpointEdit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OutOfOrderHitTestHold, KSBoolBreakpointEdit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OutOfOrderHitTestHold, KSPresetBreakpointEdit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Where a press puts a new record in, between records i and i + 1 (their handles and flags
// 10 columns apart): on the line (a range editor's low edge) or on the baseline, halfway.
QPoint EmptyPoint(KSBreakpointEdit& e, const PFDoubleBreakpointList& l, int i)
{
    return (e.BreakpointToPixel(l.Items(), i) + e.BreakpointToPixel(l.Items(), i + 1)) / 2;
}
QPoint EmptyPoint(KSRangeBreakpointEdit& e, const PFRangeBreakpointList& l, int i)
{
    return (e.LowToPixel(l.Items(), i) + e.LowToPixel(l.Items(), i + 1)) / 2;
}
QPoint EmptyPoint(KSBoolBreakpointEdit& e, const PFBoolTimepointList& l, int i)
{
    return QPoint((e.TimepointToPixel(l[i].time).x() + e.TimepointToPixel(l[i + 1].time).x()) / 2, e.kBaseline);
}
QPoint EmptyPoint(KSPresetBreakpointEdit& e, const PFPresetTimepointList& l, int i)
{
    return QPoint((e.TimepointToPixel(l[i].time).x() + e.TimepointToPixel(l[i + 1].time).x()) / 2, e.kBaseline);
}

// A press on empty space that puts a record in among 1,000,002 records of which the last lies out
// of time order (before the one before it: so the place of a record that goes in is not the end,
// and is searched for from the start), near the end of the list (so that moving the records
// after it costs little, as on a list in order): the iteration time is the longest hold of the
// lock hooks during the press (the hover before it, which copies the list the last press changed,
// is not timed). Each press goes between two other records. Checks that each press put in one
// record, between them, and held it.
template <class E>
void BM_OutOfOrderInsertHold(benchmark::State& state)
{
    constexpr int kRecords = 1000000;
    LongEdit<E> edit(kRecords, 100, kRecords - 100.0);
    auto& list = edit.List();
    list.Append(EditorKind<E>::Make(kRecords + 1, kRecords + 1.0));
    list.Append(EditorKind<E>::Make(kRecords, kRecords + 0.5));
    HoldWatch watch(edit);
    bool inserted = !list.Ordered();
    double longest = 0.0;
    int k = 0;
    for (auto _ : state) {
        const int before = kRecords - 95 + 3 * k;
        const double from = list[before].time, to = list[before + 1].time;
        const QPoint at = EmptyPoint(edit, list, before);
        edit.DragTo(at);
        const int count = list.Count();
        watch.longest = 0.0;
        edit.Press(at);
        state.SetIterationTime(watch.longest);
        longest = std::max(longest, watch.longest);
        const int held = list.Held();
        inserted = inserted && list.Count() == count + 1 && held == before + 1 && list[held].time > from &&
                   list[held].time < to;
        edit.ReleaseAt(at);
        ++k;
    }
    if (!inserted || list.Ordered())
        state.SkipWithError("a press did not put one record in between its neighbours");
    state.counters["longest_press_hold_ms"] = longest * 1e3;
    state.SetLabel(std::string(EditorKind<E>::kName) + ", 1,000,002 records, the last out of order");
}
BENCHMARK_TEMPLATE(BM_OutOfOrderInsertHold, KSBreakpointEdit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OutOfOrderInsertHold, KSRangeBreakpointEdit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OutOfOrderInsertHold, KSBoolBreakpointEdit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OutOfOrderInsertHold, KSPresetBreakpointEdit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// ---- Every path's longest hold over 1,000,000 records, while recording ----------------------

// Where a flag's box takes a click (the bool and preset editors' boxes differ in width).
QPoint BoxPoint(KSBoolBreakpointEdit& e, const PFBoolTimepointList& l, int i) { return e.TimepointToPixel(l[i].time) + QPoint(12, -13); }
QPoint BoxPoint(KSPresetBreakpointEdit& e, const PFPresetTimepointList& l, int i)
{
    return e.TimepointToPixel(l[i].time) + QPoint(14, -13);
}

// The index of the record at time t (the list's own records lie on whole ticks).
template <class R>
int IndexAtTime(const PFAutomationList<R>& list, double t)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].time == t)
            return i;
    return -1;
}

// Every way of driving an editor over 1,000,000 records (one a tick; zoomed in, 40 columns a tick),
// in time order (arg 0) or with the last record out of order (arg 1), while a thread records into
// the list: every 1.45 ms (a block of 64 frames at 44.1 kHz) it takes the lock the editor's hooks
// take and inserts a record inside the window. The hooks time each hold; each counter is the
// longest hold of one path over all iterations, the iteration time the longest of any path in it.
// The first copy of the list (taken when the list is given) is reported apart. Checks what each
// path did: the press took the record at the pointer, the drag step moved it, the press on empty
// space put one in, the flag click toggled its flag (or chose its preset), a press on the
// zoomed-out panel took a record, the zoomed-out render left the records on the panel, and
// recording inserted meanwhile.
template <class E>
void BM_EveryPathHoldWhileRecording(benchmark::State& state)
{
    using Kind = EditorKind<E>;
    using R = typename Kind::Record;
    constexpr bool kFlags = std::is_same_v<E, KSBoolBreakpointEdit> || std::is_same_v<E, KSPresetBreakpointEdit>;
    constexpr int kRecords = 1000000;
    constexpr double kSpan = 17.25; // 40 columns a tick
    const bool ordered = state.range(0) == 0;
    const double start = kRecords / 2;
    std::mutex graph;
    LongEdit<E> edit(kRecords, 400000, start, nullptr, 1, kSpan);
    auto& list = edit.List();
    if (!ordered)
        list.Append(Kind::Make(0, 0.25));
    if constexpr (std::is_same_v<E, KSPresetBreakpointEdit>)
        edit.ChoosePreset = [](QPoint, unsigned) { return 7; };
    using Clock = std::chrono::steady_clock;
    Clock::time_point lockedAt;
    double longest = 0.0;
    edit.OnLockBreakpoints = [&] {
        graph.lock();
        lockedAt = Clock::now();
    };
    edit.OnUnlockBreakpoints = [&] {
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - lockedAt).count());
        graph.unlock();
    };
    std::atomic<bool> stop{false};
    std::atomic<int> inserted{0};
    std::thread recording([&] {
        auto next = Clock::now();
        for (int k = 0; !stop.load(); ++k) {
            next += std::chrono::microseconds(1451);
            std::this_thread::sleep_until(next);
            std::lock_guard<std::mutex> lock(graph);
            if (list.InsertWithinRoom(Kind::Make(k, start + 0.5 + 1e-7 * k)) >= 0)
                ++inserted;
        }
    });
    std::map<std::string, double> most;
    bool right = true;
    std::string wrong;
    const auto check = [&](bool ok, const char* what) {
        if (!ok && right) {
            right = false;
            wrong = what;
        }
    };
    double iterationMost = 0.0;
    const auto path = [&](const char* what, auto&& run) {
        longest = 0.0;
        run();
        most[what] = std::max(most[what], longest);
        iterationMost = std::max(iterationMost, longest);
    };
    const auto heldTime = [&] {
        std::lock_guard<std::mutex> lock(graph);
        return list.Held() == -1 ? -1.0 : list[list.Held()].time;
    };
    // The first copy: the list given to the editor again.
    path("first_copy", [&] { Kind::Bind(edit, &list); });
    const double firstCopy = most["first_copy"];
    most.erase("first_copy");
    int k = 0;
    for (auto _ : state) {
        iterationMost = 0.0;
        edit.SetWindows(start, start + kSpan, 0.0, 100.0, start + 1.0);
        // (a record the drag steps before did not move)
        const double target = start + 1 + (k % 5);
        int i = 0;
        QPoint on, box, empty;
        {
            std::lock_guard<std::mutex> lock(graph);
            i = IndexAtTime(list, target);
            on = PressPoint(edit, list, i);
            empty = EmptyPoint(edit, list, IndexAtTime(list, start + 6 + k % 5));
            if constexpr (kFlags)
                box = BoxPoint(edit, list, IndexAtTime(list, start + 15));
        }
        path("hover", [&] { edit.DragTo(on + QPoint(k % 2, 0)); });
        path("press", [&] { edit.Press(on); });
        check(heldTime() == target, "a press took another record than the one at the pointer");
        const QPoint to = on + QPoint(15, -10);
        path("drag_step", [&] { edit.DragTo(to); });
        check(std::abs(heldTime() - edit.ColumnToTime(to.x())) < 0.05, "the drag step did not move the record");
        path("release", [&] { edit.ReleaseAt(to); });
        check(heldTime() == -1.0, "the release kept hold of the record");
        int count = 0, insertedBefore = 0;
        {
            std::lock_guard<std::mutex> lock(graph);
            count = list.Count();
            insertedBefore = inserted.load();
        }
        path("press_putting_in", [&] { edit.Press(empty); });
        check(std::abs(heldTime() - edit.ColumnToTime(empty.x())) < 1e-9, "a press on empty space put no record in");
        path("release", [&] { edit.ReleaseAt(empty); });
        {
            std::lock_guard<std::mutex> lock(graph);
            check(list.Count() == count + 1 + (inserted.load() - insertedBefore), "a press put in more or less than one");
        }
        if constexpr (kFlags) {
            R was{};
            {
                std::lock_guard<std::mutex> lock(graph);
                was = list[IndexAtTime(list, start + 15)];
            }
            path("flag_click", [&] {
                edit.Press(box);
                edit.ReleaseAt(box);
            });
            std::lock_guard<std::mutex> lock(graph);
            const R now = list[IndexAtTime(list, start + 15)];
            if constexpr (std::is_same_v<E, KSBoolBreakpointEdit>)
                check(now.value != was.value, "the flag click did not toggle the flag");
            else
                check(now.preset == 7, "the flag click did not choose the preset");
            if constexpr (std::is_same_v<E, KSPresetBreakpointEdit>)
                list.Set(IndexAtTime(list, start + 15), was);
        }
        path("whole_render", [&] { edit.Refresh(); });
        path("follow_zoomed_in", [&] {
            edit.SetWindows(start + 0.025, start + kSpan + 0.025, 0.0, 100.0, start + 1.025);
        });
        path("zoom", [&] { edit.SetWindows(0.0, kRecords + 10.0, 0.0, 100.0, start); });
        // A drag over the whole list (a range editor renders it all at each step).
        QPoint far;
        {
            std::lock_guard<std::mutex> lock(graph);
            far = PressPoint(edit, list, kRecords / 4);
        }
        path("press", [&] { edit.Press(far); });
        check(heldTime() >= 0.0, "a press on the zoomed-out panel took no record");
        path("drag_step_zoomed_out", [&] { edit.DragTo(far + QPoint(0, -5)); });
        path("release", [&] { edit.ReleaseAt(far + QPoint(0, -5)); });
        path("follow_zoomed_out", [&] {
            edit.SetWindows(1500.0, kRecords + 1510.0, 0.0, 100.0, start + 1500.0);
        });
        check(InkedPixels(edit.Shown()) > 2000, "the zoomed-out panel shows almost nothing of the records");
        state.SetIterationTime(iterationMost);
        ++k;
    }
    stop = true;
    recording.join();
    if (!right)
        state.SkipWithError(wrong.c_str());
    else if (inserted.load() == 0)
        state.SkipWithError("recording inserted nothing");
    for (const auto& [what, ms] : most)
        state.counters[what + "_ms"] = ms * 1e3;
    state.counters["first_copy_ms"] = firstCopy * 1e3;
    state.counters["inserted"] = inserted.load();
    state.SetLabel(std::string(Kind::kName) + ", 1,000,000 records " + (ordered ? "in time order" : "out of time order") +
                   ", recording");
}
BENCHMARK_TEMPLATE(BM_EveryPathHoldWhileRecording, KSBreakpointEdit)->DenseRange(0, 1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_EveryPathHoldWhileRecording, KSRangeBreakpointEdit)->DenseRange(0, 1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_EveryPathHoldWhileRecording, KSBoolBreakpointEdit)->DenseRange(0, 1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_EveryPathHoldWhileRecording, KSPresetBreakpointEdit)->DenseRange(0, 1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- Far edits of long lists while a stand-in for the audio thread takes the graph lock ------

// The graph lock taken by an editor's hooks and by a stand-in for the audio thread: every 5.8 ms
// (a block of 256 frames at 44.1 kHz) it takes the lock, as the audio thread does every block, and
// records a record near the end of the list, where the list has room (it never makes the list
// grow). The hooks time each hold of the editor (longest since reset); the stand-in times how long
// it waited for the lock.
template <class R>
class AudioStandIn {
public:
    AudioStandIn(KSTimelinePanel& edit, PFAutomationList<R>& list, R (*make)(int, double), double near)
    {
        edit.OnLockBreakpoints = [this] {
            graph_.Lock();
            lockedAt_ = Clock::now();
        };
        edit.OnUnlockBreakpoints = [this] {
            longestHold = std::max(longestHold, std::chrono::duration<double>(Clock::now() - lockedAt_).count());
            graph_.Unlock();
        };
        thread_ = std::thread([this, &list, make, near] {
            auto next = Clock::now();
            for (int k = 0; !stop_.load(); ++k) {
                next += std::chrono::microseconds(5805);
                std::this_thread::sleep_until(next);
                const auto asked = Clock::now();
                SGLock lock(graph_);
                const double waited = std::chrono::duration<double>(Clock::now() - asked).count();
                longestWait_.store(std::max(longestWait_.load(), waited));
                if (list.InsertWithinRoom(make(k, near + 1e-7 * k)) >= 0)
                    ++inserted_;
            }
        });
    }
    ~AudioStandIn() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    SGMutex& Graph() { return graph_; }
    double LongestWait() const { return longestWait_.load(); }
    int Inserted() const { return inserted_.load(); }
    double longestHold = 0.0;

private:
    using Clock = std::chrono::steady_clock;
    SGMutex graph_;
    Clock::time_point lockedAt_;
    std::atomic<bool> stop_{false};
    std::atomic<double> longestWait_{0.0};
    std::atomic<int> inserted_{0};
    std::thread thread_;
};

// A flag dragged across the whole list (arg: its records, one a tick, with room for recording):
// pressed near the start, then one drag step to near the end, and back in the next iteration, as
// a drag with the whole list in view passes every record at once. The iteration time is the
// longest hold of the graph lock during the step; the stand-in's longest wait for the lock is
// reported too. Checks that the flag landed at the pointer's time, the only one of its kind, the
// list in order with the records recording put in.
template <class E>
void BM_FlagMoveAcrossWholeList(benchmark::State& state)
{
    using Kind = EditorKind<E>;
    using R = typename Kind::Record;
    const int records = static_cast<int>(state.range(0));
    LongEdit<E> edit(records, 100000, 5.0);
    auto& list = edit.List();
    AudioStandIn<R> audio(edit, list, &Kind::Make, records - 30.5);
    const int from = 10;
    R dragged = list[from];
    const QPoint pressed = PressPoint(edit, list, from);
    edit.Press(pressed);
    {
        SGLock lock(audio.Graph());
        if (list.Held() != from) {
            state.SkipWithError("the press did not take the flag");
            return;
        }
    }
    bool out = false, landed = true;
    double longest = 0.0;
    for (auto _ : state) {
        out = !out;
        const double start = out ? records - 40.0 : 5.0;
        edit.SetWindows(start, start + 69.0, 0.0, 100.0, start + 10.0);
        const QPoint to(pressed.x() + 7, pressed.y());
        const double t = edit.ColumnToTime(to.x());
        audio.longestHold = 0.0;
        edit.DragTo(to);
        state.SetIterationTime(audio.longestHold);
        longest = std::max(longest, audio.longestHold);
        SGLock lock(audio.Graph());
        dragged.time = t;
        landed = landed && list.Held() != -1 && list[list.Held()] == dragged;
    }
    edit.ReleaseAt(QPoint(pressed.x() + 7, pressed.y()));
    audio.Stop();
    const auto& items = list.Items();
    const bool ordered = list.Ordered() && std::is_sorted(items.begin(), items.end(), [](const R& a, const R& b) {
                             return a.time < b.time;
                         });
    if (!landed)
        state.SkipWithError("the flag did not land at the pointer");
    else if (std::count(items.begin(), items.end(), dragged) != 1 || !ordered)
        state.SkipWithError("the move left the list out of order");
    else if (list.Count() != records + audio.Inserted())
        state.SkipWithError("the list lost or gained records");
    state.counters["longest_hold_ms"] = longest * 1e3;
    state.counters["audio_longest_wait_ms"] = audio.LongestWait() * 1e3;
    state.counters["recorded"] = audio.Inserted();
    state.SetLabel(std::string(Kind::kName) + ", " + std::to_string(records) + " records");
}
BENCHMARK_TEMPLATE(BM_FlagMoveAcrossWholeList, KSBoolBreakpointEdit)
    ->Arg(1000000)->Arg(2000000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FlagMoveAcrossWholeList, KSPresetBreakpointEdit)
    ->Arg(1000000)->Arg(2000000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A press on empty space near the start of a list of exactly 2^20 or 2^21 records with no room
// (a document read while not armed to record): the record goes in and every record after it
// moves on. Each iteration takes a new full list (not timed). The iteration time is the longest
// hold of the graph lock during the press; the stand-in's longest wait is reported too. Checks
// that the record went in between its neighbours, held, and the list kept its records and order.
template <class E>
void BM_InsertIntoFullList(benchmark::State& state)
{
    using Kind = EditorKind<E>;
    using R = typename Kind::Record;
    const int records = static_cast<int>(state.range(0));
    double longest = 0.0, longestWait = 0.0;
    bool right = true;
    for (auto _ : state) {
        LongEdit<E> edit(records, 0, 5.0);
        auto& list = edit.List();
        AudioStandIn<R> audio(edit, list, &Kind::Make, records - 30.5);
        const QPoint at = EmptyPoint(edit, list, 7);
        const double t = edit.ColumnToTime(at.x());
        audio.longestHold = 0.0;
        edit.Press(at);
        state.SetIterationTime(audio.longestHold);
        longest = std::max(longest, audio.longestHold);
        audio.Stop();
        longestWait = std::max(longestWait, audio.LongestWait());
        const int held = list.Held();
        const auto& items = list.Items();
        right = right && held == 8 && list[held].time == t && list[7].time < t && list[9].time > t &&
                list.Count() == records + 1 + audio.Inserted() && list.Ordered() &&
                std::is_sorted(items.begin(), items.end(), [](const R& a, const R& b) { return a.time < b.time; });
        edit.ReleaseAt(at);
    }
    if (!right)
        state.SkipWithError("a press did not put one record in between its neighbours");
    state.counters["longest_hold_ms"] = longest * 1e3;
    state.counters["audio_longest_wait_ms"] = longestWait * 1e3;
    state.SetLabel(std::string(EditorKind<E>::kName) + ", " + std::to_string(records) + " records, full");
}
BENCHMARK_TEMPLATE(BM_InsertIntoFullList, KSBreakpointEdit)
    ->Arg(1 << 20)->Arg(1 << 21)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_InsertIntoFullList, KSBoolBreakpointEdit)
    ->Arg(1 << 20)->Arg(1 << 21)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_InsertIntoFullList, KSPresetBreakpointEdit)
    ->Arg(1 << 20)->Arg(1 << 21)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- Drawing steps and hovers over 1,000,000 records ------------------------------------------

// A list of 1,000,000 records, one a tick, in time order (order 0) or out of it, as a document
// edited by hand may hold them: each pair of records swapped in time (1), or each record moved by
// up to 2,000 ticks either way (2; with the whole list in view, most neighbours lie on different
// columns).
template <class E>
void FillLongList(PFAutomationList<typename EditorKind<E>::Record>& list, int records, int order)
{
    list.Clear();
    list.Reserve(records);
    for (int i = 0; i < records; ++i) {
        double t = static_cast<double>(i);
        if (order == 1)
            t = static_cast<double>(std::min(i ^ 1, records - 1));
        else if (order == 2)
            t = std::max(0.0, t + static_cast<double>((i * 7919LL) % 4001 - 2000));
        list.Append(EditorKind<E>::Make(i, t));
    }
}

// Drag steps of a record in the middle of 1,000,000 with the whole list in view (about 1,450
// records a column): every step draws the whole list again (the range editor renders its band
// anew; a flag passing its neighbours redraws the picture; out of time order the value editor's
// strip needs the whole list). Arg 0: the list in time order; 1: out of order (each record moved
// by up to 2,000 ticks). Counts the memory
// each step allocates: first_step_mb, and later_step_mb the most of any later step. Checks that
// the picture after the release is pixel for pixel a fresh editor's over the same list, and that
// the records show.
template <class E>
void BM_WholeListDrawStep(benchmark::State& state)
{
    constexpr int kRecords = 1000000;
    const bool outOfOrder = state.range(0) != 0;
    const double span = kRecords * 1.02;
    LongEdit<E> edit(0, 0, 0.0, nullptr, 1, span);
    auto& list = edit.List();
    FillLongList<E>(list, kRecords, outOfOrder ? 2 : 0);
    edit.Refresh();
    const int dragged = kRecords / 2;
    const QPoint start = PressPoint(edit, list, dragged);
    edit.Press(start);
    if (list.Held() == -1) {
        state.SkipWithError("the press took no record");
        return;
    }
    pf::test::CountAllocationsOnThisThread(true);
    long long first = -1, later = 0;
    int k = 0;
    QPoint to = start;
    for (auto _ : state) {
        to = start + QPoint(k % 7 - 3, 1 + k % 3);
        pf::test::StartCountingAllocations();
        edit.DragTo(to);
        pf::test::StopCountingAllocations();
        const long long bytes = pf::test::CountedBytes();
        if (first < 0)
            first = bytes;
        else
            later = std::max(later, bytes);
        ++k;
    }
    pf::test::CountAllocationsOnThisThread(false);
    edit.ReleaseAt(to);
    LongEdit<E> fresh(0, 0, 0.0, nullptr, 1, span);
    fresh.List() = list;
    EditorKind<E>::Bind(fresh, &fresh.List());
    fresh.Refresh();
    LongEdit<E> none(0, 0, 0.0, nullptr, 1, span);
    const QImage drawn = edit.Bitmap().copy(0, 0, edit.ClientWidth(), edit.ClientHeight());
    if (list.Count() != kRecords || list.Ordered() == outOfOrder)
        state.SkipWithError("the drag lost or reordered records");
    else if (drawn != fresh.Bitmap().copy(0, 0, fresh.ClientWidth(), fresh.ClientHeight()))
        state.SkipWithError("the picture differs from a fresh editor's");
    else if (InkedPixels(drawn) < InkedPixels(none.Bitmap()) + 1000)
        state.SkipWithError("the panel shows almost nothing of the records");
    state.counters["first_step_mb"] = static_cast<double>(first) / 1e6;
    state.counters["later_step_mb"] = static_cast<double>(later) / 1e6;
    state.SetLabel(std::string(EditorKind<E>::kName) + ", 1,000,000 records in view" +
                   (outOfOrder ? ", out of order" : ""));
}
BENCHMARK_TEMPLATE(BM_WholeListDrawStep, KSBreakpointEdit)->DenseRange(0, 1)->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_WholeListDrawStep, KSRangeBreakpointEdit)->DenseRange(0, 1)->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_WholeListDrawStep, KSBoolBreakpointEdit)->DenseRange(0, 1)->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_WholeListDrawStep, KSPresetBreakpointEdit)->DenseRange(0, 1)->Iterations(12)->Unit(benchmark::kMillisecond);

// What the editor finds under the pointer as a hover asks it (the bool editor tells nothing of a
// hover: its hit test itself).
int HoverAt(LongEdit<KSBreakpointEdit>& e, QPoint at)
{
    e.DragTo(at);
    return e.ActiveHandle();
}
int HoverAt(LongEdit<KSRangeBreakpointEdit>& e, QPoint at)
{
    e.DragTo(at);
    return e.ActiveHandle();
}
int HoverAt(LongEdit<KSPresetBreakpointEdit>& e, QPoint at)
{
    e.DragTo(at);
    return e.HoverFlag();
}
int HoverAt(LongEdit<KSBoolBreakpointEdit>& e, QPoint at)
{
    int part = 0;
    return e.HitTestFlag(at.x(), at.y(), part);
}

// Hovers over 1,000,000 records (69 ticks in view), in time order (arg 0) or out of order (1:
// each pair swapped in time):
// the pointer goes from one record's handle or flag to its neighbour's and back. The first hover
// (which takes the panel's copy of the list) is reported apart (first_hover_ms); the iteration time
// is a later hover. Checks that each hover found the record at the pointer.
template <class E>
void BM_HoverHitTest(benchmark::State& state)
{
    constexpr int kRecords = 1000000;
    const bool outOfOrder = state.range(0) != 0;
    LongEdit<E> edit(0, 0, kRecords / 2 - 10.0);
    auto& list = edit.List();
    FillLongList<E>(list, kRecords, outOfOrder ? 1 : 0);
    edit.Refresh();
    const int a = kRecords / 2, b = a + 1;
    const std::array<QPoint, 2> at{PressPoint(edit, list, a), PressPoint(edit, list, b)};
    const auto t0 = std::chrono::steady_clock::now();
    bool found = HoverAt(edit, at[1]) == b;
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int k = 0;
    for (auto _ : state) {
        found = found && HoverAt(edit, at[static_cast<std::size_t>(k % 2)]) == (k % 2 ? b : a);
        ++k;
    }
    if (!found)
        state.SkipWithError("a hover found another record than the one at the pointer");
    state.counters["first_hover_ms"] = first * 1e3;
    state.SetLabel(std::string(EditorKind<E>::kName) + ", 1,000,000 records" + (outOfOrder ? ", out of order" : ""));
}
BENCHMARK_TEMPLATE(BM_HoverHitTest, KSBreakpointEdit)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_HoverHitTest, KSRangeBreakpointEdit)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_HoverHitTest, KSBoolBreakpointEdit)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_HoverHitTest, KSPresetBreakpointEdit)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

