// The level meters of the main window's meter toolbars: one level update (the copy of the
// segments that changed), and a full repaint of sixteen 77 x 22 meters, as the toolbars are
// repainted together. Each run checks the pixels it produced, so a meter that drew nothing
// cannot look fast.
#include <benchmark/benchmark.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <memory>

#include <QApplication>

#include "controls/KSMeter.h"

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
