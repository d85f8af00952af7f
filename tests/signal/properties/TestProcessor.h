/*
 * Gives the property tests a processor that does no signal work and instead records what the
 * property code does to it. A test can read or set the public members directly, while
 * GetPropertyTable binds the same members into a table, so the two views can be compared. Counters
 * tell how often the hooks ran.
 */
#pragma once
// A processor with one property of each kind (the eight-chars one unsaved) for the tests.

#include "signal/SGSignalProcessor.h"

class AllKindsProcessor : public SGSignalProcessor {
public:
    explicit AllKindsProcessor(SGDynSigContext* context = nullptr) : SGSignalProcessor(context, 1, 1) {}

    SGPropertyTable& GetPropertyTable() override
    {
        // One classInfo serves the whole class, whereas table_ belongs to the instance.
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {
            {on, "On", SGAbstractUnits::Instance(), 0.0, 1.0, true},
            {voices, "Voices", SGAbstractUnits::Instance(), 1.0, 16.0, true},
            {gain, "Gain", SGGainUnits::Instance(), 0.0, 2.0, true},
            {band, "Band", SGFrequencyUnits::Instance(), 20.0, 20000.0, true},
            {file, "File", SGAbstractUnits::Instance(), 0.0, 0.0, true},
            {steps, "Steps", SGAbstractUnits::Instance(), -128.0, 127.0, false},
        });
    }
    void Reset() override { ++resets; }
    void Process() override {}
    void PropertiesChanged() override
    {
        ++changes;
        // Without a context this is false. A later notice overwrites it, so it tells of the last
        // one alone.
        lockHeld = Context() && Context()->Mutex().HeldByCurrentThread();
    }

    SGBoolProperty on{true};
    SGIntProperty voices{4};
    SGDoubleProperty gain{1.0};
    SGRangeProperty band{100.0f, 2000.0f};
    SGCStringProperty file{"kick.wav"};
    SG8CharsProperty steps{SG8CharsProperty::Chars{1, 0, 0, 0, 1, 0, 0, 0}};
    int resets = 0;
    int changes = 0;
    bool lockHeld = false;

private:
    SGStaticPropertyTable table_;
};
