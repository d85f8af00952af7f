/*
 * Checks how the eight channel pairs of each direction are mapped to device slots. A request holds
 * a device index and a used flag for each pair, plus the channel counts of the devices;
 * ComputeEngineRouting turns an input and an output request into slots, channel offsets, an order
 * for the output pairs and a list of output channels nobody writes. Fixed tables pin down single
 * cases with their exact numbers, and a randomized test then checks the general rules that must
 * hold for whatever devices are chosen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/RealTimeEngRouting.h"

namespace pf {
namespace {

// Device list index -> channels: 0 "(None)", 1 and 2 stereo, 3 four channels, 4 six channels.
const std::vector<int> kChannels = {2, 2, 2, 4, 6};

// Device index 0 means no device, so Request({}, {}) describes a direction in which nothing is
// routed.
DirectionRequest Request(std::array<int, 8> device, std::array<bool, 8> used)
{
    DirectionRequest r;
    r.device = device;
    r.used = used;
    r.deviceChannels = kChannels;
    return r;
}

// Leaves the inputs empty so that the results depend on the output choices alone.
EngineRouting RouteOutputs(std::array<int, 8> device, std::array<bool, 8> used)
{
    return ComputeEngineRouting(Request({}, {}), Request(device, used));
}

TEST(EngineRouting, TwoPairsOnOneStereoDeviceFollowEachOther)
{
    // SoundOut and AuxOut2 on device 1, AuxOut1 on device 2.
    EngineRouting r = RouteOutputs({1, 2, 1, 0, 0, 0, 0, 0}, {true, true, true, false, false, false, false, false});
    // Slots are numbered in the order in which used pairs first name a device: pair 0 opens device
    // 1 as slot 0, pair 1 opens device 2 as slot 1, and pair 2 joins slot 0.
    EXPECT_EQ(r.out.slot[0], 0);
    EXPECT_EQ(r.out.slot[2], 0);
    EXPECT_EQ(r.out.slot[1], 1);
    EXPECT_EQ(r.out.offset[0], 0);
    EXPECT_EQ(r.out.offset[2], 0);
    EXPECT_EQ(r.out.slotCount, 2);
    EXPECT_EQ(r.out.slotDevice[0], 1);
    EXPECT_EQ(r.out.slotDevice[1], 2);
    EXPECT_EQ(r.out.slotChannels[0], 2);
    // The mask has one bit for each open slot, not for each pair or device: slots 0 and 1 give
    // binary 11.
    EXPECT_EQ(r.out.mask, 3u);
    // Pairs 0 and 2 write the same channels and so stand together, ahead of pair 1. The unrouted
    // pairs follow, from the highest down.
    EXPECT_EQ(r.outOrder, (std::array<int, 8>{0, 2, 1, 7, 6, 5, 4, 3}));
    EXPECT_EQ(r.silentCount, 0);
}

TEST(EngineRouting, RoutingTable)
{
    struct Case {
        const char* what;
        std::array<int, 8> device;
        std::array<bool, 8> used;
        std::array<int, 8> slot;
        std::array<int, 8> offset;
        std::array<int, 8> slotChannels;  // of the used slots, then 2
        std::vector<SilentChannelPair> silent;
    };
    // Offsets advance by 2 for each pair naming the device, used or not, and wrap at its channel
    // count: three pairs on four channels get 0, 2, 0. A slot opens only as many channels as its
    // used pairs reach, so the first case opens 2 of 4 and has nothing to silence. In the second
    // case pair 1 alone needs channels 2 and 3, so all 4 open and channels 0 and 1 are listed as
    // silent.
    const Case cases[] = {
        {"four channels named by pairs 0, 1, 2; pair 1 unused",
         {3, 3, 3, 0, 0, 0, 0, 0}, {true, false, true, false, false, false, false, false},
         {0, -1, 0, -1, -1, -1, -1, -1}, {0, 2, 0, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2, 2, 2}, {}},
        {"four channels used only by pair 1, named by pair 0 too",
         {3, 3, 0, 0, 0, 0, 0, 0}, {false, true, false, false, false, false, false, false},
         {-1, 0, -1, -1, -1, -1, -1, -1}, {0, 2, 0, 0, 0, 0, 0, 0}, {4, 2, 2, 2, 2, 2, 2, 2}, {{0, 0}}},
        {"six channels, pairs 0 and 2 used",
         {4, 4, 4, 4, 0, 0, 0, 0}, {true, false, true, false, false, false, false, false},
         {0, -1, 0, -1, -1, -1, -1, -1}, {0, 2, 4, 0, 0, 0, 0, 0}, {6, 2, 2, 2, 2, 2, 2, 2}, {{0, 2}}},
        {"device without pairs in use opens nothing",
         {1, 0, 0, 0, 0, 0, 0, 0}, {false, false, false, false, false, false, false, false},
         {-1, -1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2, 2, 2}, {}},
        {"a used pair without a device is not routed",
         {0, 2, 0, 0, 0, 0, 0, 0}, {true, true, false, false, false, false, false, false},
         {-1, 0, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2, 2, 2}, {}},
        {"every pair on one stereo device",
         {1, 1, 1, 1, 1, 1, 1, 1}, {true, true, true, true, true, true, true, true},
         {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2, 2, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRouting r = RouteOutputs(c.device, c.used);
        EXPECT_EQ(r.out.slot, c.slot);
        EXPECT_EQ(r.out.offset, c.offset);
        EXPECT_EQ(r.out.slotChannels, c.slotChannels);
        // The count has to match before the loop, which indexes the expected list by the actual
        // count.
        ASSERT_EQ(r.silentCount, static_cast<int>(c.silent.size()));
        for (int i = 0; i < r.silentCount; ++i) {
            EXPECT_EQ(r.silent[i].slot, c.silent[i].slot);
            EXPECT_EQ(r.silent[i].firstChannel, c.silent[i].firstChannel);
        }
    }
}

TEST(EngineRouting, InputsRouteLikeOutputsWithoutOrder)
{
    // Pair 2 names device 1 but is unused, so that device gets no slot and the mask shows slot 0
    // alone.
    EngineRouting r = ComputeEngineRouting(
        Request({3, 3, 1, 0, 0, 0, 0, 0}, {true, true, false, false, false, false, false, false}), Request({}, {}));
    EXPECT_EQ(r.in.slot[0], 0);
    EXPECT_EQ(r.in.slot[1], 0);
    EXPECT_EQ(r.in.offset[1], 2);
    EXPECT_EQ(r.in.slotChannels[0], 4);
    EXPECT_EQ(r.in.slot[2], -1);
    EXPECT_EQ(r.in.mask, 1u);
    EXPECT_EQ(r.out.mask, 0u);
    EXPECT_EQ(r.silentCount, 0);  // only outputs are silenced
}

TEST(EngineRouting, DeviceReportingTooFewChannelsCountsAsStereo)
{
    // Counts of 0 and 3 both come out as one stereo pair: the first is raised to 2 and the odd
    // third channel is left out. Every offset therefore wraps back to 0.
    const std::vector<int> odd = {2, 0, 3};
    DirectionRequest out;
    out.device = {1, 1, 2, 2, 2, 0, 0, 0};
    out.used = {true, true, true, true, true, false, false, false};
    out.deviceChannels = odd;
    EngineRouting r = ComputeEngineRouting(Request({}, {}), out);
    for (int pair = 0; pair < 5; ++pair) {
        EXPECT_EQ(r.out.offset[pair], 0) << pair;
        EXPECT_EQ(r.out.slotChannels[r.out.slot[pair]], 2);
    }
}

// Random device choices: every routed pair fits its slot and device, shared channels follow each
// other in the order, the order is a permutation with the routed pairs first, and the silent
// channels are exactly the unwritten channel pairs of wide slots.
TEST(EngineRouting, InvariantsHoldForRandomChoices)
{
    // The fixed seed makes each run test the same 2000 choices, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        std::array<int, 8> device{};
        std::array<bool, 8> used{};
        for (int p = 0; p < 8; ++p) {
            device[p] = static_cast<int>(random() % kChannels.size());
            // A pair is used about two times in three, which mixes routed pairs with unused ones
            // that still name a device and shift the offsets.
            used[p] = random() % 3 != 0;
        }
        EngineRouting r = RouteOutputs(device, used);
        const DirectionRouting& o = r.out;
        std::array<int, 8> sorted = r.outOrder;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
        int routed = 0;
        for (int p = 0; p < 8; ++p) {
            ASSERT_EQ(o.IsRouted(p), used[p] && device[p] != 0);
            if (!o.IsRouted(p))
                continue;
            ++routed;
            const int s = o.slot[p];
            ASSERT_LT(s, o.slotCount);
            ASSERT_EQ(o.slotDevice[s], device[p]);
            ASSERT_EQ(o.offset[p] % 2, 0);
            ASSERT_LE(o.offset[p] + 2, o.slotChannels[s]);
            // Less than or equal, because a slot may open fewer channels than its device has.
            ASSERT_LE(o.slotChannels[s], kChannels[device[p]]);
        }
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(o.IsRouted(r.outOrder[i]), i < routed);
        for (int i = 0; i < routed; ++i) {
            // Neighbours cannot be split, so j starts two places on. If a later pair shares
            // channels with pair a, the pair just before it must share them too; in an order such
            // as A, B, A the check at the second A finds B and fails.
            for (int j = i + 2; j < routed; ++j) {
                const int a = r.outOrder[i];
                const int b = r.outOrder[j];
                if (o.slot[a] == o.slot[b] && o.offset[a] == o.offset[b]) {
                    const int m = r.outOrder[j - 1];
                    ASSERT_TRUE(o.slot[m] == o.slot[a] && o.offset[m] == o.offset[a]) << "group split";
                }
            }
        }
        int expectedSilent = 0;
        for (int s = 0; s < o.slotCount; ++s) {
            // A slot opens only for a routed pair, so a two-channel slot has its single channel
            // pair written and needs no silence.
            if (o.slotChannels[s] <= 2)
                continue;
            for (int ch = 0; ch < o.slotChannels[s]; ch += 2) {
                // Unrouted pairs may carry a nonzero offset, but their slot is -1 and never equals
                // s, so they do not count as writers.
                bool written = false;
                for (int p = 0; p < 8; ++p)
                    written |= o.slot[p] == s && o.offset[p] == ch;
                if (!written) {
                    // The silent list is expected by slot and then by rising channel. The bound is
                    // asserted first so that the next lines do not read entries past the count.
                    ASSERT_LT(expectedSilent, r.silentCount);
                    EXPECT_EQ(r.silent[expectedSilent].slot, s);
                    EXPECT_EQ(r.silent[expectedSilent].firstChannel, ch);
                    ++expectedSilent;
                }
            }
        }
        // Catches surplus entries, which the loop above would not visit.
        ASSERT_EQ(r.silentCount, expectedSilent);
    }
}

} // namespace
} // namespace pf
