// Feeds arbitrary text to the controller-table reader: no read out of bounds, no hang, no division
// by zero on the audio-thread paths afterwards (MIDI on every controller number, and the messages
// the input holds after the text; automation in every transport state), and whatever was read and
// driven writes back as text that reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "patch/PFMidiControl.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "signal/SGProperty.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGPropertyUnits.h"
#include "signal/SGTextStream.h"

namespace {

// Properties of every kind, two with an empty range, behind a contraption-like host.
class Host final : public pf::ControllerHost, public SGPropertyTable {
public:
    Host()
    {
        Add(on_, 0, 1);
        Add(count_, -5, 9);
        Add(level_, 0, 1);
        Add(band_, 20, 20000);
        Add(file_, 0, 0);
        Add(fixed_, 2, 2);
        Add(gain_, 1, 0);
    }
    SGPropertyTable& PropertyTable() override { return *this; }
    bool IsPresetStored(int slot) override { return slot == 1 || slot == 3; }
    void RecallPreset(int) override {}
    int CurrentPreset() override { return 1; }
    void PropertyChanged(SGProperty&, bool) override {}
    void RefreshForm(bool) override {}

    SGProperty& GetProperty(int i) const override
    {
        return i >= 0 && i < Count() ? *properties_[static_cast<std::size_t>(i)] : DummyProperty();
    }
    SGProperty& FindProperty(std::string_view) const override { return DummyProperty(); }
    int Count() const override { return static_cast<int>(properties_.size()); }
    int IndexOf(std::string_view) const override { return -1; }
    const SGPropertyInfo& GetPropertyInfo(int i) const override
    {
        return i >= 0 && i < Count() ? *infos_[static_cast<std::size_t>(i)] : DummyInfo();
    }

private:
    void Add(SGProperty& p, double lo, double hi)
    {
        properties_.push_back(&p);
        infos_.push_back(std::make_unique<SGPropertyInfo>("P", p.Kind(), SGAbstractUnits::Instance(), lo, hi, true));
    }
    SGBoolProperty on_;
    SGIntProperty count_{3};
    SGDoubleProperty level_{0.5};
    SGRangeProperty band_{100.0f, 1000.0f};
    SGCStringProperty file_{"x"};
    SGDoubleProperty fixed_{2.0};
    SGDoubleProperty gain_{0.25};
    std::vector<SGProperty*> properties_;
    std::vector<std::unique_ptr<SGPropertyInfo>> infos_;
};

std::string Written(const PFPropertyControllerTable& table)
{
    pf::TextWriter out;
    out << table;
    return out.Take();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PFMidiControlServer server;
    Host host;
    PFPropertyControllerTable table(host, &server);
    pf::TextReader in(std::string(reinterpret_cast<const char*>(data), size));
    in >> table;

    // MIDI on every controller number of every channel (both bytes of each 14-bit pair), and a
    // program change, channel pressure and pitch bend on every channel, at values taken from the
    // input; then the messages the input holds after the table's text, three bytes each.
    const uint8_t seed = size > 0 ? data[0] : 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int channel = 0; channel < 16; ++channel) {
            for (int number = 0; number < 128; ++number) {
                const auto value = static_cast<uint8_t>((seed + channel * 13 + number * 7 + pass * 64) & 0x7F);
                server.MidiMessageAt(0, static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number), value);
            }
            const auto value = static_cast<uint8_t>((seed + channel * 5 + pass * 127) & 0x7F);
            for (int status : {0xC0, 0xD0, 0xE0})
                server.MidiMessageAt(0, static_cast<uint8_t>(status | channel), value, static_cast<uint8_t>(127 - value));
            server.Dispatch(0);
        }
    }
    const std::string_view rest = in.Rest();
    for (std::size_t i = 0; i + 3 <= rest.size() && i < 3 * 1000; i += 3) {
        server.MidiMessageAt(0, static_cast<uint8_t>(rest[i]), static_cast<uint8_t>(rest[i + 1]),
                             static_cast<uint8_t>(rest[i + 2]));
        if (i % 300 == 0)
            server.Dispatch(0);
    }
    server.Dispatch(0);
    for (double t = -10.0; t < 400.0; t += 37.5) {
        table.Update(t, TransportPlaying);
        table.Update(t, TransportRecording);
        table.Update(t, TransportStopped);
    }

    const std::string first = Written(table);
    PFMidiControlServer server2;
    Host host2;
    PFPropertyControllerTable again(host2, &server2);
    pf::TextReader in2(first);
    in2 >> again;
    if (!in2.Good() || Written(again) != first)
        std::abort();
    return 0;
}
