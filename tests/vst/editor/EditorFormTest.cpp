// The plug-in editor window: the plug-in's own editor embedded (sizing, the parent window, idle
// calls, closing before the plug-in goes), the parameter grid with its slider, changes both ways,
// the parameter menu, and reports of the plug-in's own edits.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include "controls/KSDWSlider.h"
#include "controls/KSFlatButton.h"
#include "tests/vst/editor/EditorFixture.h"
#include "vst/VSTHostCallback.h"

namespace {

using pf::test::kCallSetParameter;
using pf::test::ParameterSends;
using pf::test::Requests;
using pf::test::RightPressOpensMenu;
using pf::test::VstEditorFixture;
namespace op = pf::vst::op;

// Keeps six opcodes, in the order they were sent, so a test can compare a whole sequence without
// tripping over the other requests a plug-in gets. An empty result therefore doesn't mean that the
// plug-in was sent nothing.
std::vector<int32_t> EditorRequests(const std::vector<pf::test::TestPluginCall>& calls)
{
    std::vector<int32_t> requests;
    for (int32_t r : Requests(calls)) {
        if (r == op::EditorGetRect || r == op::EditorOpen || r == op::EditorClose || r == op::EditorIdle ||
            r == op::MainsChanged || r == op::Close)
            requests.push_back(r);
    }
    return requests;
}

TEST_F(VstEditorFixture, APluginsOwnEditorIsEmbeddedAndTheWindowSizedToItOnceItKnowsItsSize)
{
    PFContraption* c = Opened("tp_synth"); // 0 x 0 until its editor opens, then 300 x 200
    TVSTContraptionForm* form = Form(c);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->ShowsPluginEditor());
    // The rectangle is asked for twice because this plug-in reports 0 x 0 before its editor opens;
    // the second answer, after EditorOpen, is the one that sizes the window.
    const std::vector<int32_t> shown = {op::EditorGetRect, op::EditorOpen, op::EditorGetRect};
    EXPECT_EQ(EditorRequests(probe->Calls()), shown);
    EXPECT_EQ(probe->lastParent, reinterpret_cast<void*>(form->EditorPanel()->winId()))
        << "the editor opens in the panel's own native window";

    const QRect panel = form->EditorPanel()->geometry();
    const QRect area = form->EditorArea();
    EXPECT_EQ(panel.size(), QSize(300, 200));
    EXPECT_TRUE(area.contains(panel));
    // The spare room can be odd, so the two gaps may differ by one pixel: an area 305 wide leaves
    // 5 beside the 300 of the panel, split into 2 and 3.
    EXPECT_LE(std::abs((panel.left() - area.left()) - (area.right() - panel.right())), 1) << "centred";
    EXPECT_LE(std::abs((panel.top() - area.top()) - (area.bottom() - panel.bottom())), 1);
    EXPECT_EQ(form->width() % 10, 0) << "the window keeps to the grid";
    // A width rounded up to a multiple of ten may leave some slack, but less than one grid step.
    // With the containment check above, the area must be 300 to 309 wide and 200 to 209 high.
    EXPECT_LT(area.width() - 300, 10);
    EXPECT_LT(area.height() - 200, 10);
    // This looks at the position, not at visibility: the controls of the grid face exist here too
    // and are parked at a negative x. Hiding them in place instead would fail this line.
    EXPECT_TRUE(form->ParametersGrid()->x() < 0 && form->ValueSlider()->x() < 0) << "the grid face is out of sight";

    EXPECT_TRUE(form->IdleTimer().IsActive());
    probe->ClearCalls();
    // The timer's handler is called directly, so one call must give exactly one idle request, with
    // no waiting and no second tick to blur the count.
    form->VSTIdleTimerTimer();
    EXPECT_EQ(EditorRequests(probe->Calls()), std::vector<int32_t>{op::EditorIdle});

