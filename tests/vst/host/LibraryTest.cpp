// Plug-in libraries: text trimming, loading, entry points, the floating-point mask, and the chunk
// text of documents.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>

#include "tests/vst/VstTestSupport.h"
#include "vst/VSTLibrary.h"
#include "vst/VSTPluginCalls.h"

namespace {

using pf::test::PluginPath;

TEST(VstText, TrimCountsTheLimitFromTheBufferStartThenDropsBlanks)
{
    struct Case {
        const char* buffer;
        std::size_t limit;
        const char* expected;
    } const cases[] = {
        {"Gain", 8, "Gain"},
        {"  Gain  ", 8, "Gain"},
        {"Frequency", 8, "Frequenc"},
        {"  Long Name X", 8, "Long N"},        // the two leading blanks count toward the eight
        {"        Hidden", 8, ""},             // nothing but blanks within the limit
        {"-12.000 dB", 9, "-12.000 d"},
        {"", 8, ""},
        {"a b", 8, "a b"},                     // blanks inside stay
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimVSTString(c.buffer, c.limit), c.expected) << '"' << c.buffer << '"';
}

TEST(VstLibrary, EntryPointIsFoundUnderEitherNameAndOnlyInTheLibrary)
{
    struct Case {
        const char* library;
        bool hasEntry;
    } const cases[] = {
        {"tp_gain", true},     // the current entry name
        {"tp_mainonly", true}, // the older one, "main"
        {"tp_noentry", false}, // neither: the test program's own main must not be taken for it
    };
    for (const Case& c : cases) {
        std::string reason;
        void* library = pf::vst::LoadPluginLibrary(PluginPath(c.library), reason);
        ASSERT_NE(library, nullptr) << c.library << ": " << reason;
        EXPECT_EQ(pf::vst::FindEntryPoint(library) != nullptr, c.hasEntry) << c.library;
    }
}

TEST(VstLibrary, AFileThatIsNoLibraryGivesTheLoadersReason)
{
    std::string reason;
    EXPECT_EQ(pf::vst::LoadPluginLibrary(PluginPath("notalib"), reason), nullptr);
    EXPECT_FALSE(reason.empty());
    reason.clear();
    EXPECT_EQ(pf::vst::LoadPluginLibrary(PluginPath("no such file"), reason), nullptr);
    EXPECT_FALSE(reason.empty());
}

TEST(VstLibrary, ALibraryThatUnmasksFloatingPointExceptionsAsItLoadsLeavesThemMasked)
{
    ASSERT_EQ(fegetexcept(), 0);
    std::string reason;
    ASSERT_NE(pf::vst::LoadPluginLibrary(PluginPath("tp_fpe"), reason), nullptr) << reason;
    EXPECT_EQ(fegetexcept(), 0);
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero; // would raise SIGFPE with the library's mask
    EXPECT_TRUE(std::isinf(r));
}

TEST(VstChunkText, Base64RoundTripsEveryLengthAndRefusesWhatIsNotBase64)
{
    std::vector<uint8_t> all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<uint8_t>(i));
    const std::vector<std::vector<uint8_t>> chunks = {{}, {0}, {0xFF, 0x01}, {1, 2, 3}, {'T', 'P', 'S', 'Y'}, all};
    for (const auto& chunk : chunks) {
        const std::string text = pf::vst::EncodeChunk(chunk);
        EXPECT_EQ(text.size() % 4, 0u);
        auto back = pf::vst::DecodeChunk(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, chunk) << text;
    }
    EXPECT_EQ(pf::vst::EncodeChunk({'M', 'a', 'n'}), "TWFu");
    EXPECT_EQ(pf::vst::EncodeChunk({'M', 'a'}), "TWE=");
    for (const char* bad : {"abc", "ab=c", "a===", "TW\"u", "TWFu====", "TWE}"})
        EXPECT_FALSE(pf::vst::DecodeChunk(bad)) << bad;
}

} // namespace
