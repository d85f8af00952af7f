// The editor windows of the crossfader, the matrix mixers and the ring modulator: every control
// bound both ways, the gate grid's clicks, space bar and parameter menu, the modulation radio
// buttons, the "?" button's help topic, and texts that fit their places.
//
// With PF_WINDOW_GRAB_DIR set, each window is also written there as a PNG to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QLabel>
#include <QRadioButton>
#include <QStyle>

#include "controls/KSFlatButton.h"
#include "modules/effects/CrossfaderFrm.h"
#include "modules/effects/EffectMakers.h"
#include "modules/effects/EffectWindows.h"
#include "modules/effects/MatrixFrm.h"
#include "modules/effects/PFCrossfader.h"
#include "modules/effects/PFMatrix.h"
#include "modules/effects/PFRingAM.h"
#include "modules/effects/RingAMFrm.h"
#include "tests/controls/forms/FormTestTypes.h"
#include "tests/modules/effects/EffectWindowsFixture.h"

namespace {

using pf::test::ActiveMenu;
using pf::test::FakeMenuServices;
using pf::test::WhenNested;

// Renders the grid afresh and reads the middle pixel of one cell, row and column counted from 0.
// The rendering itself sends the grid a paint event, which matters to anyone counting paints.
QRgb CellColour(PFGatesGrid* grid, int row, int column)
{
    return grid->grab().toImage().pixel(grid->CellRect(row, column).center());
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    // Counts from its construction on, and only for the widget it is installed on. As a QObject it
    // drops out of the widget's filters when it is destroyed.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        // False lets the event go on to the widget, which still paints itself.
        return false;
    }
    int count = 0;
};

class RoutingWindows : public pf::test::EffectWindowsFixture {
protected:
    template <class F>
    F* Open(const std::string& type)
    {
        // Hides the base's Open so that each window a test opens also goes through Look. A null
        // form is handed back unchecked, and the caller has to test for it.
        F* form = EffectWindowsFixture::Open<F>(type);
        if (form)
            Look(*form, type);
        return form;
    }
    // Every label and radio button shows its whole text inside the window, and "?" opens the
    // type's help.
    void Look(TContraptionForm& form, const std::string& type)
    {
        const QRect client = form.rect();
        for (QLabel* label : form.findChildren<QLabel*>()) {
            if (label == form.NameLabel())
                continue;
            const std::string text = label->text().toStdString();
            // The width the text takes on one line in the label's own font, compared with the
            // width the layout gives it.
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            EXPECT_LE(needed, label->width()) << type << ": \"" << text << "\" is cut";
            EXPECT_TRUE(client.contains(label->geometry())) << type << ": \"" << text << "\"";
            // The text itself (where its alignment puts it) lies under no control.
            const QRect drawn = QStyle::alignedRect(Qt::LeftToRight, label->alignment(), QSize(needed, label->height()),
                                                    label->geometry());
            // Only the drawn part of a label counts. A right-aligned text 20 pixels wide in a
            // label at x 10 and 50 wide covers 40 to 59, so a control from 10 to 30 does not touch
            // it. Direct children are taken because their geometry is in the form's coordinates.
            for (QWidget* control : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // In Qt a child is visible only while its window is shown, so on a form that is
                // not shown this would pass over every control and the overlap check would test
                // nothing.
                if (qobject_cast<QLabel*>(control) || control == form.TitleStrip() || !control->isVisible())
                    continue;
                EXPECT_FALSE(drawn.intersects(control->geometry()))
                    << type << ": \"" << text << "\" at " << drawn.x() << ".." << drawn.right() << " under a "
                    << control->metaObject()->className() << " from " << control->x();
            }
        }
        for (QRadioButton* button : form.findChildren<QRadioButton*>()) {
            // The size hint takes in the round mark as well as the text, so it is the width the
            // whole button needs.
            EXPECT_LE(button->sizeHint().width(), button->width()) << type << ": " << button->text().toStdString();
            EXPECT_TRUE(client.contains(button->geometry())) << type;
        }
        // Emptied first, so that the comparison proves this one click opened exactly one topic,
        // the one the contraption's maker names.
        help.shown.clear();
        QTest::mouseClick(form.HelpButton(), Qt::LeftButton);
        EXPECT_EQ(help.shown, std::vector<int>{form.Contraption()->Maker().HelpContext()}) << type;
        if (const char* dir = std::getenv("PF_WINDOW_GRAB_DIR"))
            form.grab().save(QString::fromStdString(std::string(dir) + "/" + type + ".png"));
    }
};