    // Closed by the user: the editor closes, the plug-in stays open.
    probe->ClearCalls();
    form->CloseButton()->OnClick(form->CloseButton());
    EXPECT_FALSE(c->FormState().IsFormOpen());
    EXPECT_EQ(EditorRequests(probe->Calls()), std::vector<int32_t>{op::EditorClose});
    EXPECT_EQ(Proc(c).EditorWindow(), nullptr);
    // No event loop runs in the test, so deletions put off with deleteLater are carried out here
    // by hand. The form pointer must not be used after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    probe->ClearCalls();
    doc->DeleteContraption(c);
    // No second EditorClose may appear: the editor was already closed with the window, so deleting
    // the contraption just switches the plug-in off and closes it.
    const std::vector<int32_t> deleted = {op::MainsChanged, op::Close};
    EXPECT_EQ(EditorRequests(probe->Calls()), deleted);
}

// The idle calls a plug-in's editor received, stamped with the test's clock.
struct IdleStamps {
    pf::test::TestClock* clock;
    std::vector<long long> at;
};

// Fits the probe's plain callback, which cannot capture anything, so the stamps arrive through the
// context pointer. Requests other than EditorIdle leave no stamp.
void StampIdle(int32_t opcode, void* context)
{
    if (opcode == op::EditorIdle) {
        auto* stamps = static_cast<IdleStamps*>(context);
        stamps->at.push_back(stamps->clock->Now());
    }
}

TEST_F(VstEditorFixture, APluginsOwnEditorGetsIdleCallsAtAnInteractiveRateWhileOpenAndNoneOtherwise)
{
    // Must come before the window is opened, so that the form's idle timer is made by the test's
    // clock and Advance can drive it without real waiting.
    pf::SetVSTIdleTimerFactory(clock.Factory());
    IdleStamps stamps{&clock, {}};
    PFContraption* c = Opened("tp_synth");
    probe->onRequestContext = &stamps;
    probe->onRequest = &StampIdle;
    const long long opened = clock.Now();
    clock.Advance(1000);

    // An editor that handles its events in the idle call answers within 50 ms, and the plug-in is
    // not flooded either.
    ASSERT_FALSE(stamps.at.empty());
    // Between 20 and 50 calls in 1000 ms means an average period of 50 down to 20 ms.
    EXPECT_GE(stamps.at.size(), 20u);
    EXPECT_LE(stamps.at.size(), 50u);
    long long last = opened;
    // The count alone would accept a burst followed by silence, so the longest gap is measured
    // too, including the stretch before the first call and the one after the last. Calls every 40
    // ms give 25 stamps and a longest wait of 40, which passes.
    long long longestWait = 0;
    for (long long t : stamps.at) {
        longestWait = std::max(longestWait, t - last);
        last = t;
    }
    longestWait = std::max(longestWait, clock.Now() - last);
    EXPECT_LE(longestWait, 50) << "the editor waited that long for its idle call";
    EXPECT_GE(longestWait, 20);

    // Closed: no more idle calls.
    Form(c)->CloseButton()->OnClick(Form(c)->CloseButton());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Drops the stamps gathered while the window was open, so anything found below came after the
    // close.
    stamps.at.clear();
    clock.Advance(1000);
    EXPECT_TRUE(stamps.at.empty());

    // A plug-in without an editor of its own gets none while its window is open.
    Plugin("Gain", "tp_gain").SetFormFactory(&MakeContraptionForm<TVSTContraptionForm>);
    PFContraption* gain = doc->CreateContraptionByType("Gain");
    ASSERT_NE(gain, nullptr);
    // The gain plug-in is a library of its own with its own probe; the fixture's probe belongs to
    // tp_synth and would show none of these calls.
    auto* gainProbe = pf::test::ProbeOf(pf::test::PluginPath("tp_gain"));
    gain->ShowForm();
    ASSERT_NE(Form(gain), nullptr);
    gainProbe->ClearCalls();
    clock.Advance(1000);
    EXPECT_TRUE(EditorRequests(gainProbe->Calls()).empty());
    EXPECT_FALSE(Form(gain)->IdleTimer().IsActive());
}

