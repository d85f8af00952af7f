// The closed spline path: sampling, evaluation with its transform, and path texts from documents.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>

#include "signal/SGTrigSplinePath.h"

namespace {


const char* const kDiamond = "0,1, 1,0, 0,-1, -1,0";

TEST(SGTrigSplinePath, StartsWithOnePointAndAFlatPath)
{
    SGTrigSplinePath path(400);
    EXPECT_EQ(path.GetPointCount(), 1);
    EXPECT_EQ(path.UsedLength(), 400);
    float x = 1, y = 1;
    path.Evaluate(0.3f, x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST(SGTrigSplinePath, SamplesTheCurveThroughEveryPoint)
{
    SGTrigSplinePath path(400);
    ASSERT_TRUE(path.SetPath(kDiamond));
    EXPECT_EQ(path.GetPointCount(), 4);
    EXPECT_EQ(path.UsedLength(), 400); // 100 samples per segment
    // The sampled path starts at control point P - 2 = (0, -1) and passes each point every 100.
    const float expected[4][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    for (int q = 0; q < 4; ++q) {
        EXPECT_NEAR(path.XTable()[q * 100], expected[q][0], 1e-6f) << q;
        EXPECT_NEAR(path.YTable()[q * 100], expected[q][1], 1e-6f) << q;
    }
    EXPECT_EQ(path.XTable()[400], path.XTable()[0]) << "guard";
    EXPECT_EQ(path.YTable()[400], path.YTable()[0]);
}

TEST(SGTrigSplinePath, EvaluateWrapsThePosition)
{
    SGTrigSplinePath path(400);
    path.SetPath(kDiamond);
    float x1, y1, x2, y2;
    path.Evaluate(0.5f, x1, y1);
    path.Evaluate(4.5f, x2, y2);
    EXPECT_NEAR(x1, x2, 1e-5f);
    EXPECT_NEAR(y1, y2, 1e-5f);
    path.Evaluate(-0.5f, x1, y1);
    path.Evaluate(3.5f, x2, y2);
    EXPECT_NEAR(x1, x2, 1e-5f);
    EXPECT_NEAR(y1, y2, 1e-5f);
    path.Evaluate(0.0f, x1, y1);
    EXPECT_NEAR(x1, 0.0f, 1e-6f);
    EXPECT_NEAR(y1, -1.0f, 1e-5f);
    path.Evaluate(1.0f, x1, y1);
    EXPECT_NEAR(x1, -1.0f, 1e-5f) << "every quadrant comes out right";
    EXPECT_NEAR(y1, 0.0f, 1e-6f);
}

TEST(SGTrigSplinePath, RotationScaleAndOrigin)
{
    SGTrigSplinePath path(400);
    path.SetPath(kDiamond);
    path.SetRotation(std::numbers::pi / 2);
    path.SetScale(2.0);
    path.SetOrigin(10.0f, 20.0f);
    float x, y;
    path.Evaluate(3.0f, x, y); // the point (1, 0)
    EXPECT_NEAR(x, 10.0f, 1e-5f);
    EXPECT_NEAR(y, 22.0f, 1e-5f);
}

TEST(SGTrigSplinePath, PathTextIgnoresTheLocale)
{
    SGTrigSplinePath path(300);
    ASSERT_TRUE(path.SetPath("0.5,-0.25, 1e-1,2, -3,0.75"));
    EXPECT_EQ(path.GetPointCount(), 3);
    // Control point 0 sits at sample 2 x 100 (the path starts at point P - 2 = 1).
    EXPECT_NEAR(path.XTable()[200], 0.5f, 1e-6f);
    EXPECT_NEAR(path.YTable()[200], -0.25f, 1e-6f);
    EXPECT_NEAR(path.XTable()[0], 0.1f, 1e-6f);
}

TEST(SGTrigSplinePath, MalformedTextsNeverBreakThePath)
{
    struct Case {
        std::string text;
        bool taken;
        int points;
    };
    std::string many;
    for (int i = 0; i < 150; ++i)
        many += (i ? ", " : "") + std::to_string(i % 7) + "," + std::to_string(i % 5);
    const Case cases[] = {
        {"", false, 4},
        {"   ", false, 4},
        {",", false, 4},
        {"1", false, 4},                // an x without its y
        {"1,2,", true, 1},              // trailing comma
        {"1,2, 3", true, 1},            // a last point without y
        {"1,2, 3,", true, 1},
        {"a,b", false, 4},
        {"1,,2", false, 4},
        {"0,5, 0x10,1", false, 4},
        {"1;2, 3;4", false, 4},
        {"0,1, 1,nan", false, 4},
        {"0,1, 1,inf", false, 4},
        {"0,1, 1,1e300", false, 4},
        {"0,1, 1,1e30", true, 2},
        {many, true, 100},              // at most 100 points
    };
    for (const Case& c : cases) {
        SGTrigSplinePath path(400);
        path.SetPath(kDiamond);
        EXPECT_EQ(path.SetPath(c.text), c.taken) << c.text;
        EXPECT_EQ(path.GetPointCount(), c.points) << c.text;
        ASSERT_GE(path.UsedLength(), 1);
        ASSERT_LE(path.UsedLength(), 400);
        for (float position : {0.0f, 0.999f, 37.5f, -1e9f, 1e30f, NAN, INFINITY}) {
            float x = 0, y = 0;
            path.Evaluate(position, x, y);
            ASSERT_TRUE(std::isfinite(x) && std::isfinite(y)) << c.text << " at " << position;
        }
    }
}

// The largest coordinates a path text may hold, under transforms that take them further: the
// blend of two neighbouring points, the step between samples of opposite sign and the scaled
// radius each exceed the float range, but every point stays finite, at the far end of its sign.
TEST(SGTrigSplinePath, PointsStayFiniteBeyondTheFloatRange)
{
    struct Transform {
        double rotation;
        double scale;
        float originX;
        float originY;
    };
    const Transform transforms[] = {
        {0.0, 1.0, 0.0f, 0.0f},
        {std::numbers::pi / 3, 3e38, 0.0f, 0.0f},
        {1e30, -2.0, FLT_MAX, -FLT_MAX},
        {0.0, 1e300, FLT_MAX, FLT_MAX},
    };
    SGTrigSplinePath path(64);
    ASSERT_TRUE(path.SetPath("3.4e38,3.4e38, -3.4e38,-3.4e38, 3.4e38,-3.4e38, -3.4e38,3.4e38"));
    for (int i = 0; i <= path.UsedLength(); ++i) {
        ASSERT_TRUE(std::isfinite(path.XTable()[i]) && std::isfinite(path.YTable()[i])) << i;
    }
    for (const Transform& t : transforms) {
        path.SetRotation(t.rotation);
        path.SetScale(t.scale);
        path.SetOrigin(t.originX, t.originY);
        for (float position = 0.0f; position < 4.0f; position += 1.0f / 64) {
            float x = NAN, y = NAN;
            path.Evaluate(position, x, y);
            ASSERT_TRUE(std::isfinite(x) && std::isfinite(y)) << "scale " << t.scale << " at " << position;
        }
    }
    // Far out along the first diagonal, the distance is limited to the largest float; the
    // direction is kept.
    path.SetRotation(0.0);
    path.SetScale(1e300);
    path.SetOrigin(0.0f, 0.0f);
    float x = 0, y = 0;
    path.Evaluate(2.0f, x, y);
    EXPECT_NEAR(x / FLT_MAX, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(y / FLT_MAX, std::sqrt(0.5), 1e-6);
}

TEST(SGTrigSplinePath, MorePointsThanCapacity)
{
    SGTrigSplinePath path(3);
    ASSERT_TRUE(path.SetPath(kDiamond)); // no division by a zero sample count per segment
    EXPECT_EQ(path.GetPointCount(), 3);
    EXPECT_EQ(path.UsedLength(), 3);
    float x, y;
    for (float position = -5.0f; position < 5.0f; position += 0.01f) {
        path.Evaluate(position, x, y);
        ASSERT_TRUE(std::isfinite(x) && std::isfinite(y));
    }
    SGTrigSplinePath tiny(0);
    EXPECT_TRUE(tiny.SetPath("1,1, 2,2"));
    EXPECT_EQ(tiny.UsedLength(), 1);
}

} // namespace
