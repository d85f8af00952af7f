// The command line: which argument is the document, which are switches, what a bad argument does.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"

using pf::ParseCommandLine;

namespace {

// One command line and what parsing it must give. The test body copies the arguments into strings,
// parses them once with /work as the base for relative paths, and checks path, switches and error
// separately, so a row that expects an error still states the path and switches read before it.
// The text in what becomes part of the test's name, so it must be unique among the rows and not
// empty.
struct Row {
    const char* what;
    std::vector<const char*> arguments;
    std::optional<const char*> path;  // absolute, as parsed from /work
    bool dacs;
    bool adcs;
    bool clock;
    // Counted from 1, so 2 in {"a.pfz", "b.pfz"} means "b.pfz". It must not exceed the number of
    // arguments, because the test indexes them with it.
    int errorPosition;  // 0: no error
};

class CommandLineRows : public ::testing::TestWithParam<Row> {};

} // namespace

TEST_P(CommandLineRows, ParseAsTheProgramReadsIt)
{
    const Row& row = GetParam();
    const std::vector<std::string> arguments(row.arguments.begin(), row.arguments.end());
    const pf::ParsedCommandLine parsed = ParseCommandLine(arguments, "/work");
    // The path is checked even where an error is expected: {"song.pfz", "-"} fails at argument 2
    // yet keeps /work/song.pfz.
    if (row.path) {
        // ASSERT leaves the test when there is no path, since the next line dereferences it.
        ASSERT_TRUE(parsed.options.documentPath.has_value());
        EXPECT_EQ(*parsed.options.documentPath, *row.path);
    } else {
        EXPECT_FALSE(parsed.options.documentPath.has_value());
    }
    EXPECT_EQ(parsed.options.startDacs, row.dacs);
    EXPECT_EQ(parsed.options.startAdcs, row.adcs);
    EXPECT_EQ(parsed.options.startClock, row.clock);
    if (row.errorPosition == 0) {
        EXPECT_FALSE(parsed.error.has_value());
    } else {
        ASSERT_TRUE(parsed.error.has_value());
        EXPECT_EQ(parsed.error->position, row.errorPosition);
        // The reported argument is decoded text, so comparing it with the raw argument works
        // because the rows with an error hold plain ASCII.
        EXPECT_EQ(parsed.error->argument.toStdString(), row.arguments[static_cast<std::size_t>(row.errorPosition - 1)]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineRows,
    ::testing::Values(
        Row{"nothing", {}, std::nullopt, false, false, false, 0},
        Row{"an absolute path is no switch", {"/home/u/song.pfz"}, "/home/u/song.pfz", false, false, false, 0},
        Row{"a relative path", {"songs/../song.pfz"}, "/work/song.pfz", false, false, false, 0},
        Row{"switch after the path, any case", {"song.pfz", "--startdacs"}, "/work/song.pfz", true, false, false, 0},
        Row{"one dash", {"-StartDacs", "song.pfz"}, "/work/song.pfz", true, false, false, 0},
        Row{"the old slash form", {"/startdacs", "/STARTCLOCK", "song.pfz"}, "/work/song.pfz", true, false, true, 0},
        Row{"clock without dacs counts for nothing", {"--startclock", "song.pfz"}, "/work/song.pfz", false, false,
            false, 0},
        Row{"adcs with dacs", {"--startadcs", "--startdacs", "song.pfz"}, "/work/song.pfz", true, true, false, 0},
        Row{"dacs without a document", {"--startdacs"}, std::nullopt, true, false, false, 0},
        Row{"an unknown switch stops before the path", {"--startdac", "song.pfz"}, std::nullopt, false, false, false,
            1},
        Row{"a lone slash", {"/"}, std::nullopt, false, false, false, 1},
        Row{"a lone dash", {"song.pfz", "-"}, "/work/song.pfz", false, false, false, 2},
        Row{"a second path keeps the first", {"a.pfz", "b.pfz"}, "/work/a.pfz", false, false, false, 2},
        Row{"what follows an error is not read", {"a.pfz", "b.pfz", "--startdacs"}, "/work/a.pfz", false, false,
            false, 2},
        Row{"switches before an error stand", {"--startdacs", "--nope", "a.pfz"}, std::nullopt, true, false, false,
            2},
        Row{"an empty argument", {""}, std::nullopt, false, false, false, 1},
        // Names are the system's bytes, whether or not they are valid text.
        Row{"a name that is not text", {"/home/u/caf\xe9\xff.pfz"}, "/home/u/caf\xe9\xff.pfz", false, false, false, 0},
        Row{"a relative name that is not text", {"./\xa0\xa1/../s\xe9.pfz", "--STARTDACS"}, "/work/s\xe9.pfz", true,
            false, false, 0},
        Row{"repeated slashes", {"//home//u/./song.pfz"}, "/home/u/song.pfz", false, false, false, 0}),
    [](const ::testing::TestParamInfo<Row>& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so each other character
        // becomes '_': "one dash" gives one_dash. The cast is needed because isalnum takes only
        // EOF and values an unsigned char can hold.
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(CommandLine, TheErrorBoxNamesTheArgumentAndItsPosition)
{
    EXPECT_EQ(pf::CommandLineErrorTitle().toStdString(), "Pebblefuzz Command Line Error");
    EXPECT_EQ(pf::CommandLineErrorText({1, "/STARTDAC"}).toStdString(),
              "Bad command line parameter number 1: \"/STARTDAC\"");
    // An argument that is not text is shown decoded as far as it goes.
    const pf::ParsedCommandLine parsed = ParseCommandLine({"a.pfz", "b\xff.pfz"}, "/work");
    ASSERT_TRUE(parsed.error.has_value());
    // The byte 0xff never occurs in UTF-8, so decoding replaces it with U+FFFD, written here as
    // its three bytes ef bf bd; the characters around it stay.
    EXPECT_EQ(parsed.error->argument, QString::fromUtf8("b\xef\xbf\xbd.pfz"));
}
