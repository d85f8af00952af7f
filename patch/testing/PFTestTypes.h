#pragma once
// Contraption types for tests: a processor with one property of each kind, a pass-through with one
// gain, and makers for them. Header-only; register the makers yourself (PFContraptionFactory::
// RegisterMakers) and unregister them when done.

#include <memory>
#include <string>
#include <vector>

#include "patch/PFContraptionMaker.h"
#include "signal/SGDynamicPropertyTable.h"
#include "signal/SGSignalProcessor.h"

namespace pf::test {

// Two inlets (the first is heard), one outlet: out = in x gain; a property of every kind.
class TestProcessor : public SGSignalProcessor {
public:
    TestProcessor() : SGSignalProcessor(nullptr, 2, 1) {}

    SGPropertyTable& GetPropertyTable() override
    {
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {
            {on, "On", SGAbstractUnits::Instance(), 0.0, 1.0, true},
            {voices, "Voices", SGAbstractUnits::Instance(), 1.0, 16.0, true},
            {gain, "Gain", SGGainUnits::Instance(), 0.0, 2.0, true},
            {band, "Band", SGFrequencyUnits::Instance(), 20.0, 20000.0, true},
            {file, "File", SGAbstractUnits::Instance(), 0.0, 0.0, true},
            {steps, "Steps", SGAbstractUnits::Instance(), -128.0, 127.0, true},
        });
    }
    void Reset() override { ++resets; }
    void Process() override
    {
        if (gain.TestAndClearChanged())
            currentGain = static_cast<float>(gain.Get());
        on.TestAndClearChanged();
        voices.TestAndClearChanged();
        band.TestAndClearChanged();
        file.TestAndClearChanged();
        steps.TestAndClearChanged();
        const SGSignal& in = InletSignal(0);
        SGSignal& out = OutletSignal(0);
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            out[i] = in[i] * currentGain;
        ++blocks;
    }
    void PropertiesChanged() override { ++propertyChanges; }

    SGBoolProperty on{true};
    SGIntProperty voices{4};
    SGDoubleProperty gain{1.0};
    SGRangeProperty band{100.0f, 2000.0f};
    SGCStringProperty file{""};
    SG8CharsProperty steps{};
    float currentGain = 1.0f;
    int resets = 0;
    int propertyChanges = 0;
    int blocks = 0;

private:
    SGStaticPropertyTable table_;
};

// No inlets, one outlet of constant 1.
class TestSource : public SGSignalProcessor {
public:
    TestSource() : SGSignalProcessor(nullptr, 0, 1) {}
    void Process() override
    {
        SGSignal& out = OutletSignal(0);
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            out[i] = 1.0f;
    }
};

// One inlet, no outlets: keeps the last block it heard.
class TestSink : public SGSignalProcessor {
public:
    TestSink() : SGSignalProcessor(nullptr, 1, 0) {}
    void Process() override { last = InletSignal(0)[0]; }
    float last = 0.0f;
};

template <class P>
class TestMaker : public PFFormlessContraptionMakerTemplate<P> {
public:
    using PFFormlessContraptionMakerTemplate<P>::PFFormlessContraptionMakerTemplate;
};

// A type with an editor window: CreateForm hands out a dummy pointer (nothing is drawn).
template <class P>
class TestFormMaker : public PFContraptionMaker {
public:
    using PFContraptionMaker::PFContraptionMaker;
    PFContraption* CreateContraption(std::string_view requestedName) override
    {
        return CreateOwningContraption<P>(requestedName);
    }
    TContraptionForm* CreateForm(PFContraption& contraption) override
    {
        return reinterpret_cast<TContraptionForm*>(&contraption);
    }
    bool HasForm() const override { return true; }
};

// A pooled type: one processor, lent to at most one contraption at a time; unique names.
template <class P>
class TestPooledMaker : public PFContraptionMaker {
public:
    explicit TestPooledMaker(std::string typeName) : PFContraptionMaker(std::move(typeName), "I/O", 0, true) {}
    bool CanCreate() const override { return !lent_; }
    PFContraption* CreateContraption(std::string_view requestedName) override
    {
        if (lent_)
            return nullptr;
        lent_ = true;
        return new Pooled(*this, requestedName);
    }
    P& PooledProcessor() { return processor_; }

private:
    class Pooled : public PFContraption {
    public:
        Pooled(TestPooledMaker& maker, std::string_view name)
            : PFContraption(maker, name, &maker.processor_, false), maker_(maker)
        {
        }
        ~Pooled() override
        {
            maker_.processor_.SetContext(nullptr);
            maker_.lent_ = false;
        }

    private:
        TestPooledMaker& maker_;
    };

    P processor_;
    bool lent_ = false;
};

// A processor whose parameters are known only at run time, as a hosted plug-in's: one double
// property per parameter name, in a dynamic table described by its maker.
class TestPluginProcessor : public SGSignalProcessor {
public:
    explicit TestPluginProcessor(const SGDynamicPropertyTable::ClassInfo& info)
        : SGSignalProcessor(nullptr, 1, 1), table_(info)
    {
        for (int i = 0; i < info.Count(); ++i) {
            params_.push_back(std::make_unique<SGDoubleProperty>(0.0));
            table_.AddProperty(*params_.back());
        }
    }
    SGPropertyTable& GetPropertyTable() override { return table_; }
    void Process() override
    {
        for (auto& param : params_)
            param->TestAndClearChanged();
    }
    SGDoubleProperty& Param(int index) { return *params_[static_cast<std::size_t>(index)]; }

private:
    SGDynamicPropertyTable table_;
    std::vector<std::unique_ptr<SGDoubleProperty>> params_;
};

// Fills its class description from the parameter names on its first contraption.
class TestPluginMaker : public PFContraptionMaker {
public:
    TestPluginMaker(std::string typeName, std::vector<std::string> parameterNames)
        : PFContraptionMaker(std::move(typeName), "VST Plugins", 1025, false), names_(std::move(parameterNames))
    {
    }
    PFContraption* CreateContraption(std::string_view requestedName) override
    {
        if (!CanNameAnother())
            return nullptr;
        if (!info_.IsInitialised())
            info_.Fill(names_);
        auto processor = std::make_unique<TestPluginProcessor>(info_);
        auto* contraption = new PFContraption(*this, requestedName, processor.get(), true);
        processor.release();
        return contraption;
    }

private:
    std::vector<std::string> names_;
    SGDynamicPropertyTable::ClassInfo info_;
};

} // namespace pf::test
