#include "engine/RealTimeEngRouting.h"

namespace pf {

DirectionRouting::DirectionRouting()
{
    slot.fill(-1);
    offset.fill(0);
    slotDevice.fill(0);
    slotChannels.fill(2);
}

namespace {

int DeviceChannels(std::span<const int> channels, int device)
{
    // Pairs take whole channel pairs: an odd count loses its last channel, and a device reporting
    // fewer than 2 channels is treated as stereo (listed devices all play stereo).
    int count = (device >= 0 && device < static_cast<int>(channels.size())) ? channels[device] : 2;
    count &= ~1;
    return count < 2 ? 2 : count;
}

} // namespace

DirectionRouting RouteDirection(const DirectionRequest& request)
{
    DirectionRouting r;
    // Offsets over every pair naming a device.
    for (int pair = 0; pair < kRoutingPairs; ++pair) {
        const int device = request.device[pair];
        if (device == 0)
            continue;
        int previous = -1;
        for (int earlier = pair - 1; earlier >= 0; --earlier) {
            if (request.device[earlier] == device) {
                previous = earlier;
                break;
            }
        }
        if (previous < 0)
            r.offset[pair] = 0;
        else
            r.offset[pair] = (r.offset[previous] + 2) % DeviceChannels(request.deviceChannels, device);
    }
    // Slots over the used pairs.
    for (int pair = 0; pair < kRoutingPairs; ++pair) {
        const int device = request.device[pair];
        if (device == 0 || !request.used[pair])
            continue;
        int slot = -1;
        for (int s = 0; s < r.slotCount; ++s) {
            if (r.slotDevice[s] == device) {
                slot = s;
                break;
            }
        }
        if (slot < 0) {
            slot = r.slotCount++;
            r.slotDevice[slot] = device;
            r.slotChannels[slot] = r.offset[pair] + 2;
            r.mask |= 1u << slot;
        } else if (r.offset[pair] + 2 > r.slotChannels[slot]) {
            r.slotChannels[slot] = r.offset[pair] + 2;
        }
        r.slot[pair] = slot;
    }
    return r;
}

EngineRouting ComputeEngineRouting(const DirectionRequest& in, const DirectionRequest& out)
{
    EngineRouting routing;
    routing.in = RouteDirection(in);
    routing.out = RouteDirection(out);
    const DirectionRouting& o = routing.out;

    // Unrouted pairs from the end backwards, the lowest last.
    int back = kRoutingPairs - 1;
    for (int pair = 0; pair < kRoutingPairs; ++pair)
        if (!o.IsRouted(pair))
            routing.outOrder[back--] = pair;
    // Routed pairs from the front, in passes that gather the pairs sharing slot and offset.
    std::array<bool, kRoutingPairs> placed{};
    int front = 0;
    for (int pair = 0; pair < kRoutingPairs; ++pair) {
        if (!o.IsRouted(pair) || placed[pair])
            continue;
        routing.outOrder[front++] = pair;
        placed[pair] = true;
        for (int other = pair + 1; other < kRoutingPairs; ++other) {
            if (o.IsRouted(other) && !placed[other] && o.slot[other] == o.slot[pair] && o.offset[other] == o.offset[pair]) {
                routing.outOrder[front++] = other;
                placed[other] = true;
            }
        }
    }

    // Channel pairs of wide output slots that no routed pair writes.
    for (int slot = 0; slot < o.slotCount; ++slot) {
        if (o.slotChannels[slot] <= 2)
            continue;
        for (int first = 0; first + 1 < o.slotChannels[slot]; first += 2) {
            bool written = false;
            for (int pair = 0; pair < kRoutingPairs; ++pair)
                if (o.slot[pair] == slot && o.offset[pair] == first)
                    written = true;
            if (!written && routing.silentCount < kRoutingSlots)
                routing.silent[routing.silentCount++] = SilentChannelPair{slot, first};
        }
    }
    return routing;
}

} // namespace pf
