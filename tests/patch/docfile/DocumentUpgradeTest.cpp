// Conversion of 0.5 documents into the current layout.
#include "patch/DocumentUpgrade.h"

#include "platform/SafeFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Checks the conversion of 0.5 text on three levels: single records, whole documents in memory,
// and a stream that is moved onto a converted file. Convert and the record tests put a TextReader
// on the old text and collect the result in a TextWriter, then compare it character for character.
// The document text starts after its ".pfz 0.5" line, which the caller must already have read,
// while the new header is written by the conversion itself. This helper repeats one record twenty
// times to form a preset list.
std::string Presets(const std::string& record)
{
    std::string text = "{ ";
    for (int i = 0; i < 20; ++i) {
        text += (i ? ", " : "") + record;
    }
    return text + " }";
}

const std::string kFormState = "{ 40 60 F Z Z -1 -1 Z Z Z Z  }";

// The text must come without its header line. Whatever was written before a conversion stopped is
// returned too, so a caller that cares has to ask for the result.
std::string Convert(const std::string& text, pf::UpgradeResult* result = nullptr)
{
    pf::TextReader in(text);
    pf::TextWriter out;
    pf::UpgradeResult r = pf::ConvertDocument(in, out);
    if (result) {
        *result = r;
    }
    return out.Take();
}

// The flag picks the converter: true for the SDelay order of values, false for the range form used
// by Phaser and Flanger.
struct RecordCase {
    const char* input;
    bool sdelay;
    const char* output;  // nullptr: the record is refused
};

class ConvertRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ConvertRecord, ConvertsOrRefuses)
{
    const RecordCase& c = GetParam();
    pf::TextReader in{std::string(c.input)};
    pf::TextWriter out;
    if (c.sdelay) {
        ConvertSDelayRecord(in, out);
    } else {
        ConvertRangeRecord(in, out);
    }
    if (c.output) {
        EXPECT_TRUE(in.Good());
        EXPECT_EQ(out.Text(), c.output);
    } else {
        EXPECT_TRUE(in.Failed());
        // A record can turn out bad at its very end, as with a sixth value or a missing brace, so
        // nothing may be written until it has been checked.
        EXPECT_EQ(out.Text(), "") << "a refused record writes nothing";
    }
}

// SDelay records need exactly five values or none, and the last moves to the front; 1234.567 comes
// out as 1234.57, with six significant digits. A fifth value of 99999999999 does not fit a 32-bit
// integer and is refused. Range records lose the comma between the first two values, and what
// follows the second comma is copied as it stands after an added blank, hence the two blanks in "{
// 100 2000,  0.5". 1e39 is beyond a float, and a line break before the closing brace refuses the
// record.
INSTANTIATE_TEST_SUITE_P(
    Records, ConvertRecord,
    ::testing::Values(
        RecordCase{"{ 1, 2, 0.5, 0.25, 3 }", true, "{ 3, 1, 2, 0.5, 0.25 }"},
        RecordCase{"  {1,2,0.5,0.25,3}", true, "{ 3, 1, 2, 0.5, 0.25 }"},
        RecordCase{"{ -7, 2, 1234.567, 1e-07, 44100 }", true, "{ 44100, -7, 2, 1234.57, 1e-07 }"},
        RecordCase{"{  }", true, "{  }"},
        RecordCase{"{}", true, "{  }"},
        RecordCase{"{ 1, 2, 0.5 }", true, nullptr},
        RecordCase{"{ 1, 2, 0.5, 0.25, 3, 9 }", true, nullptr},
        RecordCase{"{ 1, 2, 0.5, 0.25, 99999999999 }", true, nullptr},
        RecordCase{"{ 1, 2, nan, 0.25, 3 }", true, nullptr},
        RecordCase{"{ 1, 2, 1e999, 0.25, 3 }", true, nullptr},
        RecordCase{"1, 2, 0.5, 0.25, 3 }", true, nullptr},
        RecordCase{"{ 1, 2, 0.5, 0.25, 3", true, nullptr},
        RecordCase{"", true, nullptr},
        RecordCase{"{ 100, 2000, 0.5, 1, \"a\" }", false, "{ 100 2000,  0.5, 1, \"a\" }"},
        RecordCase{"{ 100.5, 2000, 0.7}", false, "{ 100.5 2000,  0.7}"},
        RecordCase{"{ 0.1, 3 }", false, "{ 0.1 3 }"},
        RecordCase{"{  }", false, "{  }"},
        RecordCase{"{ 100, 2000, 0.5", false, nullptr},
        RecordCase{"{ 100, 2000, 0.5\r\n}", false, nullptr},
        RecordCase{"{ 100 }", false, nullptr},
        RecordCase{"{ 1e39, 2, 3 }", false, nullptr},
        RecordCase{"{ x, 2, 3 }", false, nullptr}));

