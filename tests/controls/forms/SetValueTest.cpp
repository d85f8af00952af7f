// The Set Value dialog: what it shows for double and range properties in their units' display
// numbers, and what OK and Cancel write.

#include <gtest/gtest.h>

#include <QLabel>

#include "controls/KSNumberEdit.h"
#include "controls/TSetValueForm.h"
#include "signal/SGPropertyTable.h"
#include "tests/controls/forms/FormTestTypes.h"

namespace {

using pf::test::WhenNested;

TEST(SetValueDialog, DoublePropertyInDisplayUnits)
{
    // The last column is in display numbers, not stored ones: -50 is outside panning's stored
    // range of -1 to 1 but inside the -100% to 100% that the dialog shows.
    struct Case {
        const SGPropertyUnits* units;
        double min, max, value, typed;
    } const cases[] = {
        {&SGAbstractUnits::Instance(), 0.0, 10.0, 2.5, 7.25},
        {&SGGainUnits::Instance(), 0.0, 2.0, 1.0, 0.5},
        {&SGPanningUnits::Instance(), -1.0, 1.0, 0.25, -50.0},
        {&SGFrequencyUnits::Instance(), 20.0, 20000.0, 440.0, 1000.0},
    };
    // One dialog serves all the cases, so anything left over from the previous Prepare would show
    // up in the next.
    TSetValueForm dialog;
    for (const Case& c : cases) {
        SGDoubleProperty property(c.value);
        const SGPropertyInfo info("Level", SGKindDouble, *c.units, c.min, c.max, true);
        ASSERT_TRUE(dialog.Prepare("Amp_1", info, property));
        EXPECT_EQ(dialog.ParameterNameLabel()->text(), "Amp_1.Level");
        // Panning has a range text of its own; the other units build it from their formatted
        // limits.
        const QString range = c.units == &SGPanningUnits::Instance()
                                  ? QString("-100% (left) to 100% (right)")
                                  : QString::fromStdString(c.units->Format(c.min) + " to " + c.units->Format(c.max));
        EXPECT_EQ(dialog.TotalRangeLabel()->text(), range);
        EXPECT_EQ(dialog.PrimaryValueLabel()->text(), "Value:");
        EXPECT_DOUBLE_EQ(dialog.PrimaryValueEdit()->Value(), c.units->ToDisplay(c.value));
        EXPECT_EQ(dialog.PrimaryUnitsLabel()->text().toStdString(), c.units->UnitName());
        EXPECT_TRUE(dialog.SecondaryValueEdit()->isHidden());
        dialog.PrimaryValueEdit()->SetValue(c.typed);
        // Clears the flag first, so that finding it set afterwards can only be the work of Apply.
        property.TestAndClearChanged();
        dialog.Apply();
        // The expected number comes from the units object itself: the test covers the use of the
        // conversion, not its formula.
        EXPECT_DOUBLE_EQ(property.Get(), c.units->FromDisplay(c.typed));
        EXPECT_TRUE(property.IsChanged());
    }
}

TEST(SetValueDialog, RangeTypedTheWrongWayRoundIsStoredLowToHigh)
{
    TSetValueForm dialog;
    SGRangeProperty band(100.0f, 2000.0f);
    const SGPropertyInfo info("Band", SGKindRange, SGAbstractUnits::Instance(), 20.0, 20000.0, true);
    ASSERT_TRUE(dialog.Prepare("Filter_1", info, band));
    // For a range the first row is the upper end and the second row the lower one.
    EXPECT_EQ(dialog.PrimaryValueLabel()->text(), "Maximum Value:");
    EXPECT_EQ(dialog.SecondaryValueLabel()->text(), "Minimum Value:");
    EXPECT_FALSE(dialog.SecondaryValueEdit()->isHidden());
    EXPECT_EQ(dialog.PrimaryValueEdit()->Value(), 2000.0);
    EXPECT_EQ(dialog.SecondaryValueEdit()->Value(), 100.0);
    // The maximum is typed as 200 and the minimum as 500. Apply has to swap them, giving 200 to
    // 500, so that Low never exceeds High.
    dialog.PrimaryValueEdit()->SetValue(200.0);
    dialog.SecondaryValueEdit()->SetValue(500.0);
    dialog.Apply();
    EXPECT_EQ(band.Low(), 200.0f);
    EXPECT_EQ(band.High(), 500.0f);

    // The next double property hides the second row again.
    SGDoubleProperty level(1.0);
    const SGPropertyInfo levelInfo("Level", SGKindDouble, SGAbstractUnits::Instance(), 0.0, 2.0, true);
    ASSERT_TRUE(dialog.Prepare("Filter_1", levelInfo, level));
    EXPECT_TRUE(dialog.SecondaryValueEdit()->isHidden());
    EXPECT_TRUE(dialog.SecondaryValueLabel()->isHidden());
}

TEST(SetValueDialog, RefusesOtherKinds)
{
    TSetValueForm dialog;
    SGIntProperty count(3);
    const SGPropertyInfo info("Count", SGKindInt, SGAbstractUnits::Instance(), 0.0, 8.0, true);
    // Prepare answers false for an integer property, so a caller must check the result before
    // showing the dialog.
    EXPECT_FALSE(dialog.Prepare("X_1", info, count));
}

TEST(SetValueDialog, CancelLeavesTheValueAndItsChangedFlag)
{
    TSetValueForm dialog;
    SGDoubleProperty level(1.0);
    // Starts with the flag cleared, so that a set flag at the end would point to the dialog.
    level.TestAndClearChanged();
    const SGPropertyInfo info("Level", SGKindDouble, SGAbstractUnits::Instance(), 0.0, 2.0, true);
    // Queued before Prepare but run only inside exec, so the edit to 0.5 comes after Prepare has
    // filled in the property's value and is then dropped by reject.
    WhenNested([&] {
        dialog.PrimaryValueEdit()->SetValue(0.5);
        dialog.reject();
    });
    ASSERT_TRUE(dialog.Prepare("X_1", info, level));
    EXPECT_NE(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(level.Get(), 1.0);
    EXPECT_FALSE(level.IsChanged());
}

} // namespace
