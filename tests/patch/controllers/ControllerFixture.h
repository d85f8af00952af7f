/*
 * Gives controller tests a property table, a preset host and a rig that wires both to a MIDI
 * server and a PFPropertyControllerTable. A test configures controllers through the rig's table,
 * queues messages with Send and runs Block, which dispatches them and then updates the table.
 * Results are read back from the properties themselves or from the host's public lists and
 * counters.
 */
#pragma once
// A small stand-in for a contraption: a property table over a few properties and a preset store,
// recording what the controllers ask of it.

#include "patch/PFMidiControl.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "signal/SGProperty.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGPropertyUnits.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace testing_controllers {

class FakePropertyTable final : public SGPropertyTable {
public:
    void Add(SGProperty& property, const std::string& name, double minimum, double maximum)
    {
        // Only a bare pointer is kept, so the property must outlive the table. Both vectors grow
        // together here because one index addresses them both.
        properties_.push_back(&property);
        infos_.push_back(std::make_unique<SGPropertyInfo>(name, property.Kind(), SGAbstractUnits::Instance(),
                                                          minimum, maximum, true));
    }
    SGProperty& GetProperty(int index) const override
    {
        // An index out of range, including the -1 that IndexOf returns for an unknown name, yields
        // the dummy property, so FindProperty can always return a reference.
        return index >= 0 && index < Count() ? *properties_[static_cast<std::size_t>(index)] : DummyProperty();
    }
    SGProperty& FindProperty(std::string_view name) const override
    {
        return GetProperty(IndexOf(name));
    }
    int Count() const override { return static_cast<int>(properties_.size()); }
    int IndexOf(std::string_view name) const override
    {
        for (int i = 0; i < Count(); ++i) {
            if (infos_[static_cast<std::size_t>(i)]->Name() == name)
                return i;
        }
        return -1;
    }
    const SGPropertyInfo& GetPropertyInfo(int index) const override
    {
        return index >= 0 && index < Count() ? *infos_[static_cast<std::size_t>(index)] : DummyInfo();
    }

private:
    std::vector<SGProperty*> properties_;
    std::vector<std::unique_ptr<SGPropertyInfo>> infos_;
};

class FakeHost final : public pf::ControllerHost {
public:
    SGPropertyTable& PropertyTable() override { return table; }
    bool IsPresetStored(int slot) override { return stored.count(slot) != 0; }
    void RecallPreset(int slot) override
    {
        // Slots outside 0..19 and the current slot are dropped, so recalls lists changes only:
        // asking for 3, 3 and 5 from the initial -1 records 3 and 5.
        if (slot < 0 || slot >= 20 || slot == current)
            return;
        recalls.push_back(slot);
        current = slot;
    }
    int CurrentPreset() override { return current; }
    void PropertyChanged(SGProperty& property, bool now) override
    {
        changed.push_back(&property);
        if (now)
            ++changedNow;
    }
    void RefreshForm(bool) override { ++refreshes; }

    FakePropertyTable table;
    std::set<int> stored;
    int current = -1;
    std::vector<int> recalls;
    std::vector<SGProperty*> changed;
    int changedNow = 0;
    int refreshes = 0;
};

// Properties of each kind: 0 bool, 1 int (-10..10), 2 double (20..20000), 3 range (0..1),
// 4 text, 5 double with an empty range, 6 double (0..1).
struct Rig {
    Rig()
    {
        host.table.Add(boolProp, "Switch", 0.0, 1.0);
        host.table.Add(intProp, "Steps", -10.0, 10.0);
        host.table.Add(freqProp, "Freq", 20.0, 20000.0);
        host.table.Add(rangeProp, "Band", 0.0, 1.0);
        host.table.Add(textProp, "File", 0.0, 0.0);
        host.table.Add(fixedProp, "Fixed", 3.0, 3.0);
        host.table.Add(unitProp, "Mix", 0.0, 1.0);
    }
    void Block(double time, PFTransportState state, uint32_t now = 1000)
    {
        // Dispatch must come first so that messages sent before this block can reach the
        // controllers before Update runs. Send and Block default to the same time, 1000.
        server.Dispatch(now);
        table.Update(time, state);
    }
    void Send(uint8_t status, uint8_t d1, uint8_t d2, uint32_t now = 1000) { server.MidiMessageAt(now, status, d1, d2); }

    SGBoolProperty boolProp{false};
    SGIntProperty intProp{0};
    SGDoubleProperty freqProp{440.0};
    SGRangeProperty rangeProp{0.25f, 0.75f};
    SGCStringProperty textProp{"a.wav"};
    SGDoubleProperty fixedProp{3.0};
    SGDoubleProperty unitProp{0.0};
    // Declaration order matters: the host points at the properties above it and the table refers
    // to host and server, so the table is destroyed first and the properties last.
    FakeHost host;
    PFMidiControlServer server;
    PFPropertyControllerTable table{host, &server};
};

} // namespace testing_controllers
