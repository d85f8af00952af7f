// The document file's layout: header, sections and records, written and read back.
#include "patch/PFDocumentFile.h"

#include "FakeDocument.h"
#include "signal/SGProperty.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using pf::test::FakeDocument;

// Builds documents in memory, writes them with WriteDocumentText and reads them back through
// ReadText, to pin down the file's layout and what the reader makes of odd input. FakeDocument
// stands on both sides: as source it hands out its fields, as target it records the calls made on
// it, so tests can compare text, stored records, the log or the call counts. ReadText goes on to
// the sections only when the header comes back as Current, so for a refused header the document
// stays as the test made it.
const std::string kForm = "{ 0 0 F Z Z -1 -1 Z Z Z Z  }";

// Gives twenty empty records in one pair of braces, "{ {  }, {  }, ... }"; the comma goes before
// each record but the first.
std::string Presets()
{
    std::string text = "{ ";
    for (int i = 0; i < 20; ++i) {
        text += i ? ", {  }" : "{  }";
    }
    return text + " }";
}

// Each record body ends in a tab because FakeDocument marks a record without one as failed.
// TestGen has no controller text, so only Gain gets a line under "controllers:".
FakeDocument SampleDocument()
{
    FakeDocument doc;
    // One digit more than the file keeps: it is written as 133.333, so a document read back holds
    // 133.333 and not this value.
    doc.tempo = 133.3333;
    doc.appSections = {"splitter:\r\n\t250\r\n", "visual1:\r\n\t250\r\n\t1\r\n\t1\r\n"};
    doc.contraptions.push_back({"TestGen", "TestGen_1", "{ 440, 0.5 }\t" + Presets() + "{ }" + kForm + "\t", "", {}});
    doc.contraptions.push_back({"Gain", "Gain_1", "{ 1 }\t" + Presets() + "{ }" + kForm + "\t",
                                ". . 0 1 0 { {0,0}, {16384,1} } 2 0 100 0 176 0 7 {  }  ", {}});
    // A repeated connection stays repeated.
    doc.contraptions[1].inputs = {{"TestGen_1", 0, 0}, {"TestGen_1", 0, 0}};
    return doc;
}

TEST(DocumentFileWrite, LaysOutTheWholeDocument)
{
    pf::TextWriter out;
    pf::WriteDocumentText(out, SampleDocument());
    // Connections are stored with the contraption they lead into, but the line names the source
    // and outlet first: the input {"TestGen_1", 0, 0} of Gain_1 becomes "TestGen_1 0 Gain_1 0",
    // with tabs between.
    const std::string expected = ".pfz 0.6\r\n"
                                 "tempo:\r\n\t133.333\r\n"
                                 "splitter:\r\n\t250\r\n"
                                 "visual1:\r\n\t250\r\n\t1\r\n\t1\r\n"
                                 "contraptions:\r\n"
                                 "\tTestGen\tTestGen_1\t{ 440, 0.5 }\t" + Presets() + "{ }" + kForm + "\t\r\n"
                                 "\tGain\tGain_1\t{ 1 }\t" + Presets() + "{ }" + kForm + "\t\r\n"
                                 "connections:\r\n"
                                 "\tTestGen_1\t0\tGain_1\t0\r\n"
                                 "\tTestGen_1\t0\tGain_1\t0\r\n"
                                 "controllers:\r\n"
                                 "\tGain_1\t. . 0 1 0 { {0,0}, {16384,1} } 2 0 100 0 176 0 7 {  }  \r\n"
                                 "end\r\n";
    EXPECT_EQ(out.Text(), expected);
}

TEST(DocumentFileWrite, EmptyDocumentKeepsEverySection)
{
    FakeDocument doc;
    pf::TextWriter out;
    pf::WriteDocumentText(out, doc);
    // The headings of the three record sections are written even with nothing under them, and 120
    // is the tempo a new FakeDocument starts with.
    EXPECT_EQ(out.Text(), ".pfz 0.6\r\ntempo:\r\n\t120\r\ncontraptions:\r\nconnections:\r\ncontrollers:\r\nend\r\n");
}

