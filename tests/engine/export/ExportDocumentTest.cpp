// A saved document exported end to end: tests/data/testgen-export.pfz (two test generators, a
// 1000 Hz sine at half volume on the left and a 250 Hz sine at a quarter on the right, into
// SoundOut; 120 beats a minute) is opened and exported as a pattern of 1/8 bar after 1/4 bar of
// pre-roll. The file must equal tests/data/testgen-export.expected.wav byte for byte.
//
// PF_WRITE_EXPECTED=1 rewrites both data files from the patch built below (check what changed
// before committing them).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../iocontraptions/IOTestSupport.h"
#include "engine/PFIOContraptionMakers.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFWaveExport.h"
#include "modules/sources/PFTestSignalGenerator.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

fs::path DataFolder()
{
    const char* dir = std::getenv("PF_TEST_DATA");
    return dir ? fs::path(dir) : fs::path("tests/data");
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class NoProgress final : public ExportProgress {
public:
    void Start(const std::string&, const std::string&, const std::string&) override {}
    void SetLabels(const std::string&, const std::string&) override {}
    void SetProgress(double) override {}
    void ProcessMessages() override {}
    bool Cancelled() override { return false; }
    void End() override {}
};

// The application's sections would make the document depend on the application; a data document
// has none.
class NoAppData final : public PFDocAppData {
public:
    void Reset() override {}
    bool ReadSection(const std::string&, TextReader&) override { return false; }
    void WriteSections(TextWriter&) override {}
};

class ExportDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMaker(TestGenMaker()), 0);
        ASSERT_EQ(RegisterIOContraptionMakers(), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<NoAppData>());
    }
    void TearDown() override
    {
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        while (factory.MakerCount() > 0)
            factory.UnregisterMaker(*factory.GetMaker(factory.MakerCount() - 1));
        PFIOContraptionPool::DestroyInstance();
    }

    void BuildAndSave(const fs::path& path)
    {
        doc->Clear();
        PFContraption* left = doc->CreateContraptionByType("TestGen");
        PFContraption* right = doc->CreateContraptionByType("TestGen");
        PFContraption* out = doc->CreateContraptionByType("SoundOut");
        auto set = [](PFContraption* c, double amplitude, double hz) {
            auto& gen = static_cast<PFTestSignalGenerator&>(c->Processor());
            gen.amplitude.SetValue(amplitude);
            gen.frequency.SetValue(hz);
        };
        set(left, 0.5, 1000.0);
        set(right, 0.25, 250.0);
        left->SetPatcherPosition(20, 20);
        right->SetPatcherPosition(20, 80);
        out->SetPatcherPosition(160, 50);
        doc->Connect(*left, 0, *out, 0);
        doc->Connect(*right, 0, *out, 1);
        dialogs.savePaths.push_back(path.string());
        ASSERT_TRUE(doc->SaveAs());
    }

    fake::DocDialogs dialogs;
    fake::ScopedPorts ports;
    PFDocument* doc = nullptr;
    iotest::ScratchDir dir;
};

TEST_F(ExportDocumentTest, TestGenDocumentExportsByteForByte)
{
    const fs::path document = DataFolder() / "testgen-export.pfz";
    const fs::path expected = DataFolder() / "testgen-export.expected.wav";
    const bool rewrite = std::getenv("PF_WRITE_EXPECTED") != nullptr;
    if (rewrite)
        BuildAndSave(document);

    ASSERT_TRUE(doc->Open(document.string()));
    ASSERT_EQ(doc->ContraptionCount(), 3);
    ExportRequest request;
    request.path = rewrite ? expected.string() : dir.File("out.wav");
    request.kind = ExportKind::Pattern;
    request.preRoll = 0.25;
    request.record = 0.125;
    NoProgress progress;
    const ExportResult result = ExportAsWave(*doc, PFIOContraptionPool::Instance(), request, progress);
    ASSERT_EQ(result.status, ExportStatus::Done) << result.detail;
    EXPECT_EQ(result.framesWritten, 11025u);

    const std::string written = ReadAll(request.path);
    ASSERT_EQ(written.size(), 44u + 11025u * 4u);
    EXPECT_TRUE(written == ReadAll(expected)) << "the export differs from " << expected;
    // What the expected file holds, roughly: the two tones at their levels.
    const iotest::WaveContents wave = iotest::ReadWave(request.path);
    int16_t peakLeft = 0;
    int16_t peakRight = 0;
    for (std::size_t i = 0; i + 1 < wave.samples.size(); i += 2) {
        peakLeft = std::max<int16_t>(peakLeft, static_cast<int16_t>(std::abs(wave.samples[i])));
        peakRight = std::max<int16_t>(peakRight, static_cast<int16_t>(std::abs(wave.samples[i + 1])));
    }
    EXPECT_NEAR(peakLeft, 16383, 40);
    EXPECT_NEAR(peakRight, 8191, 40);
}

} // namespace
} // namespace pf
