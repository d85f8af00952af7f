#pragma once
// The destinations of a soundfile preview in the device output buffers: every channel of every open
// output slot, in slot order, each a pointer into the slot's interleaved buffer with the slot's
// channel count as stride. The list holds at most 16 destinations; further channels are left out.

#include <array>
#include <cstdint>

namespace pf {

struct PreviewDestination {
    int16_t* ptr = nullptr;
    int stride = 0;
};

constexpr int kMaxPreviewDestinations = 16;

using PreviewDestinationList = std::array<PreviewDestination, kMaxPreviewDestinations>;

// `out` holds the 8 slot buffers (null = slot not open), `slotChannels` their channel counts.
// Returns the number of destinations filled.
inline int ListPreviewDestinations(int16_t* const* out, const int* slotChannels, PreviewDestinationList& list)
{
    int count = 0;
    for (int slot = 0; slot < 8; ++slot) {
        if (!out[slot])
            continue;
        for (int channel = 0; channel < slotChannels[slot]; ++channel) {
            if (count == kMaxPreviewDestinations)
                return count;
            list[count++] = PreviewDestination{out[slot] + channel, slotChannels[slot]};
        }
    }
    return count;
}

} // namespace pf
