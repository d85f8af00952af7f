#pragma once
// The fixture of the effects' document tests: the effect types (or a test's own list) registered,
// one document, a scratch folder, and helpers to save, open, find contraptions and read and write
// files and property records; a listener that keeps what it hears.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "modules/effects/EffectMakers.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGTextStream.h"

namespace pf::test {

// A pipe without outlets that keeps what reaches it: the graph processes what leads to such a
// pipe (an output).
class Listener final : public SGSignalProcessor {
public:
    Listener() : SGSignalProcessor(nullptr, 1, 0) {}
    SGPropertyTable& GetPropertyTable() override
    {
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {});
    }
    void Process() override
    {
        const SGSignal& in = InletSignal(0);
        heard.insert(heard.end(), in.Samples(), in.Samples() + SGBlockLength);
    }
    std::vector<float> heard;

private:
    SGStaticPropertyTable table_;
};

class EffectDocumentFixture : public ::testing::Test {
protected:
    // The types the document knows.
    virtual std::vector<PFContraptionMaker*> Makers() { return pf::EffectMakers(); }

    void SetUp() override
    {
        for (PFContraptionMaker* maker : Makers())
            ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(*maker), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        // One folder per process and test: ctest runs tests of the same name side by side, and each
        // removes its folder when it ends.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() / ("pf-effects-" + std::to_string(::getpid()) + "-" +
                                                           test->test_suite_name() + "-" + test->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        PFDocument::DestroyInstance();
        for (PFContraptionMaker* maker : Makers())
            PFContraptionFactory::Instance().UnregisterMaker(*maker);
        std::filesystem::remove_all(folder);
    }

    std::string Save(const std::string& name)
    {
        const std::string path = (folder / name).string();
        dialogs.savePaths.push_back(path);
        EXPECT_TRUE(doc->SaveAs());
        return path;
    }
    void Open(const std::string& path)
    {
        if (doc->IsModified())
            dialogs.saveChanges.push_back(pf::fake::DocDialogs::Answer::No);
        ASSERT_TRUE(doc->Open(path));
    }
    static std::string Record(PFContraption& c)
    {
        pf::TextWriter out;
        c.Processor().WriteProperties(out);
        return out.Take();
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteFile(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    PFContraption* Find(const std::string& name)
    {
        for (int i = 0; i < doc->ContraptionCount(); ++i) {
            if (doc->GetContraption(i)->Name() == name)
                return doc->GetContraption(i);
        }
        return nullptr;
    }

    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    PFDocument* doc = nullptr;
    std::filesystem::path folder;
};

} // namespace pf::test
