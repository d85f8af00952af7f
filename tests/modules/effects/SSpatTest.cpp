// The spatialiser: its properties; the source's round of the path (periodic, with the path's
// period); mirror symmetry of left and right; the pan and level at fixed places; the Doppler
// delay and the reverb send; a frozen source; and the places where the plain arithmetic fails (a
// source on the projection's singular line, a phase running backwards for hours, path texts it
// cannot read).

#include <cmath>
#include <string>
#include <vector>

#include "modules/effects/PFSSpat.h"
#include "tests/modules/effects/EffectTestSupport.h"

namespace {

using namespace pf::test;

// A spatialiser with a source held still at (x, y): a one-point path at the origin, moved there.
std::unique_ptr<ProcessorHarness> StillSource(double x, double y)
{
    auto h = ProcessorHarness::Make<PFSSpat>();
    PFSSpat& s = h->As<PFSSpat>();
    s.pathSegments.SetValue("0,0");
    s.pathOriginX.SetValue(x);
    s.pathOriginY.SetValue(y);
    return h;
}

// The level the processor gives a source at (x, y), its distance settled (Separation 1).
double SettledAmp(double x, double y, double scale = 1.0, double amount = 1.0)
{
    const float s = 0.5f;
    const float xs = s / (static_cast<float>(y) + 1.0f + s) * static_cast<float>(x);
    const float dx = static_cast<float>(x) - xs;
    const float dy = static_cast<float>(y) + 1.0f;
    const double level = std::sqrt(dx * dx + dy * dy) * scale * amount * 2.0;
    return 1.0 / (level * level + 1.0);
}

TEST(SSpat, PropertiesInDocumentOrderWithTheirRangesAndDefaults)
{
    PFSSpat spat;
    SGPropertyTable& table = spat.GetPropertyTable();
    struct Row {
        const char* name;
        double min, max, value;
    } const rows[] = {
        {"PathSegments", 0, 0, 0}, {"PathOriginX", 0, 0, 0},   {"PathOriginY", 0, 0, 0},
        {"PathRotation", 0, 0, 0}, {"PathScale", 0, 0, 1.0},   {"Velocity", -3, 3, 0.5},
        {"Scale", 1, 20, 1.0},     {"DopplerAmount", 0, 2, 1}, {"AmplitudeAmount", 0, 1, 1},
        {"Separation", 1, 10, 1},  {"ReverbScaling", 0.5, 2, 1},
    };
    ASSERT_EQ(table.Count(), 11);
    for (int i = 0; i < 11; ++i) {
        const SGPropertyInfo& info = table.GetPropertyInfo(i);
        EXPECT_EQ(info.Name(), rows[i].name);
        EXPECT_EQ(info.Minimum(), rows[i].min) << rows[i].name;
        EXPECT_EQ(info.Maximum(), rows[i].max) << rows[i].name;
        EXPECT_TRUE(info.IsSaved()) << rows[i].name;
        EXPECT_TRUE(table.GetProperty(i).IsChanged()) << "the first block takes every value";
        if (i > 0) {
            EXPECT_EQ(static_cast<SGDoubleProperty&>(table.GetProperty(i)).Get(), rows[i].value) << rows[i].name;
        }
    }
    EXPECT_EQ(table.GetPropertyInfo(0).Kind(), SGKindCString);
    EXPECT_EQ(spat.pathSegments.Get(), "0,0.5, -0.5,-0.2, 0.5,-0.2");
    EXPECT_EQ(spat.InletCount(), 1);
    EXPECT_EQ(spat.OutletCount(), 3);
    EXPECT_EQ(spat.Line().Length(), 44544u) << "one second in whole blocks, plus two blocks";
}

TEST(SSpat, TheDefaultPathIsGoneRoundOnceInSixSeconds)
{
    auto h = ProcessorHarness::Make<PFSSpat>();
    h->Connect(0, WhiteNoise(1, 0.5f));
    h->KeepOutlets(false);
    h->Run();
    const PFSSpat& s = h->As<PFSSpat>();
    EXPECT_EQ(s.Path().GetPointCount(), 3);
    // 0.5 control points a second round three points: 1/6 of the path a second.
    EXPECT_NEAR(s.PhaseIncrement() * pf::kBlockRate, 1.0 / 6.0, 1e-6);
    int wraps = 0;
    int firstWrap = -1;
    float last = s.Phase();
    for (int b = 1; b < 2200; ++b) {
        h->Run();
        if (s.Phase() < last) {
            ++wraps;
            if (firstWrap < 0)
                firstWrap = b;
        }
        last = s.Phase();
    }
    EXPECT_EQ(wraps, 2);
    EXPECT_NEAR(firstWrap / pf::kBlockRate, 6.0, 1.5 / pf::kBlockRate);
}

TEST(SSpat, TheGainsAndSamplesRepeatWithThePathsPeriod)
{
    // A speed that goes round three points in exactly 1024 blocks (a step of 2^-10 a block, exact
    // in single precision), so every period meets the same points.
    auto h = ProcessorHarness::Make<PFSSpat>();
    PFSSpat& s = h->As<PFSSpat>();
    s.pathSegments.SetValue("0.2,0.6, -0.7,-0.1, 0.4,-0.4, 0.8,0.3");
    s.velocity.SetValue(4.0 * pf::kBlockRate / 1024.0);
    h->Connect(0, Constant(0.25f));
    h->KeepOutlets(false);
    h->Run(2048); // two periods: the distance lag has forgotten where it started
    std::vector<double> period[2][3];
    for (int p = 0; p < 2; ++p) {
        for (int b = 0; b < 1024; ++b) {
            h->Run();
            period[p][0].push_back(s.LeftGain().value);
            period[p][1].push_back(s.RightGain().value);
            period[p][2].push_back(h->LastBlock(PFSSpat::kReverbSend)[0]);
        }
    }
    double largestChange = 0.0;
    for (int k = 0; k < 3; ++k) {
        for (int b = 0; b < 1024; ++b) {
            ASSERT_NEAR(period[1][k][b], period[0][k][b], 1e-6) << "outlet " << k << " block " << b;
            if (b > 0)
                largestChange = std::max(largestChange, std::fabs(period[0][k][b] - period[0][k][b - 1]));
        }
    }
    EXPECT_GT(largestChange, 1e-3) << "the gains move within a period";
}

TEST(SSpat, AMirroredPathSwapsLeftAndRight)
{
    struct Case {
        const char* path;
        const char* mirrored;
        double velocity, rotation;
    } const cases[] = {
        {"0.3,0.5, -0.6,-0.2, 0.5,-0.3, 0.9,0.8", "-0.3,0.5, 0.6,-0.2, -0.5,-0.3, -0.9,0.8", 1.5, 0.0},
        {"0.1,0.1, 0.7,0.2, 0.2,-0.6", "-0.1,0.1, -0.7,0.2, -0.2,-0.6", -2.0, 0.0},
    };
    for (const Case& c : cases) {
        auto a = ProcessorHarness::Make<PFSSpat>();
        auto b = ProcessorHarness::Make<PFSSpat>();
        a->As<PFSSpat>().pathSegments.SetValue(c.path);
        b->As<PFSSpat>().pathSegments.SetValue(c.mirrored);
        for (auto* h : {a.get(), b.get()}) {
            h->As<PFSSpat>().velocity.SetValue(c.velocity);
            h->As<PFSSpat>().separation.SetValue(2.5);
            h->Connect(0, WhiteNoise(5, 0.5f));
            h->Run(600);
        }
        double moved = 0.0;
        for (std::size_t i = 0; i < a->Outlet(0).size(); ++i) {
            ASSERT_NEAR(a->Outlet(0)[i], b->Outlet(1)[i], 1e-5) << c.path << " frame " << i;
            ASSERT_NEAR(a->Outlet(1)[i], b->Outlet(0)[i], 1e-5) << c.path << " frame " << i;
            ASSERT_NEAR(a->Outlet(2)[i], b->Outlet(2)[i], 1e-6) << c.path << " frame " << i;
            moved = std::max(moved, static_cast<double>(std::fabs(a->Outlet(0)[i] - a->Outlet(1)[i])));
        }
        EXPECT_GT(moved, 0.05) << "the source leaves the centre";
    }
}

TEST(SSpat, PanAndLevelAtFixedPlaces)
{
    // pan(0.5) = 1 on both sides and pan(0) = 1, pan(1) = 0, each times the level.
    struct Case {
        double x, y;
        double left, right; // before the level
    } const cases[] = {
        {0.0, 0.3, 1.0, 1.0},   // straight ahead
        {0.0, -0.8, 1.0, 1.0},  // close in front
        {-2.0, -0.5, 1.0, 0.0}, // projects to the far left (xs = -1)
        {2.0, -0.5, 0.0, 1.0},  // and the far right
    };
    for (const Case& c : cases) {
        auto h = StillSource(c.x, c.y);
        h->Connect(0, Constant(0.5f));
        h->Run(400); // the distance lag settles
        const PFSSpat& s = h->As<PFSSpat>();
        const double amp = SettledAmp(c.x, c.y);
        EXPECT_NEAR(s.LeftGain().value, c.left * amp, 1e-5) << c.x << "," << c.y;
        EXPECT_NEAR(s.RightGain().value, c.right * amp, 1e-5) << c.x << "," << c.y;
        if (c.x == 0.0) {
            EXPECT_EQ(s.LeftGain().value, s.RightGain().value);
        }
        EXPECT_NEAR(h->LastBlock(PFSSpat::kLeft)[100], 0.5 * c.left * amp, 1e-5);
        EXPECT_NEAR(h->LastBlock(PFSSpat::kRight)[100], 0.5 * c.right * amp, 1e-5);
    }
}

TEST(SSpat, AmplitudeAmountZeroKeepsTheLevelAtOne)
{
    auto h = StillSource(0.0, 0.9);
    h->As<PFSSpat>().amplitudeAmount.SetValue(0.0);
    h->Connect(0, Constant(0.5f));
    h->Run(10);
    EXPECT_NEAR(h->As<PFSSpat>().LeftGain().value, 1.0, 1e-7);
}

TEST(SSpat, WithoutDopplerAnImpulseComesOutAtItsOwnFrame)
{
    auto h = StillSource(-0.4, 0.2);
    PFSSpat& s = h->As<PFSSpat>();
    s.dopplerAmount.SetValue(0.0);
    h->Connect(0, Impulse(1.0f, 60000)); // after the distance lag has settled
    h->Run(240);
    const double left = s.LeftGain().value;
    const double right = s.RightGain().value;
    for (int k = 0; k < 3; ++k) {
        const std::vector<float>& out = h->Outlet(k);
        std::size_t loudest = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (std::fabs(out[i]) > std::fabs(out[loudest]))
                loudest = i;
        }
        EXPECT_EQ(loudest, 60000u) << "outlet " << k;
        EXPECT_LT(std::fabs(out[59999]) + std::fabs(out[60001]), 1e-3 * std::fabs(out[60000])) << "outlet " << k;
    }
    EXPECT_NEAR(h->Outlet(0)[60000], left, 1e-3 * left);
    EXPECT_NEAR(h->Outlet(1)[60000], right, 1e-3 * right);
}