TEST_F(RoutingWindows, CrossfaderControlsShowAndWriteTheirValues)
{
    auto* form = Open<TCrossfaderForm>("Crossfader");
    ASSERT_NE(form, nullptr);
    auto& p = form->ProcessorAs<PFCrossfader>();
    EXPECT_EQ(form->Fader()->Orientation(), soHorizontal);
    EXPECT_EQ(form->Fader()->geometry(), QRect(96, 34, 144, 35));
    EXPECT_EQ(form->Fader()->Value(), 0.0);
    // The three gains share one range and start at 1, while the fader starts at 0.
    for (KSDWKnob* knob : {form->MasterKnob(), form->TrimAKnob(), form->TrimBKnob()}) {
        EXPECT_EQ(knob->Max(), 1.5);
        EXPECT_EQ(knob->Value(), 1.0);
    }
    EXPECT_EQ(form->TrimBKnob()->geometry(), QRect(251, 34, 35, 35));

    // The user's edits reach their properties.
    QTest::mousePress(form->TrimAKnob(), Qt::LeftButton, {}, QPoint(17, 17));
    // A drag 20 pixels down lowers the knob. How far is the knob's affair, so the test asks only
    // that the value fell and that property and knob agree.
    QTest::mouseMove(form->TrimAKnob(), QPoint(17, 17 + 20));
    QTest::mouseRelease(form->TrimAKnob(), Qt::LeftButton, {}, QPoint(17, 17 + 20));
    EXPECT_LT(p.trimA.Get(), 1.0);
    EXPECT_EQ(p.trimA.Get(), form->TrimAKnob()->Value());
    // The neighbouring trim stays put, which shows the edit reached its own property and no other.
    EXPECT_EQ(p.trimB.Get(), 1.0);
    QTest::mousePress(form->Fader(), Qt::LeftButton, {}, QPoint(10, 17));
    QTest::mouseMove(form->Fader(), QPoint(100, 17));
    QTest::mouseRelease(form->Fader(), Qt::LeftButton, {}, QPoint(100, 17));
    EXPECT_GT(p.fade.Get(), 0.0);
    EXPECT_EQ(p.fade.Get(), form->Fader()->Value());
    // Asked before the SetValue calls below, so those cannot be what marked the document.
    EXPECT_TRUE(doc->IsModified());

    // Values set elsewhere are shown.
    p.fade.SetValue(0.75);
    p.masterGain.SetValue(0.25);
    // Brings the property values into the controls. 0.75 and 0.25 are exact in binary, so plain
    // equality holds whatever floating type they pass through.
    form->RefreshControls(true);
    EXPECT_EQ(form->Fader()->Value(), 0.75);
    EXPECT_EQ(form->MasterKnob()->Value(), 0.25);
}