TEST(UpgradeDocument, RewritesOnlySDelayPhaserAndFlangerLines)
{
    const std::string br = "\r\n";
    // Has a comma between its first two values as a range record does, yet must come through
    // unchanged, because the type decides what is converted.
    const std::string other = "\tGain\tGain_1\t{ 0.5, 1 }\t" + Presets("{  }") + "{ }" + kFormState + "\t";
    // Mixes both kinds of line end, which all come out as carriage return and line feed. The
    // SDelay has one filled preset and nineteen empty ones, the Flanger has a blank in its name
    // and a preset list without records.
    std::string old = "tempo:\n\t133.5\nvisual1:\n\t200\n\t1\n\t1\ncontraptions:\n" + other + "\n" +
                      "\tSDelay\tSDelay_1\t{ 1, 2, 0.5, 0.25, 3 }\t{ { 4, 5, 0.1, 0.2, 6 }, " +
                      std::string("{  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, ") +
                      "{  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  } }" + "{ }" + kFormState +
                      "\t\n" + "\tPhaser\tPhaser_2\t{ 100, 2000, 0.5 }\t" + Presets("{ 1, 2, 3 }") + "{ }" +
                      kFormState + "\t\r\n" + "\tFlanger\tMy Flanger_1\t{ 5, 6, 7 }\t{  }{ }" + kFormState +
                      "\t\n" + "connections:\n\tGain_1\t0\tSDelay_1\t0\nend\n";
    pf::UpgradeResult result;
    std::string converted = Convert(old, &result);
    EXPECT_EQ(result, pf::UpgradeResult::Converted);

    // Presets are converted like the main record: 4, 5, 0.1, 0.2, 6 becomes 6, 4, 5, 0.1, 0.2, and
    // the empty ones stay as they are.
    std::string sdelayPresets = "{ { 6, 4, 5, 0.1, 0.2 }";
    for (int i = 1; i < 20; ++i) {
        sdelayPresets += ", {  }";
    }
    sdelayPresets += " }";
    std::string expected = ".pfz 0.6" + br + "tempo:" + br + "\t133.5" + br + "visual1:" + br + "\t200" + br +
                           "\t1" + br + "\t1" + br + "contraptions:" + br + other + br +
                           "\tSDelay\tSDelay_1\t{ 3, 1, 2, 0.5, 0.25 }\t" + sdelayPresets + "{ }" + kFormState +
                           "\t" + br + "\tPhaser\tPhaser_2\t{ 100 2000,  0.5 }\t" + Presets("{ 1 2,  3 }") + "{ }" +
                           kFormState + "\t" + br + "\tFlanger\tMy Flanger_1\t{ 5 6,  7 }\t{  }{ }" + kFormState +
                           "\t" + br + "connections:" + br + "\tGain_1\t0\tSDelay_1\t0" + br + "end" + br;
    EXPECT_EQ(converted, expected);
}

TEST(UpgradeDocument, DocumentWithoutConvertedTypesOnlyGetsTheNewHeader)
{
    // "fancy:" is a section name found nowhere else here; it must be copied and not dropped.
    std::string body = "tempo:\r\n\t120\r\nfancy:\r\n\tx\r\n\ty\r\ncontraptions:\r\n\tGain\tGain_1\t{  }\t{  }{ }" +
                       kFormState + "\t\r\nend\r\n";
    EXPECT_EQ(Convert(body), ".pfz 0.6\r\n" + body);
}

TEST(UpgradeDocument, LongLinesAreCopiedWhole)
{
    // A plug-in line far longer than any fixed buffer must come through whole.
    std::string values(200000, '7');
    std::string line = "\tBigPlugin\tBigPlugin_1\t{ " + values + " }\t{  }{ }" + kFormState + "\t";
    std::string body = "contraptions:\r\n" + line + "\r\n\tGain\tGain_1\t{  }\r\nend\r\n";
    EXPECT_EQ(Convert(body), ".pfz 0.6\r\n" + body);
}