TEST(SSpat, TheDirectPathIsDelayedByTheDistanceAndTheReverbSendIsNot)
{
    // A source held at (0.6, 0.4), Scale 2, DopplerAmount 1.5: the direct delay is the settled
    // distance x 1.5 x 40 / 342 seconds.
    auto h = StillSource(0.6, 0.4);
    PFSSpat& s = h->As<PFSSpat>();
    s.scale.SetValue(2.0);
    s.dopplerAmount.SetValue(1.5);
    s.reverbScaling.SetValue(0.75);
    h->KeepOutlets(false);
    h->Run(600);
    const double distance = s.SmoothedDistance();
    const double seconds = distance * 1.5 * 40.0 / 342.0;
    EXPECT_NEAR(s.DirectDelay().value, seconds, 1e-9);
    const auto impulseAt = h->Frame() + 1000;
    h->KeepOutlets(true);
    h->Connect(0, Impulse(1.0f, impulseAt));
    h->Run(400);
    const int64_t start = h->Frame() - static_cast<int64_t>(h->Outlet(0).size());
    auto loudest = [&](int k) {
        const std::vector<float>& out = h->Outlet(k);
        std::size_t at = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (std::fabs(out[i]) > std::fabs(out[at]))
                at = i;
        }
        return start + static_cast<int64_t>(at);
    };
    const double expected = impulseAt + seconds * 44100.0;
    EXPECT_NEAR(static_cast<double>(loudest(0)), expected, 1.0);
    EXPECT_EQ(loudest(1), loudest(0));
    EXPECT_EQ(loudest(2), impulseAt);
    // The send's level: 1 / (r r + 1), r = (2.5 - dy) x ReverbScaling with dy = y + 1.
    const double r = (2.5 - 1.4) * 0.75;
    EXPECT_NEAR(h->Outlet(2)[static_cast<std::size_t>(impulseAt - start)], 1.0 / (r * r + 1.0), 1e-3);
}