// Reads text as a whole document: header, then sections.
struct ReadOutcome {
    pf::HeaderReport header;
    pf::SectionsReport sections;
};
// The header step may add names of temporary files to temps; they belong to the caller, who
// removes them once the sections have been read.
ReadOutcome ReadText(const std::string& text, FakeDocument& doc)
{
    ReadOutcome outcome;
    pf::TextReader in(text);
    std::vector<std::string> temps;
    outcome.header = pf::ReadDocumentHeader(in, temps);
    if (outcome.header.header == pf::DocumentHeader::Current) {
        outcome.sections = pf::ReadDocumentSections(in, doc);
    }
    for (const std::string& t : temps) {
        std::remove(t.c_str());
    }
    return outcome;
}

// Compares the two written texts and not the two documents, since the tempo loses a digit in the
// first writing; from then on nothing may change.
TEST(DocumentFileRead, WrittenDocumentReadsBackByteForByte)
{
    pf::TextWriter first;
    pf::WriteDocumentText(first, SampleDocument());
    FakeDocument doc;
    ReadOutcome outcome = ReadText(first.Text(), doc);
    EXPECT_TRUE(outcome.sections.complete);
    EXPECT_DOUBLE_EQ(doc.tempo, 133.333);
    pf::TextWriter second;
    pf::WriteDocumentText(second, doc);
    EXPECT_EQ(second.Text(), first.Text());
}

TEST(DocumentFileRead, LineFeedsAloneAreAccepted)
{
    pf::TextWriter first;
    pf::WriteDocumentText(first, SampleDocument());
    // Every carriage return can go without losing content, because the sample has them only in its
    // line ends; writing puts them back.
    std::string lf;
    for (char c : first.Text()) {
        if (c != '\r') {
            lf.push_back(c);
        }
    }
    FakeDocument doc;
    EXPECT_TRUE(ReadText(lf, doc).sections.complete);
    pf::TextWriter second;
    pf::WriteDocumentText(second, doc);
    EXPECT_EQ(second.Text(), first.Text());
}

// The name becomes the last part of the test's name, so it must be unique in the list and hold
// only letters, digits and underscores.
struct HeaderCase {
    const char* name;
    std::string text;
    pf::DocumentHeader header;
};

class DocumentHeaderRead : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DocumentHeaderRead, IsAcceptedOrRefusedBeforeAnythingIsCleared)
{
    FakeDocument doc;
    ReadOutcome outcome = ReadText(GetParam().text, doc);
    EXPECT_EQ(outcome.header.header, GetParam().header);
    // Only the reading of sections is given the document, so one clear shows that it ran and none
    // shows that a refused file leaves the open document untouched.
    EXPECT_EQ(doc.clears, GetParam().header == pf::DocumentHeader::Current ? 1 : 0);
}

