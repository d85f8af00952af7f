/*
 * Checks how the unit classes turn a raw property value into display text, into a display number
 * and back again. Format gives the finished text, ToDisplay and FromDisplay convert the number,
 * and WidestText gives a text for the width a range of values needs. The units are shared objects
 * reached through Instance().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "signal/SGPropertyUnits.h"

TEST(PropertyUnits, FormatTexts)
{
    struct Case {
        const SGPropertyUnits& units;
        double value;
        const char* text;
    };
    // Gain is 20 * log10(value), so 0.5 gives -6.02, and zero or less has no logarithm and shows
    // as -oo. Panning shows the distance from the centre 0.5 as a percentage of half the span: 0.6
    // is 20% to the right, padded to six characters. Transposition is a frequency ratio in cents:
    // 1.5 gives 1200 * log2(1.5), about 702.
    const Case cases[] = {
        {SGGainUnits::Instance(), 1.0, "+0.00 dB"},
        {SGGainUnits::Instance(), 0.5, "-6.02 dB"},
        {SGGainUnits::Instance(), 0.0, "-oo dB"},
        {SGGainUnits::Instance(), -1.0, "-oo dB"},
        {SGGainUnits::Instance(), 2.0, "+6.02 dB"},
        {SGDecibelUnits::Instance(), -3.5, "-3.50 dB"},
        {SGDecibelUnits::Instance(), 3.5, "+3.50 dB"},
        {SGFrequencyUnits::Instance(), 440.0, "440.00 Hz"},
        {SGVolumeUnits::Instance(), 0.125, "0.12"},
        {SGAbstractUnits::Instance(), 1.0 / 3.0, "0.33"},
        {SGFractionUnits::Instance(), 0.125, "13%"},
        {SGFractionUnits::Instance(), 0.5, "50%"},
        {SGTimeMillisecondsUnits::Instance(), 25.0, "25.000000 ms"},
        {SGTimeSecondsUnits::Instance(), 1.5, "1.500000 secs"},
        {SGPanningUnits::Instance(), 0.25, "<  50%"},
        {SGPanningUnits::Instance(), 0.0, "< 100%"},
        {SGPanningUnits::Instance(), 0.5, "  ><  "},
        {SGPanningUnits::Instance(), 1.0, "100% >"},
        {SGPanningUnits::Instance(), 0.6, " 20% >"},
        {SGTranspositionUnits::Instance(), 2.0, "1200 cents"},
        {SGTranspositionUnits::Instance(), 0.5, "-1200 cents"},
        {SGTranspositionUnits::Instance(), 1.5, "702 cents"},
        {SGTranspositionUnits::Instance(), 1.0, "0 cents"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.units.Format(c.value), c.text) << c.value;
}

TEST(PropertyUnits, DisplayNumbersAndBack)
{
    const SGGainUnits& gain = SGGainUnits::Instance();
    // Silence has no finite decibel value, so the number stops at -192 where the text shows -oo.
    EXPECT_EQ(gain.ToDisplay(0.0), -192.0);
    EXPECT_NEAR(gain.FromDisplay(-6.0206), 0.5, 1e-5);
    EXPECT_NEAR(gain.ToDisplay(gain.FromDisplay(-12.5)), -12.5, 1e-9);
    EXPECT_DOUBLE_EQ(SGFractionUnits::Instance().ToDisplay(0.25), 25.0);
    EXPECT_DOUBLE_EQ(SGFractionUnits::Instance().FromDisplay(25.0), 0.25);
    EXPECT_DOUBLE_EQ(SGPanningUnits::Instance().ToDisplay(0.75), 50.0);
    EXPECT_DOUBLE_EQ(SGPanningUnits::Instance().FromDisplay(-100.0), 0.0);
    const SGTranspositionUnits& cents = SGTranspositionUnits::Instance();
    EXPECT_EQ(cents.ToDisplay(1.5), 702.0);
    EXPECT_NEAR(cents.FromDisplay(1200.0), 2.0, 1e-3);
    // The step constant is 1.000577789507, not 2^(1/1200): 1200 of them is not exactly 2.
    EXPECT_NE(cents.FromDisplay(1200.0), 2.0);
}

TEST(PropertyUnits, BadValuesStillGiveTexts)
{
    EXPECT_EQ(SGTranspositionUnits::Instance().Format(std::nan("")), "0 cents");
    // The logarithm of a zero ratio has no finite value, so the text shows a fixed lower bound.
    EXPECT_EQ(SGTranspositionUnits::Instance().Format(0.0), "-10000000 cents");
    EXPECT_EQ(SGPanningUnits::Instance().Format(std::nan("")), "< 100%");
    // Huge values are limited too, which keeps the text to a bounded length.
    EXPECT_EQ(SGFractionUnits::Instance().Format(1e300), "1000000000000000%");
}

TEST(PropertyUnits, WidestTexts)
{
    // The end with the larger magnitude decides, and it is written with a minus sign even when it
    // is positive: -6 to 24 gives -24.00.
    EXPECT_EQ(SGDecibelUnits::Instance().WidestText(-60, 12), "-60.00 dB");
    EXPECT_EQ(SGDecibelUnits::Instance().WidestText(-6, 24), "-24.00 dB");
    EXPECT_EQ(SGTranspositionUnits::Instance().WidestText(0.5, 2.0), "-1200 cents");
    // For ratios the size in cents decides: 4.0 is two octaves up, 2400 cents, far more than 0.9
    // is down.
    EXPECT_EQ(SGTranspositionUnits::Instance().WidestText(0.9, 4.0), "2400 cents");
    EXPECT_EQ(SGGainUnits::Instance().WidestText(0, 2), "+999.99 dB");
    EXPECT_EQ(SGFrequencyUnits::Instance().WidestText(20, 20000), "20000.00 Hz");
    EXPECT_EQ(SGTimeMillisecondsUnits::Instance().WidestText(1, 1000), "1000.000000 ms");
    EXPECT_EQ(SGTimeSecondsUnits::Instance().WidestText(0, 10), "10.000000 secs");
    EXPECT_EQ(SGFractionUnits::Instance().WidestText(0, 1), "100%");
    EXPECT_EQ(SGPanningUnits::Instance().WidestText(0, 1), "< 999%");
}

TEST(PropertyUnits, NamesAndFrequencyFlag)
{
    EXPECT_EQ(SGFrequencyUnits::Instance().UnitName(), "Hz");
    EXPECT_EQ(SGTimeSecondsUnits::Instance().UnitName(), "sec(s)");
    EXPECT_EQ(SGTranspositionUnits::Instance().UnitName(), "cents");
    EXPECT_EQ(SGVolumeUnits::Instance().UnitName(), "");
    EXPECT_TRUE(SGFrequencyUnits::Instance().IsFrequency());
    EXPECT_FALSE(SGGainUnits::Instance().IsFrequency());
    // Instance() returns the same object each time, so units can be compared by address.
    EXPECT_EQ(&SGGainUnits::Instance(), &SGGainUnits::Instance());
}
