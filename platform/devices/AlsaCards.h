#pragma once
// ALSA's sound cards by name: a card plugged in while audio runs is seen without restarting the
// audio library, which lists its devices only as it starts.

#include <string>
#include <vector>

namespace pf {

// The names of the sound cards there now, as the ALSA device list begins its device names with
// them ("<card>: <device> (hw:N,M)"); in card order.
std::vector<std::string> AlsaCardNames();

// True when the device named `device` in the ALSA device list belongs to a card that is in `now`
// more often than in `before` (a card plugged in since `before` was taken).
bool AlsaCardArrived(const std::vector<std::string>& before, const std::vector<std::string>& now,
                     const std::string& device);

} // namespace pf