TEST_F(VstEditorFixture, DeletingAContraptionWithItsEditorOpenClosesTheEditorBeforeThePlugin)
{
    PFContraption* c = Opened("tp_synth");
    // A QPointer turns null when its widget is destroyed, so it can still be tested after the
    // contraption has gone, where a plain pointer would dangle.
    QPointer<TVSTContraptionForm> form = Form(c);
    ASSERT_TRUE(form);
    // The close request must come while the editor's parent window still exists.
    static QPointer<QWidget> panel;
    // Static because the callback is a lambda without captures and can reach nothing else of this
    // function. Statics outlive a run of the test, hence both are set afresh below.
    static bool panelAliveAtClose;
    panel = form->EditorPanel();
    panelAliveAtClose = false;
    probe->onRequest = [](int32_t opcode, void*) {
        if (opcode == op::EditorClose)
            panelAliveAtClose = !panel.isNull();
    };
    probe->ClearCalls();
    doc->DeleteContraption(c);
    probe->onRequest = nullptr;
    const std::vector<int32_t> order = {op::EditorClose, op::MainsChanged, op::Close};
    EXPECT_EQ(EditorRequests(probe->Calls()), order);
    EXPECT_TRUE(panelAliveAtClose);
    // No deferred deletions have been run since the delete, so the window must have been destroyed
    // within DeleteContraption itself.
    EXPECT_FALSE(form) << "the window went with its contraption";
}

TEST_F(VstEditorFixture, AnEditorWithoutARectangleKeepsTheWindowsSize)
{
    PFContraption* c = Opened("tp_norect");
    TVSTContraptionForm* form = Form(c);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->ShowsPluginEditor());
    // With no rectangle to follow, the panel fills the whole editor area and the window stays at
    // its 230 x 210, instead of shrinking to nothing.
    EXPECT_EQ(form->EditorPanel()->geometry(), form->EditorArea());
    EXPECT_EQ(form->size(), QSize(230, 210));
}

TEST_F(VstEditorFixture, WithAnEditorControllerChangesReachThePluginAtTheWindowsRefresh)
{
    PFContraption* c = Opened("tp_synth");
    Proc(c).Parameter(1).SetValue(0.125);
    c->PropertyChanged(Proc(c).Parameter(1));
    // Cleared after the change was announced, so what is counted below was sent by the refresh. No
    // audio block runs in this test, so the value doesn't depend on one.
    probe->ClearCalls();
    RefreshContraptionForms();
    const std::vector<std::pair<int32_t, float>> sent = {{1, 0.125f}};
    EXPECT_EQ(ParameterSends(probe->Calls()), sent);
}

// The grid face over the gain plug-in: "Gain", "Pan", "  Long Name X...", start values 0.5,
// 0.5625, 0.625, the first parameter's unit "  units  ".
class VstGridFixture : public VstEditorFixture {
protected:
    void SetUp() override
    {
        VstEditorFixture::SetUp();
        c = Opened("tp_gain");
        form = Form(c);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below use
        // form and grid without checking them again.
        ASSERT_NE(form, nullptr);
        grid = form->ParametersGrid();
    }
    // item() gives null for a cell that was not filled, so the row and column must lie within the
    // grid's contents.
    QString Cell(int row, int column) const { return grid->item(row, column)->text(); }
    // The point is in viewport coordinates, so mouse events must be sent to grid->viewport() and
    // not to the grid.
    QPoint CellCentre(int row, int column) const { return grid->visualItemRect(grid->item(row, column)).center(); }
    // From this call on, each parameter sent adds one entry telling whether the sending thread
    // held the graph lock. Call it after the clicks and presets that prepare a test, or their
    // sends would be recorded as well.
    void LockCheck()
    {
        probe->onSetParameter = [](void* self) {
            auto* me = static_cast<VstGridFixture*>(self);
            me->sentUnderLock.push_back(me->doc->GraphLock().HeldByCurrentThread());
        };
        probe->onSetParameterContext = this;
    }

    PFContraption* c = nullptr;
    TVSTContraptionForm* form = nullptr;
    QTableWidget* grid = nullptr;
    std::vector<bool> sentUnderLock;
};

