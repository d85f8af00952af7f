/*
 * Tests the breakpoint curve that turns a 14-bit MIDI value into an output from 0 to 1. Points go
 * in through Assign, the list reader or the editor operations, and Evaluate interpolates between
 * the neighbours of an input. The shared rule is that inputs start at 0, end at 16384 and do not
 * decrease, with finite outputs in range. Assign leaves the curve as it was on a bad list, while
 * the reader falls back to the default.
 */
#include "patch/PFMIDIMappingCurve.h"

#include "signal/SGTextStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

TEST(MappingCurve, DefaultCurveValues)
{
    PFMIDIMappingCurve curve;
    // The default is the straight line input / 16384, except that 16383, the largest 14-bit value,
    // gives exactly 1.0 rather than 0.99994. Inputs outside the range take the nearest end's
    // output.
    const struct {
        int in;
        double out;
    } cases[] = {
        {0, 0.0},         {8192, 0.5},       {16382, 16382.0 / 16384.0}, {16383, 1.0},
        {4096, 0.25},     {-5, 0.0},         {20000, 1.0},               {std::numeric_limits<int>::min(), 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(curve.Evaluate(c.in), c.out) << c.in;
}

TEST(MappingCurve, SegmentsAndFixedPointFraction)
{
    PFMIDIMappingCurve curve;
    ASSERT_TRUE(curve.Assign({{0, 0.0}, {8192, 1.0}, {16384, 0.2}}));
    EXPECT_DOUBLE_EQ(curve.Evaluate(4096), 0.5);
    EXPECT_DOUBLE_EQ(curve.Evaluate(8192), 1.0);
    // Halfway from 8192 to 16384, so the output is halfway from 1.0 down to 0.2.
    EXPECT_DOUBLE_EQ(curve.Evaluate(12288), 0.6);
    EXPECT_DOUBLE_EQ(curve.Evaluate(16383), 0.2);
    // The fraction is truncated to 18 bits: one step of 1 over a 3-wide segment.
    ASSERT_TRUE(curve.Assign({{0, 0.0}, {3, 1.0}, {16384, 1.0}}));
    // 262144 / 3 is 87381.33, and the remainder is dropped, so the result lies just below one
    // third.
    EXPECT_DOUBLE_EQ(curve.Evaluate(1), 87381.0 / 262144.0);
}

TEST(MappingCurve, InvariantRefusesBrokenCurves)
{
    // The rows break the rules in turn: too few points, a first input other than 0, a last input
    // other than 16384, inputs that go backwards, and outputs that are NaN or out of range. In the
    // sixth row the repeated 500 is legal; the 499 after it is not.
    const std::vector<std::vector<MIDIMappingPoint>> broken = {
        {},
        {{0, 0.0}},
        {{1, 0.0}, {16384, 1.0}},
        {{0, 0.0}, {16383, 1.0}},
        {{0, 0.0}, {600, 0.5}, {500, 0.6}, {16384, 1.0}},
        {{0, 0.0}, {500, 0.5}, {500, 0.6}, {499, 0.6}, {16384, 1.0}},
        {{0, 0.0}, {16384, std::numeric_limits<double>::quiet_NaN()}},
        {{0, -0.1}, {16384, 1.0}},
        {{0, 0.0}, {16384, 1.5}},
    };
    for (const auto& points : broken) {
        PFMIDIMappingCurve curve;
        EXPECT_FALSE(PFMIDIMappingCurve::IsValid(points)) << points.size();
        EXPECT_FALSE(curve.Assign(points));
        EXPECT_EQ(curve, PFMIDIMappingCurve()) << "a refused curve changes nothing";
    }
    // Only inputs are ordered; outputs may fall, and a segment may be one input wide.
    EXPECT_TRUE(PFMIDIMappingCurve::IsValid({{0, 1.0}, {1, 0.0}, {16384, 0.5}}));
    EXPECT_TRUE(PFMIDIMappingCurve::IsValid({{0, 0.0}, {500, 0.5}, {500, 0.6}, {16384, 1.0}}));
}

// A curve from a document that breaks the invariant leaves the default curve, so evaluation on
// the audio thread never divides by zero or reads outside the points.
TEST(MappingCurve, ReaderRepairsBrokenDocumentCurves)
{
    const struct {
        const char* text;
        bool accepted;
        std::size_t count;
    } cases[] = {
        {"{ {0,0}, {16384,1} } rest", true, 2},
        {"{ {0,0.25}, {100,0.5} {16384,0.75}, } rest", true, 3}, // blank separator, trailing comma
        {"{ } rest", false, 2},
        {"{  } rest", false, 2},
        {"{ {0,0}, {0,1}, {16384,1} } rest", true, 3},
        {"{ {0,0}, {16384,0.5}, {16384,1} } rest", true, 3},
        {"{ {0,0}, {0,1} } rest", false, 2},
        {"{ {0,0}, {5,0.5}, {16384,1.5} } rest", false, 2},
        {"{ {0,0}, {9000,1}, {9000,0}, {16384,1} } rest", true, 4},
        {"{ {0,0}, {9000,1}, {8999,0}, {16384,1} } rest", false, 2},
        {"{ {0,0} } rest", false, 2},
        {"{ {5,0}, {16384,1} } rest", false, 2},
        {"x {0,0}, {16384,1} } rest", false, 2},
    };
    for (const auto& c : cases) {
        PFMIDIMappingCurve curve;
        // Starting from a curve that is not the default shows that a refused read resets it
        // instead of leaving the old points.
        ASSERT_TRUE(curve.Assign({{0, 0.0}, {10, 1.0}, {16384, 0.0}}));
        pf::TextReader in(c.text);
        EXPECT_EQ(ReadBreakpointList(in, curve), c.accepted) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(curve.Count()), c.count) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(curve, PFMIDIMappingCurve()) << c.text;
        }
        for (int v = 0; v < 16384; v += 97) {
            const double y = curve.Evaluate(v);
            EXPECT_TRUE(y >= 0.0 && y <= 1.0) << c.text;
        }
    }
    PFMIDIMappingCurve curve;
    // The text ends inside the second point, which counts as a refusal too.
    pf::TextReader truncated("{ {0,0}, {16384,");
    EXPECT_FALSE(ReadBreakpointList(truncated, curve));
    EXPECT_EQ(curve, PFMIDIMappingCurve());
}

