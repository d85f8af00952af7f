// A sound card plugged in while audio runs: its devices count as arrived only when the card is new
// since ALSA's list was taken, so a restart is asked for once per card plugged in, and never for
// a device of a card that was there all along.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/AlsaCards.h"

namespace pf {
namespace {

TEST(AlsaCards, ADeviceArrivesWithANewCardOfItsName)
{
    using Cards = std::vector<std::string>;
    struct Case {
        const char* what;
        Cards before;
        Cards now;
        std::string device;
        bool arrived;
    };
    const Case cases[] = {
        {"its card plugged in", {"HDA Intel PCH"}, {"HDA Intel PCH", "USB Audio CODEC"},
         "USB Audio CODEC: Audio (hw:1,0)", true},
        {"its card there all along", {"HDA Intel PCH"}, {"HDA Intel PCH", "USB Audio CODEC"},
         "HDA Intel PCH: ALC892 Analog (hw:0,0)", false},
        {"nothing changed", {"USB Audio CODEC"}, {"USB Audio CODEC"}, "USB Audio CODEC: Audio (hw:0,0)", false},
        {"another card plugged in", {}, {"Scarlett 2i2 USB"}, "USB Audio CODEC: Audio (hw:0,0)", false},
        {"a second card of one name", {"USB Audio CODEC"}, {"USB Audio CODEC", "USB Audio CODEC"},
         "USB Audio CODEC: Audio (hw:2,0) (2)", true},
        {"a new card whose name begins its card's", {"USB Audio"}, {"USB Audio", "USB"}, "USB Audio: Out (hw:0,0)", false},
        {"a card's name alone is no device", {}, {"USB Audio CODEC"}, "USB Audio CODEC", false},
        {"a device of no card", {}, {"USB Audio CODEC"}, "default", false},
        {"its card unplugged", {"USB Audio CODEC"}, {}, "USB Audio CODEC: Audio (hw:0,0)", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlsaCardArrived(c.before, c.now, c.device), c.arrived) << c.what;
}

} // namespace
} // namespace pf
