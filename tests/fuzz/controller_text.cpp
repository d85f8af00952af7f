// Feeds arbitrary text to the controller-table reader: no read out of bounds, no hang, no division
// by zero on the audio-thread paths afterwards, and whatever was read writes back as text that
// reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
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

    // Every MIDI value and a stretch of playback in every transport state.
    for (int key = 0; key < 0x10000; key += 0x100) {
        for (int d = 0; d < 128; d += 31) {
            server.MidiMessageAt(0, static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(d), static_cast<uint8_t>(127 - d));
            server.MidiMessageAt(0, static_cast<uint8_t>((key >> 8) | 0xB0), static_cast<uint8_t>(d), static_cast<uint8_t>(d));
        }
        server.Dispatch(0);
    }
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