// An older version line is passed over in search of a current one: 0.3 then 0.6 is accepted, while
// 0.4 then 0.3 runs out of lines and is no document. 0.5 counts as current because it is converted
// on the way. A version above 0.6 is told apart from text that is no document at all, and "nan"
// must end up with the latter although it can parse as a number.
INSTANTIATE_TEST_SUITE_P(
    Headers, DocumentHeaderRead,
    ::testing::Values(HeaderCase{"Current", ".pfz 0.6\r\nend\r\n", pf::DocumentHeader::Current},
                      HeaderCase{"CurrentWithTrailingText", ".pfz 0.6 extra words\nend\n",
                                 pf::DocumentHeader::Current},
                      HeaderCase{"OlderLinesBeforeCurrent", ".pfz 0.3\r\n.pfz 0.6\r\nend\r\n",
                                 pf::DocumentHeader::Current},
                      HeaderCase{"Newer", ".pfz 0.7\r\nend\r\n", pf::DocumentHeader::NewerVersion},
                      HeaderCase{"MuchNewer", ".pfz 12\r\n", pf::DocumentHeader::NewerVersion},
                      HeaderCase{"Empty", "", pf::DocumentHeader::NotADocument},
                      HeaderCase{"OtherWord", "RIFF 0.6\r\n", pf::DocumentHeader::NotADocument},
                      HeaderCase{"NoBlank", ".pfz\r\n0.6\r\n", pf::DocumentHeader::NotADocument},
                      HeaderCase{"NoVersion", ".pfz \r\nend\r\n", pf::DocumentHeader::NotADocument},
                      HeaderCase{"BadVersion", ".pfz abc\r\n", pf::DocumentHeader::NotADocument},
                      HeaderCase{"NanVersion", ".pfz nan\r\n", pf::DocumentHeader::NotADocument},
                      HeaderCase{"OnlyOlderLines", ".pfz 0.4\r\n.pfz 0.3\r\n", pf::DocumentHeader::NotADocument},
                      HeaderCase{"HugeFirstLine", std::string(1 << 20, 'x'), pf::DocumentHeader::NotADocument},
                      HeaderCase{"OldDocument", ".pfz 0.5\r\nend\r\n", pf::DocumentHeader::Current}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentFileRead, OldDocumentIsConvertedAndRead)
{
    std::string old = ".pfz 0.5\r\ntempo:\r\n\t90\r\ncontraptions:\r\n"
                      "\tSDelay\tSDelay_1\t{ 1, 2, 0.5, 0.25, 3 }\t" + Presets() + "{ }" + kForm + "\t\r\nend\r\n";
    FakeDocument doc;
    ReadOutcome outcome = ReadText(old, doc);
    EXPECT_TRUE(outcome.header.converted);
    EXPECT_TRUE(outcome.header.conversionComplete);
    EXPECT_TRUE(outcome.sections.complete);
    EXPECT_EQ(doc.tempo, 90);
    ASSERT_EQ(doc.contraptions.size(), 1u);
    // The fifth value moves to the front: 1, 2, 0.5, 0.25, 3 becomes 3, 1, 2, 0.5, 0.25. The empty
    // presets stay empty.
    EXPECT_EQ(doc.contraptions[0].body, "{ 3, 1, 2, 0.5, 0.25 }\t" + Presets() + "{ }" + kForm + "\t");
}

TEST(DocumentFileRead, SectionsAreReadInTheirOrderAndUnknownOnesSkipped)
{
    // Inside "future:" the words "contraptions:" and "end" are indented, so they are content of
    // the skipped section and neither start a section nor end the document.
    std::string text = ".pfz 0.6\r\n"
                       "connections:\r\n\tA_1\t0\tB_1\t0\r\n"
                       "future:\r\n\tcontraptions:\r\n\tend\r\n\t\tx\r\n"
                       "contraptions:\r\n\tA\tA_1\t{  }\t\r\n"
                       "visual2:\r\n\t120\r\n\t0\r\n"
                       "tempo:\r\n\t98.5\r\n"
                       "end\r\n";
    FakeDocument doc;
    ReadOutcome outcome = ReadText(text, doc);
    EXPECT_TRUE(outcome.sections.complete);
    // The connection is logged before A_1 exists, which shows that sections are handled as they
    // come and not sorted first. "future:" leaves no entry, since FakeDocument declines it without
    // logging.
    std::vector<std::string> expected = {"clear", "connect A_1 0 B_1 0", "contraption A_1", "app visual2:", "tempo"};
    EXPECT_EQ(doc.log, expected);
    EXPECT_EQ(doc.tempo, 98.5);
}

TEST(DocumentFileRead, MissingTempoLeavesTheTempoOfTheClear)
{
    FakeDocument doc;
    // A value unlike the default, so that the 120 checked below can only come from Clear and not
    // from a tempo that was left alone.
    doc.tempo = 77;
    ReadOutcome outcome = ReadText(".pfz 0.6\r\ncontraptions:\r\nend\r\n", doc);
    EXPECT_TRUE(outcome.sections.complete);
    EXPECT_EQ(doc.tempoSets, 0);
    EXPECT_EQ(doc.tempo, 120);
}

TEST(DocumentFileRead, UnknownTypesAreListedOncePerLineAndTheRestLoads)
{
    std::string text = ".pfz 0.6\r\ncontraptions:\r\n"
                       "\tUnknownVerb\tUnknownVerb_1\t{ 1 }\t\r\n"
                       "\tA\tA_1\t{  }\t\r\n"
                       "\tUnknownVerb\tUnknownVerb_2\t{ 1 }\t\r\n"
                       "\tUnknownSynth\tX\t{  }\t\r\n"
                       "end\r\n";
    FakeDocument doc;
    ReadOutcome outcome = ReadText(text, doc);
    EXPECT_TRUE(outcome.sections.complete);
    // FakeDocument reports a type that begins with "Unknown" without failing the line, so the read
    // still counts as complete, and the repeated type is listed twice.
    std::vector<std::string> expected = {"UnknownVerb", "UnknownVerb", "UnknownSynth"};
    EXPECT_EQ(outcome.sections.unknownTypes, expected);
    ASSERT_EQ(doc.contraptions.size(), 1u);
}

TEST(DocumentFileRead, MalformedLinesCostOnlyThemselves)
{
    std::string text = ".pfz 0.6\r\ntempo:\r\n\tfast\r\ncontraptions:\r\n"
                       "\tA\tA_1\t{  }\t\r\n"
                       "\tA\tA_2\t{  }\r\n"          // no closing tab: malformed
                       "\tA\tA_3\t{  }\t\r\n"
                       "connections:\r\n\tA_1\tzero\tA_3\t0\r\n\tA_1\t0\tA_3\t0\r\n\t\r\n"
                       "end\r\n";
    FakeDocument doc;
    ReadOutcome outcome = ReadText(text, doc);
    EXPECT_FALSE(outcome.sections.complete);
    EXPECT_EQ(doc.tempoSets, 0);
    // A_2 is counted too: FakeDocument marks its line as failed but stores it all the same. That
    // puts A_3 at index 2, where the one well-formed connection must arrive.
    ASSERT_EQ(doc.contraptions.size(), 3u);
    ASSERT_EQ(doc.contraptions[2].inputs.size(), 1u);
}

// A quoted text may hold line breaks (a file name may): its record goes on over them, and the
// next line of the section is the next record.
TEST(DocumentFileRead, QuotedTextsGoOnAcrossLineBreaks)
{
    struct Case {
        const char* what;
        std::string text;  // the quoted text as it stands in the file
    };
    // The third text holds what looks like a whole record of A_9, which must not become a
    // contraption. The last one has a first text of exactly the longest length, after which the
    // second must still be seen as quoted.
    const Case cases[] = {
        {"LF", "\"/music/take\n2.wav\""},
        {"CR LF", "\"a\r\nb\""},
        {"a break right after the opening quote", "\"\r\n\tA\tA_9\t{  }\t\""},
        {"an escaped quote before the break", "\"say \\\"hi\\\"\nthere\""},
        {"two texts", "\"x\ny\", \"z\rw\""},
        {"after the longest text a property takes",
         "\"" + std::string(SGCStringProperty::kLongestReadLength, 'p') + "\", \"x\ny\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = "{ 1, " + c.text + " }\t" + Presets() + "{ }" + kForm + "\t";
        const std::string text = ".pfz 0.6\r\ncontraptions:\r\n\tA\tA_1\t" + body + "\r\n\tA\tA_2\t{  }\t\r\n"
                                 "connections:\r\n\tA_1\t0\tA_2\t0\r\nend\r\n";
        FakeDocument doc;
        ReadOutcome outcome = ReadText(text, doc);
        EXPECT_TRUE(outcome.sections.complete);
        ASSERT_EQ(doc.contraptions.size(), 2u);
        EXPECT_EQ(doc.contraptions[0].body, body);
        // Finding A_2 here, and its connection below, shows that the reader left the quoted text
        // at the right place; a record that ran on too far would have swallowed them.
        EXPECT_EQ(doc.contraptions[1].name, "A_2");
        EXPECT_EQ(doc.contraptions[1].inputs.size(), 1u);
        pf::TextWriter written;
        pf::WriteDocumentText(written, doc);
        FakeDocument again;
        EXPECT_TRUE(ReadText(written.Text(), again).sections.complete);
        ASSERT_EQ(again.contraptions.size(), 2u);
        // The breaks are written as they stand, so a lone line feed inside quotes is not turned
        // into a carriage return and line feed.
        EXPECT_EQ(again.contraptions[0].body, body);
    }
}

// A quote that opens no text a record could hold does not carry its line over into the next.
TEST(DocumentFileRead, StrayQuotesDoNotJoinLines)
{
    struct Case {
        const char* what;
        std::string first;   // the record of A_1
        std::string second;  // the record of A_2, on the next line
    };
    // In the last two cases the next line holds quotes that could close the stray one and join
    // both records. The length limit prevents it in the second, which needs 3000 to stay above
    // kLongestReadLength; in the third the quote stands inside the item 2"5 and opens nothing.
    const Case cases[] = {
        {"never closed", "{ \"never closed }\t", "{  }\t"},
        {"open past the longest text", "{ \"" + std::string(3000, 'x') + " }\t", "{ \"a\" }\t"},
        {"not where an item begins", "{ 1, 2\"5 }\t", "{ \"a\" }\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = ".pfz 0.6\r\ncontraptions:\r\n\tA\tA_1\t" + c.first + "\r\n\tA\tA_2\t" + c.second +
                                 "\r\nend\r\n";
        FakeDocument doc;
        ReadText(text, doc);
        ASSERT_EQ(doc.contraptions.size(), 2u);
        EXPECT_EQ(doc.contraptions[0].body, c.first);
        EXPECT_EQ(doc.contraptions[1].body, c.second);
    }
}

TEST(DocumentFileRead, EveryCutOfADocumentStopsCleanlyKeepingWhatWasRead)
{
    pf::TextWriter whole;
    pf::WriteDocumentText(whole, SampleDocument());
    const std::string text = whole.Text();
    // The last "end" is the closing line. Three more characters make it whole, so the cuts that
    // lose only some of the line break after it still count as complete.
    const std::size_t endAt = text.rfind("end");
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        FakeDocument doc;
        ReadOutcome outcome = ReadText(text.substr(0, cut), doc);
        // Cuts that fall within the header may leave no valid version to read, and then there are
        // no sections to check.
        if (outcome.header.header != pf::DocumentHeader::Current) {
            continue;
        }
        EXPECT_EQ(outcome.sections.complete, cut >= endAt + 3) << "cut at " << cut;
        EXPECT_EQ(doc.clears, 1);
    }
}

TEST(DocumentFileRead, EnormousLinesAreReadWhole)
{
    std::string body(3 << 20, '1');
    std::string text = ".pfz 0.6\r\ncontraptions:\r\n\tBig\tBig_1\t{ " + body + " }\t\r\n\tA\tA_1\t{  }\t\r\n"
                       "junk:\r\n\t" + std::string(1 << 20, 'j') + "\r\nend\r\n";
    FakeDocument doc;
    ReadOutcome outcome = ReadText(text, doc);
    EXPECT_TRUE(outcome.sections.complete);
    ASSERT_EQ(doc.contraptions.size(), 2u);
    // The 5 are the characters around the digits: "{ " before them and " }" with the closing tab
    // after them. A line split at some buffer size would give a shorter body or more contraptions.
    EXPECT_EQ(doc.contraptions[0].body.size(), body.size() + 5);
}

} // namespace
