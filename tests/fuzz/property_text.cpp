// Feeds arbitrary text to the property, record and preset readers: no read out of bounds, no hang,
// and whatever was read writes back as text that reads again to the same record.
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
            {band, "Band", SGFrequencyUnits::Instance(), 0.0, 1.0, true},
            {file, "File", SGAbstractUnits::Instance(), 0.0, 0.0, true},
            {steps, "Steps", SGAbstractUnits::Instance(), 0.0, 0.0, true},
        });
    }
    void Process() override {}

    SGBoolProperty on;
    SGIntProperty count;
    SGDoubleProperty level;
    SGRangeProperty band;
    SGCStringProperty file;
    SG8CharsProperty steps;

private:
    SGStaticPropertyTable table_;
};

std::string Write(const SGPropertyTable& table)
{
    pf::TextWriter out;
    table.Write(out);
    return out.Take();
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);

    // The static table: read as many records as the text holds.
    FuzzProcessor processor;
    pf::TextReader in(text);
    for (int i = 0; i < 64 && in.Good() && !in.AtEnd(); ++i)
        processor.GetPropertyTable().Read(in);
    std::string written = Write(processor.GetPropertyTable());
    FuzzProcessor again;
    pf::TextReader back(written);
    again.GetPropertyTable().Read(back);
    Check(back.Good());
    Check(Write(again.GetPropertyTable()) == written);

    // A preset of the same table.
    SGPreset preset(processor.GetPropertyTable());
    pf::TextReader presetIn(text);
    for (int i = 0; i < 64 && presetIn.Good() && !presetIn.AtEnd(); ++i)
        preset.Read(presetIn);
    preset.Recall();

    // A dynamic table of three parameters.
    SGDynamicPropertyTable::ClassInfo info;
    info.Fill({"A", "B", "C"});
    SGDoubleProperty params[3];
    SGDynamicPropertyTable dynamic(info);
    for (auto& param : params)
        dynamic.AddProperty(param);
    pf::TextReader dynIn(text);
    dynamic.Read(dynIn);
    Write(dynamic);
    return 0;
}
