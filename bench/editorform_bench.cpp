// Opening editor windows: a window with 30 bound controls (ten knobs, ten sliders, ten number
// edits) created by its contraption's maker, placed in the properties pane, filled from the
// properties and painted; then closed and deleted. Offscreen unless QT_QPA_PLATFORM says
// otherwise.

#include <benchmark/benchmark.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "controls/KSDWKnob.h"
#include "controls/KSDWSlider.h"
#include "controls/KSNumberEdit.h"
#include "controls/PFEditorWindows.h"
#include "controls/TContraptionForm.h"
#include "controls/TPatternedScrollBox.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFUiPorts.h"
#include "patch/testing/PFTestTypes.h"

namespace {

// The form's loop binds property indices 0 to 29, the maker gets this many names, and Check
// compares the binding count with it, so all three must change together.
constexpr int kControls = 30;

class ThirtyControlsForm : public TContraptionForm {
public:
    explicit ThirtyControlsForm(PFContraption& c) : TContraptionForm(c)
    {
        // Ten columns of 45 plus a margin of 10 make 460; the last column starts at 415 and its
        // 42-wide number edit ends at 457, inside the client area.
        SetClientSize(10 * 45 + 10, 200);
        for (int i = 0; i < 10; ++i) {
            // Each column takes one property from each block of ten: column 3 binds indices 3, 13
            // and 23, so no property is bound twice.
            BindKnob(Add<KSDWKnob>(10 + 45 * i, 25, 35, 35), i);
            BindSlider(Add<KSDWSlider>(10 + 45 * i, 65, 20, 100), 10 + i);
            BindNumberEdit(Add<KSNumberEdit>(10 + 45 * i, 170, 42, 21), 20 + i);
        }
    }
};

struct Setup {
    Setup()
    {
        std::vector<std::string> names;
        for (int i = 0; i < kControls; ++i)
            names.push_back("P" + std::to_string(i));
        maker = std::make_unique<pf::test::TestPluginMaker>("Thirty", names);
        maker->SetFormFactory(&MakeContraptionForm<ThirtyControlsForm>);
        // The contraption is created by type name below, so its maker has to be registered first.
        PFContraptionFactory::Instance().RegisterMakers({maker.get()});
        pane.resize(1000, 700);
        pane.show();
        windows = std::make_unique<PFEditorWindows>(pane);
        pf::SetUiPorts(pf::UiPorts{nullptr, nullptr, windows.get()});
        contraption = PFContraptionFactory::Instance().CreateContraptionByType("Thirty");
        QApplication::processEvents();
    }
    ~Setup()
    {
        // The contraption goes while its maker is still registered and the window port still set.
        // The members then fall in reverse order, so the windows object is destroyed before the
        // pane it was built on.
        delete contraption;
        PFContraptionFactory::Instance().UnregisterMaker(*maker);
        pf::SetUiPorts(pf::UiPorts{});
    }

    TPatternedScrollBox pane;
    std::unique_ptr<PFEditorWindows> windows;
    std::unique_ptr<pf::test::TestPluginMaker> maker;
    PFContraption* contraption = nullptr;
};

// Built on first use and destroyed before the application object.
std::unique_ptr<Setup> setup;

Setup& TheSetup()
{
    if (!setup)
        setup = std::make_unique<Setup>();
    return *setup;
}

TContraptionForm* OpenShown(Setup& s)
{
    s.contraption->ShowForm();
    QApplication::processEvents(); // placed, filled and painted
    return s.contraption->FormState().Form();
}

void Close(TContraptionForm* form)
{
    form->Close();
    // Deletions queued with deleteLater are not carried out by a plain processEvents, so they are
    // flushed here; the form pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Check(benchmark::State& state, TContraptionForm* form)
{
    if (!form || !form->isVisible() || static_cast<int>(form->Bindings().size()) != kControls) {
        state.SkipWithError("the window was not shown with its 30 bindings");
        return;
    }
    // A knob learns its face when it is first painted.
    auto* knob = form->findChild<KSDWKnob*>();
    if (!knob || knob->FaceRect().isEmpty())
        state.SkipWithError("the window was not painted");
}

void BM_OpenEditorWindowToShown(benchmark::State& state)
{
    Setup& s = TheSetup();
    for (auto _ : state) {
        TContraptionForm* form = OpenShown(s);
        // Checking and closing stay off the clock, so only the opening is measured.
        state.PauseTiming();
        Check(state, form);
        Close(form);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenEditorWindowToShown)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenAndCloseEditorWindow(benchmark::State& state)
{
    Setup& s = TheSetup();
    for (auto _ : state) {
        TContraptionForm* form = OpenShown(s);
        Check(state, form);
        Close(form);
    }
    if (s.contraption->FormState().Form() != nullptr || !TContraptionForm::LiveForms().empty())
        state.SkipWithError("the window was not closed");
}
BENCHMARK(BM_OpenAndCloseEditorWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // QApplication chooses its platform plugin while it is constructed, so the variable must be
    // set before it.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // On Unix QApplication adopts the environment's locale, so the numeric part is put back
    // afterwards to keep '.' as the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Left to static destruction, the pane would outlive app, and widgets must not outlast the
    // QApplication.
    setup.reset();
    return 0;
}
