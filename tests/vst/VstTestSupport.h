#pragma once
// Shared by the plug-in host tests: where the test plug-ins are, their probes, a recording message
// sink, and a fixture with the one document, fake dialogs and a few plain contraption types.

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "signal/SGSignalProcessor.h"
#include "tests/vst/plugins/TestPluginProbe.h"
#include "vst/VSTContraptionMaker.h"
#include "vst/VSTMessages.h"
#include "vst/VSTPluginScan.h"
#include "vst/VSTSignalProcessor.h"

namespace pf::test {

// The built test plug-in of that name ("tp_gain").
inline std::string PluginPath(const std::string& name) { return std::string(PF_TEST_PLUGIN_DIR) + "/" + name + ".so"; }

// The probe of a test plug-in the host has loaded (none while it is not loaded).
inline TestPluginProbe* ProbeOf(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    auto probe = reinterpret_cast<TestPluginProbeProc>(dlsym(library, "tp_probe"));
    return probe ? probe() : nullptr;
}

// The entry point calls and dispatcher requests among a probe's calls, in order (set-parameter and
// process calls left out).
inline std::vector<int32_t> Requests(const std::vector<TestPluginCall>& calls)
{
    std::vector<int32_t> requests;
    for (const TestPluginCall& call : calls) {
        if (call.what < kCallSetParameter || call.what == kCallEntry)
            requests.push_back(call.what);
    }
    return requests;
}

// The set-parameter calls among a probe's calls: (index, value).
inline std::vector<std::pair<int32_t, float>> ParameterSends(const std::vector<TestPluginCall>& calls)
{
    std::vector<std::pair<int32_t, float>> sends;
    for (const TestPluginCall& call : calls) {
        if (call.what == kCallSetParameter)
            sends.emplace_back(call.index, call.opt);
    }
    return sends;
}

// A fresh folder under the temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pf-vst-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

class RecordingMessageSink : public VSTMessageSink {
public:
    void Show(const VSTMessage& message) override { messages.push_back(message); }
    std::vector<VSTMessage> messages;
};

// Two outlets of samples that no gain can hide: outlet k, sample i = (i + 1) / 257 + k / 3, changing
// every block.
class RampSource : public SGSignalProcessor {
public:
    RampSource() : SGSignalProcessor(nullptr, 0, 2) {}
    void Process() override
    {
        for (int k = 0; k < 2; ++k) {
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                OutletSignal(k)[i] = static_cast<float>(i + 1 + block_) / 257.0f + static_cast<float>(k) / 3.0f;
        }
        ++block_;
    }

private:
    uint32_t block_ = 0;
};

// Two inlets, no outlets: what makes the graph process what feeds it.
class StereoSink : public SGSignalProcessor {
public:
    StereoSink() : SGSignalProcessor(nullptr, 2, 0) {}
    void Process() override {}
};

// The one document with fake dialogs and ports, a recording message sink, a ramp source type
// ("Ramp"), a sink ("Sink") and a plain effect ("Flanger"). Plug-in makers made by a test are
// forgotten afterwards.
class VstFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMakers({&flanger, &ramp, &stereoSink}), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<fake::AppData>());
        SetVSTMessageSink(&sink);
    }
    void TearDown() override
    {
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        while (factory.ContraptionCount() > 0)
            delete factory.GetContraption(factory.ContraptionCount() - 1);
        for (auto& maker : makers_)
            factory.UnregisterMaker(*maker);
        makers_.clear();
        ForgetVSTPlugins();
        factory.UnregisterMaker(flanger);
        factory.UnregisterMaker(ramp);
        factory.UnregisterMaker(stereoSink);
        SetVSTMessageSink(nullptr);
    }

    // A plug-in type over a built test plug-in, registered after the fixture's types.
    VSTContraptionMaker& Plugin(const std::string& typeName, const std::string& library)
    {
        makers_.push_back(std::make_unique<VSTContraptionMaker>(typeName, PluginPath(library)));
        EXPECT_GE(PFContraptionFactory::Instance().RegisterMaker(*makers_.back()), 0);
        return *makers_.back();
    }
    // Saves the document, which clears its modified mark.
    void Saved()
    {
        dialogs.savePaths.push_back(temp.File("saved.pfz"));
        ASSERT_TRUE(doc->SaveAs());
        ASSERT_FALSE(doc->IsModified());
    }
    static VSTSignalProcessor& Proc(PFContraption* c) { return static_cast<VSTSignalProcessor&>(c->Processor()); }
    // The texts of the messages shown so far.
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const VSTMessage& m : sink.messages)
            texts.push_back(m.text);
        return texts;
    }

    TestMaker<TestProcessor> flanger{"Flanger", "Effects"};
    TestMaker<RampSource> ramp{"Ramp", "Sources"};
    TestMaker<StereoSink> stereoSink{"Sink", "Outputs"};
    fake::DocDialogs dialogs;
    fake::ScopedPorts ports;
    RecordingMessageSink sink;
    TempDir temp;
    PFDocument* doc = nullptr;

private:
    std::vector<std::unique_ptr<VSTContraptionMaker>> makers_;
};

} // namespace pf::test
