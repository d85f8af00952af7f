// The patcher pane with a large patch (500 boxes, 1000 lines, all on a 1920 x 1080 pane): a full
// repaint (render the back bitmap and paint the pane) and one drag step (move 20 selected boxes by
// a pixel, their lines with them, and paint). Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdint>
#include <memory>

#include <QApplication>
#include <QMouseEvent>

#include "controls/KSPatcherPanel.h"

namespace {

constexpr int kNodes = 500;
constexpr int kConnections = 1000;
constexpr int kDragged = 20;

struct LargePatch {
    LargePatch()
    {
        panel = std::make_unique<KSPatcherPanel>();
        panel->resize(1920, 1080);
        panel->show();
        std::uint32_t seed = 12345;
        auto next = [&seed](int n) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
        };
        for (int i = 0; i < kNodes; ++i) {
            const int col = i % 25;
            const int row = i / 25;
            panel->AddNode(8 + col * 76, 8 + row * 52, QString("Gain %1").arg(i), 2, 2);
        }
        for (int i = 0; i < kConnections; ++i) {
            const int from = next(kNodes);
            int to = next(kNodes);
            if (to == from)
                to = (to + 1) % kNodes;
            panel->AddConnection(panel->GetNodes(from), next(2), panel->GetNodes(to), next(2));
        }
        panel->UpdateExtent();
        panel->setFocus();
    }

    void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, panel->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &event);
    }

    // Each box's face shows its colour along a row (lines cross the boxes here and there): the
    // picture holds the whole patch.
    bool PictureHoldsEveryBox() const
    {
        const QImage& img = panel->BackBitmap();
        int faces = 0;
        for (int i = 0; i < panel->GetNodeCount(); ++i) {
            const KSPatcherNode* n = panel->GetNodes(i);
            bool seen = false;
            for (int x = n->GetLeft() + 2; x < n->Rectangle().right - 2 && !seen; ++x) {
                const QColor c = img.pixelColor(x, n->GetTop() + 6);
                seen = c == pf::ColorOf(pf::SysColor::BtnFace) || c == pf::ColorOf(pf::SysColor::ActiveCaption);
            }
            faces += seen;
        }
        return faces >= panel->GetNodeCount() * 98 / 100;
    }

    std::unique_ptr<KSPatcherPanel> panel;
};

void BM_PatcherFullRepaint(benchmark::State& state)
{
    LargePatch patch;
    if (patch.panel->GetConnectionCount() != kConnections || patch.panel->ClientWidth() < 1800) {
        state.SkipWithError("the patch was not built");
        return;
    }
    for (auto _ : state) {
        patch.panel->Render(false);
        patch.panel->repaint();
    }
    if (!patch.PictureHoldsEveryBox())
        state.SkipWithError("the rendered picture lacks boxes");
    state.counters["boxes"] = kNodes;
    state.counters["lines"] = kConnections;
}
BENCHMARK(BM_PatcherFullRepaint)->Unit(benchmark::kMillisecond);

void BM_PatcherDragStep(benchmark::State& state)
{
    LargePatch patch;
    KSPatcherPanel& p = *patch.panel;
    // Twenty boxes spread over the pane, the first pressed on its body.
    p.SelectOnly(p.GetNodes(0));
    for (int i = 1; i < kDragged; ++i)
        p.AddToSelection(p.GetNodes(i * 23));
    KSPatcherNode* pressed = p.GetNodes(0);
    const int left0 = pressed->GetLeft();
    QPoint at(pressed->GetLeft() + 20, pressed->GetTop() + 12);
    patch.Send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    if (!p.DraggingNodes() || p.SelectedNodeCount() != kDragged) {
        state.SkipWithError("the drag did not start");
        return;
    }
    int lines = 0;
    for (int i = 0; i < p.SelectedNodeCount(); ++i)
        lines += static_cast<int>(p.SelectedNodes(i)->Connections().size());
    std::int64_t steps = 0;
    for (auto _ : state) {
        // One pixel right, then back, so the boxes stay where they are drawn.
        at += QPoint((steps & 1) ? -1 : 1, 0);
        patch.Send(QEvent::MouseMove, at, Qt::LeftButton);
        p.repaint();
        ++steps;
    }
    const int expected = left0 + ((steps & 1) ? 1 : 0);
    if (pressed->GetLeft() != expected || !p.ShowingWorkBitmap())
        state.SkipWithError("the boxes did not follow the pointer");
    patch.Send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    state.counters["boxes"] = kDragged;
    state.counters["lines"] = lines;
}
BENCHMARK(BM_PatcherDragStep)->Unit(benchmark::kMillisecond);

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