TEST(UpgradeDocument, QuotedTextsAreCopiedAcrossTheirLineBreaks)
{
    // A file name holding a line break, even one that looks like a section name or a line of its
    // own, stays inside its record.
    std::string line =
        "\tSampler\tSampler_1\t{ \"/songs/a\nend\r\n\tGain\tGain_9\t{  }.wav\" }\t{  }{ }" + kFormState + "\t";
    // The line feed after "a" stands alone and must stay so, although line ends outside quotes are
    // rewritten.
    std::string body = "contraptions:\r\n" + line + "\r\n\tGain\tGain_1\t{  }\r\nend\r\n";
    EXPECT_EQ(Convert(body), ".pfz 0.6\r\n" + body);
}

TEST(UpgradeDocument, InputEndingEarlyStopsWithoutWritingFurther)
{
    // The longest cut tried below drops the last two characters and so ends in "en". "end" occurs
    // nowhere else in this text, so finding it in the output would mean that the closing line was
    // made up.
    const std::string full = "tempo:\n\t120\ncontraptions:\n\tSDelay\tSDelay_1\t{ 1, 2, 0.5, 0.25, 3 }\t" +
                             Presets("{  }") + "{ }" + kFormState + "\t\n\tGain\tGain_1\t{  }\nend\n";
    // Every cut of the document stops, never writes "end", and writes only whole lines.
    for (std::size_t cut = 0; cut + 1 < full.size(); ++cut) {
        pf::UpgradeResult result;
        std::string converted = Convert(full.substr(0, cut), &result);
        EXPECT_EQ(result, pf::UpgradeResult::CutShort) << "cut at " << cut;
        EXPECT_EQ(converted.find("end"), std::string::npos) << "cut at " << cut;
        // The size is checked first because size() - 2 would wrap around on a shorter text and
        // make compare throw. Even the cut at 0 passes, since the new header line is written by
        // then.
        EXPECT_TRUE(converted.size() >= 2 && converted.compare(converted.size() - 2, 2, "\r\n") == 0)
            << "cut at " << cut;
    }
}

TEST(UpgradeDocument, MalformedRecordStopsTheConversion)
{
    std::string body = "contraptions:\n\tGain\tGain_1\t{  }\n\tSDelay\tSDelay_1\t{ 1, 2 }\t{  }{ }\n"
                       "\tGain\tGain_2\t{  }\nend\n";
    pf::UpgradeResult result;
    std::string converted = Convert(body, &result);
    EXPECT_EQ(result, pf::UpgradeResult::CutShort);
    // The SDelay has two values where five are needed. Its type and name are held back along with
    // the record, and the well-formed Gain_2 after it is not reached.
    EXPECT_EQ(converted, ".pfz 0.6\r\ncontraptions:\r\n\tGain\tGain_1\t{  }\r\n");
}

TEST(UpgradeDocument, ReopensTheStreamOnTheConvertedFile)
{
    std::string oldPath = pf::MakeTemporaryFile("pftest");
    std::string tempPath = pf::MakeTemporaryFile("pf");
    ASSERT_FALSE(oldPath.empty());
    ASSERT_FALSE(tempPath.empty());
    {
        // The inner block closes the file, so that its text is on disk before the reader opens it.
        std::ofstream old(oldPath, std::ios::binary);
        old << ".pfz 0.5\r\ntempo:\r\n\t90\r\nend\r\n";
    }
    std::optional<pf::TextReader> in = pf::TextReader::FromFile(oldPath);
    ASSERT_TRUE(in);
    std::string header;
    // Takes the old header off the stream, as UpgradeDocument expects to start on the line after
    // it.
    ASSERT_TRUE(in->ReadLine(header));
    EXPECT_EQ(UpgradeDocument(*in, tempPath), pf::UpgradeResult::Converted);
    // The stream now stands at the start of the converted text, in front of its new header, so the
    // caller has to read a header line again before the sections.
    EXPECT_EQ(in->Position(), 0u);
    EXPECT_EQ(in->Rest(), ".pfz 0.6\r\ntempo:\r\n\t90\r\nend\r\n");
    std::remove(oldPath.c_str());
    std::remove(tempPath.c_str());
}

TEST(UpgradeDocument, UnwritableTemporaryFileLeavesTheStreamAlone)
{
    pf::TextReader in(std::string("tempo:\r\n\t90\r\nend\r\n"));
    EXPECT_EQ(UpgradeDocument(in, "/nonexistent-dir/pfXXXX"), pf::UpgradeResult::CannotWrite);
    // Nothing is left because the conversion has read the old text to its end. A stream moved onto
    // converted text would be back at its start, with all of it still to read.
    EXPECT_EQ(in.Rest(), "") << "the stream still reads the old document";
}

} // namespace
