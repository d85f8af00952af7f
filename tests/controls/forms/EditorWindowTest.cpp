// The editor-window base: grid, placement, drag by the title strip, close and reopen, the
// preset button with the preset grid, and windows whose contraption goes while the grid is open.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include "controls/KSFlatButton.h"
#include "tests/controls/ControlTestSupport.h"
#include "tests/controls/forms/FormTestTypes.h"

namespace {

using pf::test::FormFixture;
using pf::test::WhenNested;

TEST(EditorWindowGrid, PositionsSnapDownNotBelowZeroAndSizesRoundUp)
{
    struct Case {
        int v, position, size;
    } const cases[] = {{-5, 0, 0}, {0, 0, 0}, {9, 0, 10}, {10, 10, 10}, {37, 30, 40}, {95, 90, 100}, {101, 100, 110}};
    for (const Case& c : cases) {
        EXPECT_EQ(TContraptionForm::SnapPosition(c.v), c.position) << c.v;
        EXPECT_EQ(TContraptionForm::SnapSize(c.v), c.size) << c.v;
    }
}

TEST(EditorWindowPlacement, FirstFreeGridPlaceThenTheDiagonalThenTheOrigin)
{
    struct Case {
        const char* what;
        QSize window;
        int hs, vs, cw, ch;
        std::vector<QRect> others;
        QPoint expected;
    } const cases[] = {
        {"empty pane", {300, 150}, 0, 0, 700, 500, {}, {0, 0}},
        {"right of the first window", {300, 150}, 0, 0, 700, 500, {QRect(0, 0, 300, 150)}, {300, 0}},
        {"next row when the row is full", {300, 150}, 0, 0, 700, 500,
         {QRect(0, 0, 300, 150), QRect(300, 0, 300, 150)}, {0, 150}},
        {"scrolled by 13: candidates from 7, stored on the grid", {300, 150}, 13, 0, 700, 500, {}, {20, 0}},
        {"scrolled by 13 beside a window", {300, 150}, 13, 0, 700, 500, {QRect(7, 0, 300, 150)}, {320, 0}},
        {"full pane: first diagonal place nobody lines up with", {300, 150}, 0, 0, 700, 500,
         {QRect(0, 0, 700, 500)}, {10, 10}},
        {"larger than the pane: the origin", {800, 600}, 0, 0, 700, 500, {QRect(0, 0, 100, 100)}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TContraptionForm::FindPlace(c.window, c.hs, c.vs, c.cw, c.ch, c.others), c.expected) << c.what;
}

TEST_F(FormFixture, WindowsOpenOnTheGridSideBySideAndSetBoundsSnaps)
{
    PFContraption* a = NewContraption();
    PFContraption* b = NewContraption();
    auto* fa = Open(a);
    auto* fb = Open(b);
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(fa->geometry(), QRect(0, 0, 300, 150));
    EXPECT_EQ(fb->geometry(), QRect(300, 0, 300, 150));
    EXPECT_EQ(fa->NameLabel()->text().toStdString(), a->Name());
    EXPECT_EQ(fa->parentWidget(), pane.Content());

    Saved();
    fa->SetBounds(-5, 37, 95, 101);
    EXPECT_EQ(fa->geometry(), QRect(0, 30, 100, 110));
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(FormFixture, BaseWindowIsSixHundredFortyByTwoHundredForty)
{
    PFContraption* a = NewContraption();
    TContraptionForm base(*a);
    EXPECT_EQ(base.size(), QSize(640, 240));
}

// The pointer in the pane's content coordinates, sent to the title strip where it is now.
class Drag {
public:
    Drag(TContraptionForm* form, QPoint start) : form_(form), pointer_(form->pos() + start)
    {
        QTest::mousePress(form_->TitleStrip(), Qt::LeftButton, {}, Local());
    }
    void By(int dx, int dy)
    {
        pointer_ += QPoint(dx, dy);
        QTest::mouseMove(form_->TitleStrip(), Local());
    }
    void Release() { QTest::mouseRelease(form_->TitleStrip(), Qt::LeftButton, {}, Local()); }

private:
    QPoint Local() const { return pointer_ - form_->pos(); }
    TContraptionForm* form_;
    QPoint pointer_;
};

TEST_F(FormFixture, DraggingTheStripMovesByWholeGridStepsAndKeepsTheRest)
{
    PFContraption* a = NewContraption();
    auto* form = Open(a);
    form->SetBounds(100, 100, 300, 150);
    {
        Drag drag(form, QPoint(150, 8));
        drag.By(9, 0);
        EXPECT_EQ(form->pos(), QPoint(100, 100)) << "9 pixels do not move it";
        drag.By(18, 0);
        EXPECT_EQ(form->pos(), QPoint(120, 100)) << "27 pixels move it by 20";
        drag.By(3, 0);
        EXPECT_EQ(form->pos(), QPoint(130, 100)) << "the 7 kept and 3 more make 10";
        drag.Release();
    }
    {
        Drag drag(form, QPoint(150, 8));
        drag.By(-15, -15);
        EXPECT_EQ(form->pos(), QPoint(120, 90)) << "-15 moves by -10";
        drag.Release();
    }
    {
        // By the name label, which passes its events on to the strip.
        QTest::mousePress(form->NameLabel(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(form->NameLabel(), QPoint(5, 25));
        EXPECT_EQ(form->pos(), QPoint(120, 110));
        QTest::mouseRelease(form->NameLabel(), Qt::LeftButton, {}, QPoint(5, 15));
    }
}

TEST_F(FormFixture, InAPaneScrolledOffTheGridWindowsStillMoveByWholeSteps)
{
    auto* far = new QWidget(pane.Content()); // makes the content wider than the pane
    far->setGeometry(2000, 0, 10, 10);
    far->show();
    pane.horizontalScrollBar()->setValue(13);
    auto* form = Open(NewContraption());
    EXPECT_EQ(form->pos(), QPoint(20, 0)) << "the first grid place in view";
    EXPECT_EQ(form->mapTo(pane.viewport(), QPoint(0, 0)), QPoint(7, 0));
    Drag drag(form, QPoint(150, 8));
    drag.By(10, 0);
    EXPECT_EQ(form->pos(), QPoint(30, 0));
    drag.By(10, 0);
    EXPECT_EQ(form->pos(), QPoint(40, 0));
    drag.Release();
}

TEST_F(FormFixture, ClosingSavesThePlaceAndReopeningPutsTheWindowBack)
{
    PFContraption* a = NewContraption();
    auto* form = Open(a);
    form->SetBounds(200, 100, 300, 150);
    Saved();
    QTest::mouseClick(form->CloseButton(), Qt::LeftButton, {}, QPoint(7, 6));
    EXPECT_EQ(a->FormState().Form(), nullptr);
    EXPECT_EQ(a->FormState().FormLeft(), 200);
    EXPECT_EQ(a->FormState().FormTop(), 100);
    EXPECT_TRUE(doc->IsModified());
    QPointer<TContraptionForm> closed(form);
    Flush();
    EXPECT_TRUE(closed.isNull());
    EXPECT_TRUE(TContraptionForm::LiveForms().empty());

    Saved();
    auto* again = Open(a);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pos(), QPoint(200, 100));
    EXPECT_TRUE(doc->IsModified());
}

// Only the window's own show places it: the pane hidden and shown again (the properties pane
// toggled, the main window minimised and restored) leaves every window where the user put it.
TEST_F(FormFixture, APaneShownAgainLeavesItsWindowsWhereTheyWere)
{
    PFContraption* a = NewContraption();
    PFContraption* b = NewContraption();
    auto* fa = Open(a);
    auto* fb = Open(b);
    fa->SetBounds(200, 100, 300, 150); // moved since it was placed; the state holds (0, 0)
    fb->SetBounds(0, 300, 300, 150);
    ASSERT_EQ(a->FormState().FormLeft(), 0);

    pane.hide();
    pane.show();
    EXPECT_EQ(fa->pos(), QPoint(200, 100));
    EXPECT_EQ(fb->pos(), QPoint(0, 300));

    // Minimised and restored: the children are hidden and shown again by the system.
    pane.setWindowState(Qt::WindowMinimized);
    pane.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(fa->pos(), QPoint(200, 100));

    // A window hidden and shown itself is placed again: at its saved place.
    fa->SaveFormPosition();
    fa->SetBounds(400, 200, 300, 150);
    fa->hide();
    fa->show();
    EXPECT_EQ(fa->pos(), QPoint(200, 100));
}

TEST_F(FormFixture, AStateReadAsOpenAndNeverPlacedPlacesItsWindow)
{
    PFContraption* a = NewContraption();
    Open(NewContraption()); // takes the origin
    pf::TextReader in("{ 0 0 T Z Z -1 -1 Z Z Z Z  }");
    ReadContraptionFormState(in, a->FormState());
    ASSERT_NE(Form(a), nullptr);
    EXPECT_EQ(Form(a)->pos(), QPoint(300, 0));
    EXPECT_EQ(a->FormState().FormLeft(), 300);
}

TEST_F(FormFixture, HelpButtonShowsTheTypesHelp)
{
    auto* form = Open(NewContraption());
    QTest::mouseClick(form->HelpButton(), Qt::LeftButton, {}, QPoint(7, 6));
    EXPECT_EQ(help.shown, std::vector<int>{1007});
}

struct GridRun {
    bool buttonHeld = false;
    bool gridShown = false;
};

QPoint CellCentre(TPresetMenuForm& grid, int cell)
{
    const pf::Rect r = grid.CellRect(cell);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Right-presses a cell of the open grid and chooses a cell-menu item by its text.
void ChooseFromCellMenu(TPresetMenuForm& grid, int cell, const QString& item)
{
    WhenNested([&grid, item] {
        QMenu& menu = grid.CellMenu();
        for (QAction* a : menu.actions()) {
            if (a->text() == item)
                a->trigger();
        }
        menu.close();
    });
    QTest::mousePress(&grid, Qt::RightButton, {}, CellCentre(grid, cell));
}

TEST_F(FormFixture, PresetButtonOpensTheGridForEitherButtonAndIsHeldDownMeanwhile)
{
    auto* form = Open(NewContraption());
    TPresetMenuForm& grid = windows->PresetMenu();
    for (Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
        GridRun run;
        WhenNested([&] {
            run.buttonHeld = form->PresetButton()->IsDown();
            run.gridShown = grid.isVisible();
            QTest::mousePress(&grid, Qt::LeftButton, {}, QPoint(grid.width() + 20, 5)); // outside
        });
        QTest::mousePress(form->PresetButton(), button, {}, QPoint(5, 5));
        EXPECT_TRUE(run.buttonHeld);
        EXPECT_TRUE(run.gridShown);
        EXPECT_FALSE(grid.isVisible());
        EXPECT_FALSE(form->PresetButton()->IsDown());
        QTest::mouseRelease(form->PresetButton(), button, {}, QPoint(5, 5));
    }
}

TEST_F(FormFixture, PresetGridStoresRecallsCopiesPastesCutsAndClearsThroughTheButton)
{
    PFContraption* a = NewContraption();
    auto* form = Open(a);
    TPresetMenuForm& grid = windows->PresetMenu();
    auto openGrid = [&](std::function<void()> inside) {
        WhenNested(std::move(inside));
        QTest::mousePress(form->PresetButton(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(form->PresetButton(), Qt::LeftButton, {}, QPoint(5, 5));
    };

    // Store into cell 3 (slot 2).
    openGrid([&] { ChooseFromCellMenu(grid, 3, "Store"); });
    EXPECT_TRUE(a->IsPresetStored(2));
    EXPECT_EQ(form->PresetButton()->Caption(), "3");

    // An edit makes the preset no longer current; recalling it by a left click brings it back.
    form->gain->SetValue(0.25);
    form->gain->OnChange(form->gain, 0.25);
    EXPECT_EQ(form->PresetButton()->Caption(), "--");
    EXPECT_EQ(Proc(a).gain.Get(), 0.25);
    openGrid([&] {
        QTest::mousePress(&grid, Qt::LeftButton, {}, CellCentre(grid, 3));
        QTest::mouseRelease(&grid, Qt::LeftButton, {}, CellCentre(grid, 3));
    });
    EXPECT_EQ(Proc(a).gain.Get(), 1.0);
    EXPECT_EQ(form->gain->Value(), 1.0);
    EXPECT_EQ(form->PresetButton()->Caption(), "3");

    // Copy it, paste it into cell 7, cut cell 3: the values travel with it.
    openGrid([&] { ChooseFromCellMenu(grid, 3, "Copy"); });
    EXPECT_TRUE(a->CanPastePreset());
    openGrid([&] { ChooseFromCellMenu(grid, 7, "Paste"); });
    EXPECT_TRUE(a->IsPresetStored(6));
    openGrid([&] { ChooseFromCellMenu(grid, 3, "Cut"); });
    EXPECT_FALSE(a->IsPresetStored(2));
    form->gain->SetValue(0.75);
    form->gain->OnChange(form->gain, 0.75);
    openGrid([&] {
        QTest::mousePress(&grid, Qt::LeftButton, {}, CellCentre(grid, 7));
        QTest::mouseRelease(&grid, Qt::LeftButton, {}, CellCentre(grid, 7));
    });
    EXPECT_EQ(form->gain->Value(), 1.0);
    EXPECT_EQ(form->PresetButton()->Caption(), "7");

    // Clear it again.
    openGrid([&] { ChooseFromCellMenu(grid, 7, "Clear"); });
    EXPECT_FALSE(a->IsPresetStored(6));
    EXPECT_EQ(form->PresetButton()->Caption(), "--");
}

TEST_F(FormFixture, AClickActsOnTheCellUnderItNotOnTheLastHotCell)
{
    PFContraption* a = NewContraption();
    a->StorePreset(16); // cell 17, the grid's first hot cell
    a->StorePreset(2);  // cell 3
    Proc(a).gain.SetValue(0.5);
    a->StorePreset(2);
    a->ClearCurrentPreset();
    auto* form = Open(a);
    TPresetMenuForm& grid = windows->PresetMenu();
    WhenNested([&] {
        // No move over the grid first: the press and release alone say where.
        QTest::mousePress(&grid, Qt::LeftButton, {}, CellCentre(grid, 3));
        QTest::mouseRelease(&grid, Qt::LeftButton, {}, CellCentre(grid, 3));
    });
    QTest::mousePress(form->PresetButton(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(a->GetCurrentPreset(), 2);
    EXPECT_EQ(form->gain->Value(), 0.5);
}

TEST_F(FormFixture, DeletingTheContraptionWhileTheGridIsOpenEndsItAndTheWindow)
{
    PFContraption* a = NewContraption();
    QPointer<TContraptionForm> form(Open(a));
    TPresetMenuForm& grid = windows->PresetMenu();
    WhenNested([&] { doc->DeleteContraption(a); });
    QTest::mousePress(form->PresetButton(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(grid.isVisible());
    EXPECT_TRUE(TContraptionForm::LiveForms().empty());
    Flush();
    EXPECT_TRUE(form.isNull());
}

TEST_F(FormFixture, ClosingTheWindowWhileTheGridIsOpenEndsIt)
{
    PFContraption* a = NewContraption();
    QPointer<TContraptionForm> form(Open(a));
    TPresetMenuForm& grid = windows->PresetMenu();
    WhenNested([&] { form->Close(); });
    QTest::mousePress(form->PresetButton(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(grid.isVisible());
    EXPECT_EQ(a->FormState().Form(), nullptr);
    Flush();
    EXPECT_TRUE(form.isNull());
    EXPECT_FALSE(a->IsPresetStored(0));
}

// A derived window's own nested loop (a file dialog run from a button): while it runs, deleting
// the contraption only detaches the window; the handler learns that it must act no further, and
// the window goes once the loop has returned.
TEST_F(FormFixture, AWindowsOwnNestedLoopKeepsItUntilTheLoopReturns)
{
    PFContraption* kept = NewContraption();
    pf::test::TTestContraptionForm* form = Open(kept);
    bool ran = false;
    EXPECT_TRUE(form->RunNestedLoop([&] { ran = true; }));
    EXPECT_TRUE(ran);

    PFContraption* victim = NewContraption();
    QPointer<TContraptionForm> window(Open(victim));
    bool aliveInside = false;
    const bool alive = window->RunNestedLoop([&] {
        doc->DeleteContraption(victim);
        aliveInside = !window.isNull();
    });
    EXPECT_FALSE(alive);
    EXPECT_TRUE(aliveInside);
    EXPECT_FALSE(window.isNull());  // the handler may still return through it
    EXPECT_TRUE(window->isHidden());
    Flush();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(Form(kept), form);
}

} // namespace
