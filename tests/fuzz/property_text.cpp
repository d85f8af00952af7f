// Feeds arbitrary text to the property, record and preset readers, for a table of every property
// kind with an unsaved property among them, a preset of it, and a run-time table: no read out of
// bounds, no hang, and whatever was read writes back as text that reads again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "signal/SGDynamicPropertyTable.h"
#include "signal/SGPreset.h"
#include "signal/SGSignalProcessor.h"

namespace {

class FuzzProcessor : public SGSignalProcessor {
public:
    FuzzProcessor() : SGSignalProcessor(nullptr, 1, 1) {}
    SGPropertyTable& GetPropertyTable() override
    {
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {
            {on, "On", SGAbstractUnits::Instance(), 0.0, 1.0, true},
            {count, "Count", SGAbstractUnits::Instance(), 0.0, 9.0, true},
            {level, "Level", SGVolumeUnits::Instance(), 0.0, 1.0, true},
            {meter, "Meter", SGVolumeUnits::Instance(), 0.0, 1.0, false},
            {band, "Band", SGFrequencyUnits::Instance(), 0.0, 1.0, true},
            {file, "File", SGAbstractUnits::Instance(), 0.0, 0.0, true},
            {steps, "Steps", SGAbstractUnits::Instance(), 0.0, 0.0, true},
        });
    }
    void Process() override {}

    SGBoolProperty on;
    SGIntProperty count;
    SGDoubleProperty level;
    SGDoubleProperty meter{0.25};  // shown, never saved
    SGRangeProperty band;
    SGCStringProperty file;
    SG8CharsProperty steps;

private:
    SGStaticPropertyTable table_;
};

template <class T>
std::string Write(const T& written)
{
    pf::TextWriter out;
    written.Write(out);
    return out.Take();
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The run-time table of three parameters.
struct RunTimeTable {
    RunTimeTable()
    {
        for (auto& param : params)
            table.AddProperty(param);
    }
    void Read(pf::TextReader& in) { table.Read(in); }
    void Write(pf::TextWriter& out) const { table.Write(out); }

    static SGDynamicPropertyTable::ClassInfo& Info()
    {
        static SGDynamicPropertyTable::ClassInfo info;
        if (!info.IsInitialised())
            info.Fill({"A", "B", "C"});
        return info;
    }
    SGDoubleProperty params[3];
    SGDynamicPropertyTable table{Info()};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);

    // The static table: read as many records as the text holds.
    FuzzProcessor processor;
    pf::TextReader in(text);
    for (int i = 0; i < 64 && in.Good() && !in.AtEnd(); ++i)
        processor.GetPropertyTable().Read(in);
    const double meter = processor.meter.Get();
    std::string written = Write(processor.GetPropertyTable());
    FuzzProcessor again;
    pf::TextReader back(written);
    again.GetPropertyTable().Read(back);
    Check(back.Good());
    Check(Write(again.GetPropertyTable()) == written);
    Check(again.meter.Get() == 0.25);  // the unsaved property is neither written nor read

    // A preset of the same table, read as many times as the text holds records, recalled, and
    // written back.
    SGPreset preset(processor.GetPropertyTable());
    pf::TextReader presetIn(text);
    for (int i = 0; i < 64 && presetIn.Good() && !presetIn.AtEnd(); ++i)
        preset.Read(presetIn);
    preset.Recall();
    Check(processor.meter.Get() == meter);  // a recall leaves the unsaved property alone
    const std::string presetText = Write(preset);
    FuzzProcessor owner;
    pf::TextReader presetBack(presetText);
    SGPreset reread(owner.GetPropertyTable());
    reread.Read(presetBack);
    Check(presetBack.Good());
    Check(reread.IsSet() == preset.IsSet());
    Check(Write(reread) == presetText);

    // The run-time table.
    RunTimeTable dynamic;
    pf::TextReader dynIn(text);
    dynamic.Read(dynIn);
    const std::string dynamicText = Write(dynamic);
    RunTimeTable dynamicAgain;
    pf::TextReader dynamicBack(dynamicText);
    dynamicAgain.Read(dynamicBack);
    Check(dynamicBack.Good());
    Check(Write(dynamicAgain) == dynamicText);
    return 0;
}