TEST_F(VstGridFixture, ThePluginWithoutAnEditorShowsItsParametersInAGridWithTheFirstSelected)
{
    EXPECT_FALSE(form->ShowsPluginEditor());
    EXPECT_EQ(form->size(), QSize(250, 210));
    ASSERT_EQ(grid->rowCount(), 3);
    // The third name fits a cut to eight characters, leading spaces included, followed by
    // trimming: "  Long N" becomes "Long N". Trimming first would leave "Long Nam". The value
    // 0.5625 lies exactly halfway and is shown as 0.562, rounded to the even digit.
    const char* expected[3][3] = {{"Gain", "0.500", "units"}, {"Pan", "0.562", ""}, {"Long N", "0.625", ""}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(Cell(row, column).toStdString(), expected[row][column]) << row << "," << column;
    }
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(grid->currentColumn(), 0);
    EXPECT_EQ(form->ParameterNameLabel()->text(), "Gain");
    EXPECT_EQ(form->ValueLabel()->text(), "0.500");
    EXPECT_EQ(form->UnitLabel()->text(), "units");
    EXPECT_TRUE(form->ValueSlider()->isEnabled());
    EXPECT_EQ(form->ValueSlider()->Value(), 0.5);
    EXPECT_FALSE(form->IdleTimer().IsActive());

    // A click on any column selects the parameter by its first column.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(1, 2));
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 0);
    EXPECT_EQ(form->ParameterNameLabel()->text(), "Pan");
    EXPECT_EQ(form->ValueLabel()->text(), "0.562");
    // The slider takes the full value, while the label beside it shows the rounded text.
    EXPECT_EQ(form->ValueSlider()->Value(), 0.5625);

    // Closing sends no editor request: there is no editor to close.
    probe->ClearCalls();
    form->CloseButton()->OnClick(form->CloseButton());
    EXPECT_FALSE(c->FormState().IsFormOpen());
    EXPECT_EQ(Proc(c).EditorWindow(), nullptr);
    EXPECT_TRUE(Requests(probe->Calls()).empty());
}

TEST_F(VstGridFixture, MovingTheSliderSendsAtOnceUnderTheLockShowsTheTextAndMarksAPresetEdit)
{
    c->StorePreset(0);
    form->RefreshControls(true);
    // Leaves the document unmodified, so that the last check of this test can be put down to the
    // slider.
    Saved();
    ASSERT_EQ(form->PresetButton()->Caption(), "1");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(1, 0));
    LockCheck();
    probe->ClearCalls();
    form->ValueSlider()->OnChange(form->ValueSlider(), 0.25);
    // Values such as 0.25 are exact in both float and double, so they can be compared for equality
    // after the conversion on the way to the plug-in.
    const std::vector<std::pair<int32_t, float>> sent = {{1, 0.25f}};
    EXPECT_EQ(ParameterSends(probe->Calls()), sent);
    EXPECT_EQ(sentUnderLock, std::vector<bool>{true});
    EXPECT_EQ(Proc(c).Parameter(1).Get(), 0.25);
    EXPECT_FALSE(Proc(c).Parameter(1).IsChanged()) << "nothing left to send at the next block";
    EXPECT_EQ(Cell(1, 1), "0.250");
    EXPECT_EQ(form->ValueLabel()->text(), "0.250");
    EXPECT_EQ(form->PresetButton()->Caption(), "--");
    EXPECT_EQ(c->GetCurrentPreset(), -1);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(VstGridFixture, AChangeMadeElsewhereReachesThePluginAndTheGridAtTheNextRefresh)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(2, 0));
    LockCheck();
    probe->ClearCalls();
    Proc(c).Parameter(2).SetValue(0.75); // as a MIDI controller would
    c->PropertyChanged(Proc(c).Parameter(2));
    Proc(c).Parameter(0).SetValue(0.125);
    c->PropertyChanged(Proc(c).Parameter(0));
    RefreshContraptionForms();
    // The sends follow the order of the parameters, not of the changes: parameter 2 was changed
    // first, yet 0 goes out before it.
    const std::vector<std::pair<int32_t, float>> sent = {{0, 0.125f}, {2, 0.75f}};
    EXPECT_EQ(ParameterSends(probe->Calls()), sent);
    EXPECT_EQ(sentUnderLock, (std::vector<bool>{true, true}));
    EXPECT_EQ(Cell(0, 1), "0.125");
    EXPECT_EQ(Cell(2, 1), "0.750");
    EXPECT_EQ(form->ValueLabel()->text(), "0.750") << "the selected row shows on the labels";
    EXPECT_EQ(form->ValueSlider()->Value(), 0.75);
}