// One body serves both matrices, with n the number of cells along a side. Cells count from 0 and
// gate names from 1, so cell (1, 2) belongs to Gate2_3. The steps build on one another: each part
// leaves its gate closed for the next.
template <class Form>
void GridTogglesGates(Form* form, FakeMenuServices& menus)
{
    ASSERT_NE(form, nullptr);
    auto& p = form->Processor();
    PFGatesGrid* grid = form->GatesDrawGrid();
    const int n = grid->Count();
    // Every cell inside the grid's frame, one pitch apart.
    EXPECT_TRUE(grid->rect().contains(grid->CellRect(n - 1, n - 1)));
    // The returned point holds the row in x and the column in y, the reverse of the usual reading
    // of a point.
    EXPECT_EQ(grid->MouseToCell(grid->CellRect(1, 2).center()), QPoint(1, 2));

    // The cast is not checked at run time, so the name must be that of a bool property.
    auto gate = [&](const char* name) { return static_cast<SGBoolProperty&>(p.GetPropertyTable().FindProperty(name)).Get(); };
    const QRgb off = CellColour(grid, 1, 2);
    // Row 2, column 3: input 2 to output 3.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->CellRect(1, 2).center());
    EXPECT_TRUE(gate("Gate2_3"));
    // Gate3_2 is the mirror image of Gate2_3 and would open instead if row and column were
    // swapped.
    EXPECT_FALSE(gate("Gate3_2"));
    EXPECT_NE(CellColour(grid, 1, 2), off) << "an open gate is drawn dark";
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->CellRect(1, 2).center());
    EXPECT_FALSE(gate("Gate2_3"));
    EXPECT_EQ(CellColour(grid, 1, 2), off);

    // The space bar toggles the focused cell; the arrows move the focus.
    grid->setFocus();
    grid->SetFocusedCell(0, 0);
    // From cell (0, 0), one step right and two down lead to row 2, column 1, which is Gate3_2.
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_TRUE(gate("Gate3_2"));
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_FALSE(gate("Gate3_2"));

    // A right click opens the gate's parameter menu, "Set Value..." disabled, and toggles nothing.
    bool shown = false;
    // Both flags start at the opposite of what is expected, so a menu that never opens fails the
    // test.
    bool setValue = true;
    // Set up before the click, because this code has to run while the menu is open, and it closes
    // the menu so that the test can go on.
    WhenNested([&] {
        QMenu* menu = ActiveMenu();
        shown = menu == &form->ParameterMenu();
        setValue = form->MenuAction(TContraptionForm::MenuItem::SetValue)->isEnabled();
        if (menu) {
            form->MenuAction(TContraptionForm::MenuItem::SetupModulation)->trigger();
            menu->close();
        }
    });
    menus.log.clear();
    QTest::mouseClick(grid, Qt::RightButton, {}, grid->CellRect(n - 1, 0).center());
    EXPECT_TRUE(shown);
    EXPECT_FALSE(setValue);
    // The clicked cell is the first of the last row, so the name is Gate4_1 or Gate8_1. The log
    // must hold that property's index in the table, not a cell number.
    const std::string name = "Gate" + std::to_string(n) + "_1";
    EXPECT_EQ(menus.log, std::vector<std::string>{"Modulation " + std::to_string(p.GetPropertyTable().IndexOf(name))});
    EXPECT_FALSE(gate(name.c_str()));

    // A preset recall that opens a gate repaints its cell.
    PFContraption* c = form->Contraption();
    // Preset 0 holds Gate1_1 closed and preset 1 holds it open. Recalling 0 closes the gate again,
    // so the later recall of 1 has a change to show.
    c->StorePreset(0);
    static_cast<SGBoolProperty&>(p.GetPropertyTable().FindProperty("Gate1_1")).SetValue(true);
    c->StorePreset(1);
    c->RecallPreset(0);
    RefreshContraptionForms();
    const QRgb closed = CellColour(grid, 0, 0);
    // Delivers the paints still waiting from the first recall before the counter is installed, so
    // they are not counted.
    QCoreApplication::processEvents();
    PaintCounter paints(grid);
    c->RecallPreset(1);
    RefreshContraptionForms();
    QCoreApplication::processEvents();
    // Read before CellColour is called again, since its grab would add a paint of its own.
    EXPECT_GT(paints.count, 0) << "the grid is repainted";
    EXPECT_NE(CellColour(grid, 0, 0), closed);
    if (const char* dir = std::getenv("PF_WINDOW_GRAB_DIR"))
        form->grab().save(QString::fromStdString(std::string(dir) + "/" + c->TypeName() + "-gate-open.png"));

    // The fade time: the property's range, shown and written.
    EXPECT_EQ(form->FadeTimeEdit()->Min(), 0.0);
    EXPECT_EQ(form->FadeTimeEdit()->Max(), 100000.0);
    EXPECT_EQ(form->FadeTimeEdit()->Value(), 50.0);
}

