/*
 * Lists the names of the sound cards ALSA knows, and compares two such lists to tell whether a
 * device's card was added between them.
 */
#include "platform/devices/AlsaCards.h"

#include <algorithm>
#include <cstdlib>

#include <alsa/asoundlib.h>

namespace pf {

std::vector<std::string> AlsaCardNames()
{
    std::vector<std::string> names;
    int card = -1;
    // Starting from -1 yields the first card; the call sets -1 again after the last.
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* name = nullptr;
        if (snd_card_get_name(card, &name) == 0 && name != nullptr)
            names.emplace_back(name);
        std::free(name);
    }
    return names;
}

bool AlsaCardArrived(const std::vector<std::string>& before, const std::vector<std::string>& now,
                     const std::string& device)
{
    for (const std::string& card : now) {
        // The device list names a card's devices "<card>: ...".
        if (device.size() <= card.size() + 1 || device.compare(0, card.size(), card) != 0 ||
            device[card.size()] != ':')
            continue;
        // Counting catches a second card of the same name, where 1 becomes 2.
        if (std::count(now.begin(), now.end(), card) > std::count(before.begin(), before.end(), card))
            return true;
    }
    return false;
}

} // namespace pf
