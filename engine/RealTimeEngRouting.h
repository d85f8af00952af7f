#pragma once
// Which stream slot and which device channels serve each of the 8 input and 8 output pairs, the
// order in which the output pairs are written (pairs sharing device channels next to each other,
// so they can be summed) and the channel pairs of open output devices that no pair writes.

#include <array>
#include <span>

namespace pf {

constexpr int kRoutingPairs = 8;
constexpr int kRoutingSlots = 8;

// One direction (input or output).
struct DirectionRouting {
    std::array<int, kRoutingPairs> slot;          // per pair: the stream slot serving it, -1 = none
    std::array<int, kRoutingPairs> offset;        // per pair: first device channel (even)
    std::array<int, kRoutingSlots> slotDevice;    // per slot: device list index, 0 = slot unused
    std::array<int, kRoutingSlots> slotChannels;  // per slot: channels opened
    int slotCount = 0;                            // slots 0..slotCount-1 are used
    unsigned mask = 0;                            // one bit per used slot

    DirectionRouting();
    bool IsRouted(int pair) const { return slot[pair] >= 0; }
};

struct SilentChannelPair {
    int slot = 0;
    int firstChannel = 0;
};

struct EngineRouting {
    DirectionRouting in;
    DirectionRouting out;
    std::array<int, kRoutingPairs> outOrder{};  // output pairs in processing order
    std::array<SilentChannelPair, kRoutingSlots> silent{};
    int silentCount = 0;
};

// The inputs of one direction: per pair the device list index (0 = none) and whether the pair is in
// use; per device list index the channel count the device reports (a count below 2 counts as 2).
struct DirectionRequest {
    std::array<int, kRoutingPairs> device{};
    std::array<bool, kRoutingPairs> used{};
    std::span<const int> deviceChannels;
};

// Channel offsets count over every pair that names a device, used or not, in pair order: each further
// pair on the same device is 2 channels further on, modulo the device's channel count. Only used pairs
// get slots; pairs on the same device share one slot, opened with as many channels as they reach.
DirectionRouting RouteDirection(const DirectionRequest& request);

EngineRouting ComputeEngineRouting(const DirectionRequest& in, const DirectionRequest& out);

} // namespace pf