TEST(SSpat, ADirectDelayLongerThanTheLineReadsOlderInputRoundTheRing)
{
    // Straight ahead at y = 0.9, Scale 20, DopplerAmount 2: 38 units away, a delay of
    // 38 x 80 / 342 = 8.9 s, read round the one-second ring.
    auto h = StillSource(0.0, 0.9);
    PFSSpat& s = h->As<PFSSpat>();
    s.scale.SetValue(20.0);
    s.dopplerAmount.SetValue(2.0);
    h->KeepOutlets(false);
    h->Run(600);
    const double delay = s.DirectDelay().value * 44100.0;
    ASSERT_GT(delay, 44544.0 * 8);
    const int64_t impulseAt = h->Frame() + 300;
    h->KeepOutlets(true);
    h->Connect(0, Impulse(1.0f, impulseAt));
    h->Run(200);
    const int64_t start = h->Frame() - static_cast<int64_t>(h->Outlet(0).size());
    const std::vector<float>& out = h->Outlet(0);
    std::size_t at = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(out[i]) > std::fabs(out[at]))
            at = i;
    }
    EXPECT_NEAR(static_cast<double>(start + static_cast<int64_t>(at) - impulseAt), std::fmod(delay, 44544.0), 1.0);
}

TEST(SSpat, VelocityZeroFreezesTheSourceAndItsGains)
{
    auto h = ProcessorHarness::Make<PFSSpat>();
    PFSSpat& s = h->As<PFSSpat>();
    h->Connect(0, Constant(0.3f));
    h->KeepOutlets(false);
    h->Run(300);
    s.velocity.SetValue(0.0);
    h->Run(3);
    const float phase = s.Phase();
    const float distance = s.SmoothedDistance();
    const std::vector<float> block(h->LastBlock(0).Samples(), h->LastBlock(0).Samples() + SGBlockLength);
    h->Run(200);
    EXPECT_EQ(s.PhaseIncrement(), 0.0f);
    EXPECT_EQ(s.Phase(), phase);
    EXPECT_EQ(s.SmoothedDistance(), distance);
    EXPECT_EQ(std::vector<float>(h->LastBlock(0).Samples(), h->LastBlock(0).Samples() + SGBlockLength), block);
}