// Two points may share an input: a step in the curve. A document holding one reads as written,
// and the editor operations keep every point between its neighbours around it.
TEST(MappingCurve, AStepReadsAsWrittenAndSurvivesEditing)
{
    const std::string text = "{ {0,0}, {8192,0.2}, {8192,0.8}, {16384,1} } ";
    PFMIDIMappingCurve curve;
    pf::TextReader in(text + "rest");
    ASSERT_TRUE(ReadBreakpointList(in, curve));
    ASSERT_EQ(curve.Count(), 4);
    EXPECT_DOUBLE_EQ(curve.Evaluate(4096), 0.1);
    // One input before the step still belongs to the left segment: 0.2 * 8191 / 8192 is about
    // 0.19998.
    EXPECT_NEAR(curve.Evaluate(8191), 0.2, 1e-4);
    EXPECT_DOUBLE_EQ(curve.Evaluate(8192), 0.8) << "the step's input takes the later point";
    EXPECT_DOUBLE_EQ(curve.Evaluate(12288), 0.9);
    pf::TextWriter out;
    WriteBreakpointList(out, curve);
    EXPECT_EQ(out.Text(), text);

    // A point sharing its input may stay on it or move away from its twin, never past it.
    EXPECT_EQ(curve.InsertPoint(8192, 0.5), -1);
    // The move succeeds with its input held at 8192, where the twin sits, and the new output is
    // still applied.
    EXPECT_TRUE(curve.MovePoint(1, 9000, 0.3));
    EXPECT_EQ(curve.Point(1), (MIDIMappingPoint{8192, 0.3}));
    EXPECT_TRUE(curve.MovePoint(2, 100, 0.7));
    EXPECT_EQ(curve.Point(2), (MIDIMappingPoint{8192, 0.7}));
    EXPECT_TRUE(curve.MovePoint(1, 4000, 0.3));
    EXPECT_EQ(curve.Point(1).input, 4000);
    EXPECT_TRUE(PFMIDIMappingCurve::IsValid(curve.Points()));

    // Three points on one input: the middle one has nowhere to go and stays.
    ASSERT_TRUE(curve.Assign({{0, 0.0}, {8192, 0.2}, {8192, 0.5}, {8192, 0.8}, {16384, 1.0}}));
    // Tries to pull the middle point left, leave it in place and pull it right.
    for (int input : {0, 8192, 16384}) {
        EXPECT_TRUE(curve.MovePoint(2, input, 0.4));
        EXPECT_EQ(curve.Point(2), (MIDIMappingPoint{8192, 0.4})) << input;
    }
    EXPECT_TRUE(PFMIDIMappingCurve::IsValid(curve.Points()));
}

TEST(MappingCurve, WrittenAsAList)
{
    PFMIDIMappingCurve curve;
    // The third output is written rounded, as 0.123457, so finer values do not survive a write and
    // read exactly.
    ASSERT_TRUE(curve.Assign({{0, 0.0}, {1000, 0.123456789}, {16384, 1.0}}));
    pf::TextWriter out;
    WriteBreakpointList(out, curve);
    EXPECT_EQ(out.Text(), "{ {0,0}, {1000,0.123457}, {16384,1} } ");
}

TEST(MappingCurve, EditorOperationsKeepTheInvariant)
{
    PFMIDIMappingCurve curve;
    EXPECT_EQ(curve.InsertPoint(0, 0.5), -1);
    EXPECT_EQ(curve.InsertPoint(16384, 0.5), -1);
    // The return value is the new point's index, here between the two end points.
    EXPECT_EQ(curve.InsertPoint(8000, 2.0), 1);
    EXPECT_DOUBLE_EQ(curve.Point(1).output, 1.0) << "output clamped";
    EXPECT_EQ(curve.InsertPoint(8000, 0.3), -1) << "an input already taken";
    // Lands before the point at 8000, which moves up to index 2.
    EXPECT_EQ(curve.InsertPoint(4000, 0.3), 1);
    EXPECT_EQ(curve.Count(), 4);

    // Unlike points that already share an input, this one stops one short of its neighbour at
    // 8000, so a move does not create a step.
    EXPECT_TRUE(curve.MovePoint(1, 9000, 0.4)); // cannot pass its right neighbour
    EXPECT_EQ(curve.Point(1).input, 7999);
    EXPECT_TRUE(curve.MovePoint(0, 300, 0.1)); // the first point keeps input 0
    EXPECT_EQ(curve.Point(0).input, 0);
    EXPECT_DOUBLE_EQ(curve.Point(0).output, 0.1);
    EXPECT_TRUE(PFMIDIMappingCurve::IsValid(curve.Points()));

    // The end points cannot be removed, since the curve must keep inputs 0 and 16384; index 3 is
    // the last of four.
    EXPECT_FALSE(curve.RemovePoint(0));
    EXPECT_FALSE(curve.RemovePoint(3));
    EXPECT_TRUE(curve.RemovePoint(1));
    EXPECT_EQ(curve.Count(), 3);
    EXPECT_TRUE(PFMIDIMappingCurve::IsValid(curve.Points()));
}