TEST_F(VstGridFixture, ARightClickOnAParameterOpensItsMenuAndBelowTheLastRowNothing)
{
    EXPECT_TRUE(RightPressOpensMenu(grid->viewport(), CellCentre(1, 1)));
    const QPoint below(10, grid->visualItemRect(grid->item(2, 0)).bottom() + 8);
    // Outside the viewport a press would open no menu anyway, and the check below would prove
    // nothing about the empty space under the rows.
    ASSERT_LT(below.y(), grid->viewport()->height());
    EXPECT_FALSE(RightPressOpensMenu(grid->viewport(), below));
}

TEST_F(VstGridFixture, ThePluginsOwnEditsAreReportedOnTheUserInterfaceThread)
{
    c->StorePreset(0);
    form->RefreshControls(true);
    AEffect& effect = Proc(c).Effect();
    // From the user-interface thread: at once, through the window.
    ASSERT_EQ(form->PresetButton()->Caption(), "1");
    // Plays the plug-in's part: it calls the host back about parameter 1 with the new value 0.375
    // as the last argument. The caption must change before any event is processed.
    probe->callHost(&effect, pf::vst::host::Automate, 1, 0, 0.375f);
    EXPECT_EQ(form->PresetButton()->Caption(), "--");

    // From the audio thread: the value at once, the report when the user interface delivers it.
    c->RecallPreset(0);
    // Puts the recalled preset's number back on the button. Without it the "--" from the first
    // half would still stand and the final check would pass without any report.
    form->RunPendingRefresh();
    ASSERT_EQ(form->PresetButton()->Caption(), "1");
    probe->automateInProcessValue = 0.875f;
    probe->automateInProcessIndex = 0;
    // The join lets the probe and the parameter be read again without a race. The user-interface
    // thread has processed no events meanwhile, so the caption must still be "1" afterwards.
    std::thread audio([&] { Proc(c).Process(); });
    audio.join();
    probe->automateInProcessIndex = -1;
    EXPECT_EQ(Proc(c).Parameter(0).Get(), 0.875);
    EXPECT_EQ(form->PresetButton()->Caption(), "1");
    // The user interface's delivery timer runs every 50 ms; wait for it (at most 2 s on a busy machine).
    for (int waited = 0; waited < 2000 && form->PresetButton()->Caption() != "--"; waited += 10)
        QTest::qWait(10);
    EXPECT_EQ(form->PresetButton()->Caption(), "--");
    EXPECT_EQ(c->GetCurrentPreset(), -1);
}

TEST_F(VstEditorFixture, AGridWithoutParametersHasOneEmptyRowAndNoSlider)
{
    PFContraption* c = Opened("tp_noparams");
    TVSTContraptionForm* form = Form(c);
    ASSERT_NE(form, nullptr);
    QTableWidget* grid = form->ParametersGrid();
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0)->text(), "");
    EXPECT_FALSE(form->ValueSlider()->isEnabled());
    EXPECT_EQ(form->ParameterNameLabel()->text(), "");
    // Calling the handler directly gets past the disabled slider, so the handler itself has to
    // cope with a selected row that stands for no parameter.
    form->ValueSlider()->OnChange(form->ValueSlider(), 0.5); // nothing to set
    EXPECT_TRUE(ParameterSends(probe->Calls()).empty());
    EXPECT_FALSE(RightPressOpensMenu(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center()));
}

} // namespace