TEST(SSpat, ASourceOnTheProjectionsSingularLineStaysFinite)
{
    // With Separation 1 the projection divides by y + 1.5: zero on the line y = -1.5, which a path
    // dragged down in the window reaches. Also paths that pass near it at speed, and far out.
    struct Case {
        const char* path;
        double originY, scale, velocity;
    } const cases[] = {
        {"0.3,0", -1.5, 1.0, 0.5},
        {"0.3,0.2, -0.3,-0.2, 0.1,0", -1.5, 5.0, 3.0},
        {"1e30,1e30, -1e30,0, 0,-1e30", 0.0, 1e30, -3.0},
    };
    for (const Case& c : cases) {
        auto h = ProcessorHarness::Make<PFSSpat>();
        PFSSpat& s = h->As<PFSSpat>();
        s.pathSegments.SetValue(c.path);
        s.pathOriginY.SetValue(c.originY);
        s.pathScale.SetValue(c.scale);
        s.velocity.SetValue(c.velocity);
        s.scale.SetValue(20.0);
        s.dopplerAmount.SetValue(2.0);
        h->Connect(0, WhiteNoise(8, 1.0f));
        h->KeepOutlets(false);
        for (int b = 0; b < 1723; ++b) { // ten seconds
            h->Run();
            ASSERT_TRUE(std::isfinite(s.SmoothedDistance())) << c.path << " block " << b;
            for (int k = 0; k < 3; ++k) {
                const SGSignal& out = h->LastBlock(k);
                for (uint32_t i = 0; i < SGBlockLength; ++i)
                    ASSERT_TRUE(std::isfinite(out[i])) << c.path << " outlet " << k << " block " << b;
            }
        }
    }
}