TEST_F(RoutingWindows, FourByFourGridTogglesGates)
{
    auto* form = Open<TF4x4MatrixForm>("4x4Matrix");
    GridTogglesGates(form, menus);
    EXPECT_EQ(form->GatesDrawGrid()->geometry(), QRect(22, 34, 71, 72));
}

TEST_F(RoutingWindows, EightByEightGridTogglesGates)
{
    auto* form = Open<TF8x8MatrixForm>("8x8Matrix");
    GridTogglesGates(form, menus);
    EXPECT_EQ(form->GatesDrawGrid()->geometry(), QRect(22, 34, 140, 140));
    EXPECT_EQ(form->FadeTimeEdit()->geometry(), QRect(87, 200, 75, 21));
}

// One bool property stands behind two buttons: true checks the AM button and false the ring
// button, so each change has to be seen on both.
TEST_F(RoutingWindows, RingAMRadioButtonsShowAndWriteTheMode)
{
    auto* form = Open<TRingAMForm>("RingAM");
    ASSERT_NE(form, nullptr);
    auto& p = form->ProcessorAs<PFRingAM>();
    EXPECT_TRUE(form->RingRadioButton()->isChecked());
    EXPECT_EQ(form->RingRadioButton()->text(), "Ring Mod");
    EXPECT_EQ(form->FrequencyKnob()->Min(), 20.0);
    EXPECT_EQ(form->FrequencyKnob()->Max(), 1500.0);
    EXPECT_EQ(form->FrequencyKnob()->Value(), 440.0);

    // The point is near the left edge, where the button has its mark, rather than in the empty
    // space that may follow the text.
    QTest::mouseClick(form->AMRadioButton(), Qt::LeftButton, {}, QPoint(7, 9));
    EXPECT_TRUE(p.am.Get());
    EXPECT_TRUE(form->AMRadioButton()->isChecked());
    EXPECT_TRUE(doc->IsModified());
    QTest::mouseClick(form->RingRadioButton(), Qt::LeftButton, {}, QPoint(7, 9));
    EXPECT_FALSE(p.am.Get());

    // The property was put back to false by the click before, so this is a real change for the
    // buttons to show.
    p.am.SetValue(true);
    p.frequency.SetValue(1000.0);
    form->RefreshControls(true);
    EXPECT_TRUE(form->AMRadioButton()->isChecked());
    EXPECT_FALSE(form->RingRadioButton()->isChecked());
    EXPECT_EQ(form->FrequencyKnob()->Value(), 1000.0);

    // The mode is AM throughout the loop. The pass over the ring button is the telling one, since
    // a right press taken as a click there would turn the property false.
    for (QRadioButton* button : {form->RingRadioButton(), form->AMRadioButton()}) {
        bool setValue = true;
        bool shown = false;
        WhenNested([&] {
            QMenu* menu = ActiveMenu();
            shown = menu == &form->ParameterMenu();
            setValue = form->MenuAction(TContraptionForm::MenuItem::SetValue)->isEnabled();
            if (menu)
                menu->close();
        });
        QTest::mousePress(button, Qt::RightButton, {}, QPoint(7, 9));
        QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(7, 9));
        EXPECT_TRUE(shown);
        EXPECT_FALSE(setValue);
        EXPECT_TRUE(p.am.Get()) << "a right press is no click";
    }
}

} // namespace
