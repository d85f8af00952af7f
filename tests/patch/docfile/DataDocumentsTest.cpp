// The hand-made documents of tests/data: each reads and writes back to exactly its expected text
// (the document itself, or <name>.expected.pfz where reading drops or adds something).
#include "patch/DocumentUpgrade.h"
#include "patch/PFDocumentFile.h"

#include "FakeDocument.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using pf::test::DataFolder;
using pf::test::ReadAll;

// The documents to read: every .pfz that is not itself an expected result.
std::vector<std::string> Documents()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(DataFolder())) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".pfz" && name.find(".expected.") == std::string::npos &&
            name.find(".converted.") == std::string::npos) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What reading and writing back must give: the document itself, or its expected text. The layout
// alone keeps records as they stand, so for an old document that is the converted text.
fs::path ExpectedFor(const std::string& name)
{
    std::string stem = fs::path(name).stem().string();
    for (const char* suffix : {".converted.pfz", ".expected.pfz"}) {
        fs::path candidate = DataFolder() / (stem + suffix);
        if (fs::exists(candidate)) {
            return candidate;
        }
    }
    return DataFolder() / name;
}

TEST(DataDocuments, TheSetIsThere)
{
    std::vector<std::string> names = Documents();
    for (const char* needed : {"every-section.pfz", "old-0.5.pfz", "unknown-types.pfz", "unknown-sections.pfz",
                               "repeated-connections.pfz", "missing-tempo.pfz"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
    }
}

TEST(DataDocuments, EachReadsAndWritesBackToItsExpectedText)
{
    for (const std::string& name : Documents()) {
        SCOPED_TRACE(name);
        std::optional<pf::TextReader> in = pf::TextReader::FromFile(DataFolder() / name);
        ASSERT_TRUE(in);
        std::vector<std::string> temps;
        pf::HeaderReport header = pf::ReadDocumentHeader(*in, temps);
        ASSERT_EQ(header.header, pf::DocumentHeader::Current);
        pf::test::FakeDocument doc;
        pf::SectionsReport sections = pf::ReadDocumentSections(*in, doc);
        EXPECT_TRUE(sections.complete);
        for (const std::string& t : temps) {
            std::remove(t.c_str());
        }
        pf::TextWriter out;
        pf::WriteDocumentText(out, doc);
        EXPECT_EQ(out.Text(), ReadAll(ExpectedFor(name)));

        // And what was written reads and writes back to itself.
        pf::TextReader again(out.Text());
        ASSERT_EQ(pf::ReadDocumentHeader(again, temps).header, pf::DocumentHeader::Current);
        pf::test::FakeDocument second;
        EXPECT_TRUE(pf::ReadDocumentSections(again, second).complete);
        pf::TextWriter rewritten;
        pf::WriteDocumentText(rewritten, second);
        EXPECT_EQ(rewritten.Text(), out.Text());
    }
}

TEST(DataDocuments, UnknownTypesAreReportedPerLine)
{
    std::optional<pf::TextReader> in = pf::TextReader::FromFile(DataFolder() / "unknown-types.pfz");
    ASSERT_TRUE(in);
    std::vector<std::string> temps;
    ASSERT_EQ(pf::ReadDocumentHeader(*in, temps).header, pf::DocumentHeader::Current);
    pf::test::FakeDocument doc;
    pf::SectionsReport sections = pf::ReadDocumentSections(*in, doc);
    std::vector<std::string> expected = {"UnknownReverb", "UnknownReverb"};
    EXPECT_EQ(sections.unknownTypes, expected);
}

TEST(DataDocuments, OldDocumentConvertsToItsExpectedText)
{
    std::optional<pf::TextReader> in = pf::TextReader::FromFile(DataFolder() / "old-0.5.pfz");
    ASSERT_TRUE(in);
    std::string header;
    ASSERT_TRUE(in->ReadLine(header));
    EXPECT_EQ(header, ".pfz 0.5");
    pf::TextWriter out;
    EXPECT_EQ(pf::ConvertDocument(*in, out), pf::UpgradeResult::Converted);
    EXPECT_EQ(out.Text(), ReadAll(DataFolder() / "old-0.5.converted.pfz"));
}

} // namespace