TEST(SSpat, APhaseRunningBackwardsStaysWithinOnePathLength)
{
    auto h = ProcessorHarness::Make<PFSSpat>();
    PFSSpat& s = h->As<PFSSpat>();
    s.velocity.SetValue(-3.0);
    h->KeepOutlets(false);
    for (int b = 0; b < 20000; ++b) {
        h->Run();
        ASSERT_GE(s.Phase(), 0.0f) << b;
        ASSERT_LE(s.Phase(), 1.0f) << b;
    }
    // Still moving after its many rounds: one block steps -3 / 3 / 172.27 of the path.
    const float before = s.Phase();
    h->Run();
    const float step = s.Phase() - before;
    EXPECT_NEAR(step < 0.5f ? step : step - 1.0f, -1.0 / pf::kBlockRate, 1e-5);
}

// The tables of a path read from a text.
std::vector<float> PathTables(const SGTrigSplinePath& path)
{
    std::vector<float> tables(path.XTable(), path.XTable() + path.UsedLength());
    tables.insert(tables.end(), path.YTable(), path.YTable() + path.UsedLength());
    return tables;
}

// A text the path reader refuses plays the default path, whether it comes first (a new
// spatialiser, as a document makes it) or after a path that was read; the source goes on round it.
TEST(SSpat, APathTextItCannotReadPlaysTheDefaultPath)
{
    SGTrigSplinePath defaultPath(PFSSpat::kPathCapacity);
    ASSERT_TRUE(defaultPath.SetPath(PFSSpat::kDefaultPath));
    for (const char* text : {"", "x", "1,2,x", ",", "nan,1", "\t \r\n"}) {
        SCOPED_TRACE('"' + std::string(text) + '"');
        for (bool first : {true, false}) {
            auto h = ProcessorHarness::Make<PFSSpat>();
            PFSSpat& s = h->As<PFSSpat>();
            h->Connect(0, WhiteNoise(2, 0.5f));
            if (!first) {
                s.pathSegments.SetValue("0.1,0.2, 0.3,0.4, 0.5,-0.6, -0.7,0.8");
                h->Run(5);
                ASSERT_EQ(s.Path().GetPointCount(), 4);
            }
            s.pathSegments.SetValue(text);
            h->Run(3);
            EXPECT_EQ(s.Path().GetPointCount(), 3) << (first ? "first" : "after a path");
            EXPECT_EQ(PathTables(s.Path()), PathTables(defaultPath)) << (first ? "first" : "after a path");
            EXPECT_NEAR(s.PhaseIncrement(), 0.5 / 3.0 / pf::kBlockRate, 1e-7);
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(std::isfinite(h->LastBlock(k)[0]));
        }
    }
}

} // namespace

namespace {

using namespace pf::test;

TEST(SSpat, AResetSpatialiserPlaysAsANewOneAlongAMovingPath)
{
    auto set = [](PFSSpat& s) {
        s.pathSegments.SetValue("0.4,0.7, -0.8,0.1, 0.2,-0.5");
        s.pathScale.SetValue(1.5);
        s.pathRotation.SetValue(0.3);
        s.velocity.SetValue(0.7);
        s.dopplerAmount.SetValue(0.0); // heard from the first block, while the distance lag starts
    };
    auto used = ProcessorHarness::Make<PFSSpat>();
    auto fresh = ProcessorHarness::Make<PFSSpat>();
    set(used->As<PFSSpat>());
    set(fresh->As<PFSSpat>());
    used->Connect(0, WhiteNoise(3, 0.5f));
    used->KeepOutlets(false);
    used->Run(333);
    used->Graph().ResetAll();
    used->KeepOutlets(true);
    used->ClearOutlets();
    used->Connect(0, WhiteNoise(3, 0.5f)); // the same noise from its start
    fresh->Connect(0, WhiteNoise(3, 0.5f));
    used->Run(300);
    fresh->Run(300);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(DescribeBitDifference(used->Outlet(k), fresh->Outlet(k)), "identical") << "outlet " << k;
}

} // namespace
