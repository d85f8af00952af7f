// The patch document's file: Open and Save through the document base, with test contraption types.
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/PFDocumentFile.h"
#include "patch/PFPropertyControllerTable.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "platform/SafeFile.h"
#include "signal/SGSignalProcessor.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pf::test::TestMaker;
using pf::test::TestProcessor;
using pf::test::TestSink;
using pf::test::TestSource;

// The processors of the two types whose records changed since 0.5.
class DelayProcessor : public SGSignalProcessor {
public:
    DelayProcessor() : SGSignalProcessor(nullptr, 1, 1) {}
    SGPropertyTable& GetPropertyTable() override
    {
        // The class info is a function static, so one is shared by all DelayProcessor objects,
        // while table_ is a member and goes with the object whose properties are listed here.
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {
            {mode, "Mode", SGAbstractUnits::Instance(), 0.0, 8.0, true},
            {left, "Left", SGAbstractUnits::Instance(), 0.0, 100.0, true},
            {right, "Right", SGAbstractUnits::Instance(), 0.0, 100.0, true},
            {feedback, "Feedback", SGAbstractUnits::Instance(), 0.0, 1.0, true},
            {mix, "Mix", SGAbstractUnits::Instance(), 0.0, 1.0, true},
        });
    }
    void Process() override {}
    // These defaults are zero, and the old-document test expects mode 3, left 1 and mix 0.25. A
    // record that was skipped would leave the zeros and be noticed.
    SGIntProperty mode{0};
    SGIntProperty left{0};
    SGIntProperty right{0};
    SGDoubleProperty feedback{0.0};
    SGDoubleProperty mix{0.0};

private:
    SGStaticPropertyTable table_;
};

class SweepProcessor : public SGSignalProcessor {
public:
    SweepProcessor() : SGSignalProcessor(nullptr, 1, 1) {}
    SGPropertyTable& GetPropertyTable() override
    {
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {
            {sweep, "Sweep", SGFrequencyUnits::Instance(), 20.0, 20000.0, true},
            {depth, "Depth", SGAbstractUnits::Instance(), 0.0, 1.0, true},
        });
    }
    void Process() override {}
    // The upper end starts at 1000 and the old-document test expects 2000, so that test can tell a
    // converted range from an untouched default. The lower end is 100 in both and proves nothing
    // alone.
    SGRangeProperty sweep{100.0f, 1000.0f};
    SGDoubleProperty depth{0.5};

private:
    SGStaticPropertyTable table_;
};

// Application data that keeps the four layout sections as they were read; a line "?" is a value
// it cannot read (its stream fails there).
class LayoutData : public PFDocAppData {
public:
    // Not owned: it points at the fixture's layout_, so a test can look at the sections from
    // outside the document. The map has to outlive the document that holds this object.
    std::map<std::string, std::string>* sections;
    explicit LayoutData(std::map<std::string, std::string>& store) : sections(&store) {}
    void Reset() override { sections->clear(); }
    // False means that the name is not one of the four sections. A section with a bad value still
    // returns true, and the failure travels in the state of the stream instead.
    bool ReadSection(const std::string& name, pf::TextReader& in) override
    {
        if (name != "splitter:" && name != "visual1:" && name != "visual2:" && name != "notes:") {
            return false;
        }
        std::string text;
        std::string line;
        // A section's lines are those that begin with a tab. Peek looks before ReadLine takes the
        // line, so the heading that follows stays in the stream for the caller.
        while (in.Peek() == '\t' && in.ReadLine(line)) {
            // The lines gathered before the bad one are still stored below. The rest of the
            // section is left unread in the stream.
            if (line == "\t?") {
                in.SetFailed();
                break;
            }
            // The line end is put back here, so WriteSections can write the stored text as it
            // stands and a round trip can be compared byte for byte.
            text += line + "\r\n";
        }
        (*sections)[name] = text;
        return true;
    }
    void WriteSections(pf::TextWriter& out) override
    {
        // The order comes from this list and not from the map, which would sort "notes:" before
        // "splitter:". A section that was not read is left out instead of being written empty.
        for (const char* name : {"splitter:", "visual1:", "visual2:", "notes:"}) {
            auto found = sections->find(name);
            if (found != sections->end()) {
                out << name << "\r\n" << found->second;
            }
        }
    }
};

using pf::test::DataFolder;
using pf::test::ReadAll;

void WriteAll(const fs::path& path, const std::string& text)
{
    // Binary mode keeps the \r\n of the texts as given. Truncation matters because several tests
    // write the same path again with a shorter or longer text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class DocumentFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order counts: tests create contraptions by index, where 0 is TestGen and 1 is Gain.
        // Keep these two in front when adding a maker.
        PFContraptionFactory::Instance().RegisterMakers({&gen_, &gain_, &out_, &delay_, &sweep_, &pooled_});
        document_ = PFDocument::CreateInstance(dialogs_, std::make_unique<LayoutData>(layout_));
        // MakeTemporaryFile leaves an empty file under a fresh name. The file is removed so that a
        // folder can take over that name, which gives each test a place of its own.
        std::string made = pf::MakeTemporaryFile("pfdoc");
        fs::remove(made);
        dir_ = made;
        fs::create_directory(dir_);
    }
    void TearDown() override
    {
        // The system's calls come back first, so a replacement set by a test cannot reach the
        // cleanup or a later test, even if an assertion ended the test early.
        pf::SetFileSystemCallsForTesting(nullptr);
        // The document goes while the makers of its contraptions are still registered, and the
        // makers are unregistered before the fixture that owns them is destroyed.
        PFDocument::DestroyInstance();
        for (PFContraptionMaker* maker :
             std::initializer_list<PFContraptionMaker*>{&gen_, &gain_, &out_, &delay_, &sweep_, &pooled_}) {
            PFContraptionFactory::Instance().UnregisterMaker(*maker);
        }
        fs::remove_all(dir_);
    }

    // Opens a document file; the messages shown are in dialogs_.messages.
    bool Open(const fs::path& path) { return document_->Open(path.string()); }
    // SaveAs takes no path, so the path is queued beforehand as the answer of the fake dialog.
    bool SaveAs(const fs::path& path)
    {
        dialogs_.savePaths.push_back(path.string());
        return document_->SaveAs();
    }
    // Each call overwrites the same saved.pfz, so a caller that compares two saves must keep the
    // first text. The file stays in dir_ and can be opened again. A failed save is recorded but
    // does not stop the test.
    std::string SavedText()
    {
        fs::path path = dir_ / "saved.pfz";
        EXPECT_TRUE(SaveAs(path));
        return ReadAll(path);
    }
    PFContraption* Find(const std::string& name) { return PFContraptionFactory::Instance().FindContraption(name); }

    pf::fake::ScopedPorts ports_;
    // Works in both directions. Tests queue answers in savePaths and saveChanges, and read back
    // what was shown: messages holds pairs of text and title, unknownReports holds lists of type
    // names.
    pf::fake::DocDialogs dialogs_;
    std::map<std::string, std::string> layout_;
    TestMaker<TestSource> gen_{"TestGen", "Test"};
    TestMaker<TestProcessor> gain_{"Gain", "Test"};
    TestMaker<TestSink> out_{"Out", "Test"};
    TestMaker<DelayProcessor> delay_{"SDelay", "Test"};
    TestMaker<SweepProcessor> sweep_{"Phaser", "Test"};
    pf::test::TestPooledMaker<TestSource> pooled_{"SoundIn"};
    PFDocument* document_ = nullptr;
    fs::path dir_;
};

TEST_F(DocumentFile, HandMadeDocumentsReadAndWriteBackByteForByte)
{
    for (const char* name : {"every-section", "repeated-connections", "missing-tempo", "unknown-sections",
                             "unknown-types", "old-0.5"}) {
        SCOPED_TRACE(name);
        fs::path path = DataFolder() / (std::string(name) + ".pfz");
        fs::path expected = DataFolder() / (std::string(name) + ".expected.pfz");
        // An expected file is there for documents whose text changes when written back. Without
        // one, the input itself is the expected output.
        if (!fs::exists(expected)) {
            expected = path;
        }
        dialogs_.messages.clear();
        dialogs_.unknownReports.clear();
        EXPECT_TRUE(Open(path));
        EXPECT_TRUE(dialogs_.messages.empty()) << (dialogs_.messages.empty() ? "" : dialogs_.messages[0].first);
        std::string saved = SavedText();
        EXPECT_EQ(saved, ReadAll(expected));
        // What was written is read back to the same text again.
        EXPECT_TRUE(Open(dir_ / "saved.pfz"));
        EXPECT_EQ(SavedText(), saved);
    }
}

TEST_F(DocumentFile, ReadsWhatTheDocumentHeld)
{
    ASSERT_TRUE(Open(DataFolder() / "every-section.pfz"));
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_NEAR(document_->Tempo(), 133.333, 1e-9);
    // Opening a document in the current format leaves it unmodified, in contrast to the converted
    // 0.5 document further down.
    EXPECT_FALSE(document_->IsModified());
    ASSERT_EQ(document_->ContraptionCount(), 4);
    PFContraption* gain = Find("Gain_1");
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->InputConnectionCount(), 2) << "a repeated connection stays repeated";
    EXPECT_TRUE(gain->IsPresetStored(0));
    EXPECT_FALSE(gain->IsPresetStored(1));
    EXPECT_TRUE(gain->Controllers().HasControllers());
    auto& processor = static_cast<TestProcessor&>(Find("MyGain_5")->Processor());
    EXPECT_EQ(processor.voices.Get(), 16);
    EXPECT_EQ(layout_["notes:"], "\t1\r\n\t40\r\n\t60\r\n\t320\r\n\t200\r\n\tFirst line of the notes\r\n"
                                 "\tsecond line, with 1.5 numbers\r\n");
}

TEST_F(DocumentFile, PatchMadeInTheProgramSurvivesSaveAndOpen)
{
    // The indices follow the registration order in SetUp: 0 makes a TestGen and 1 a Gain.
    PFContraption* gen = document_->CreateContraptionByIndex(0);
    PFContraption* gain = document_->CreateContraptionByIndex(1);
    ASSERT_TRUE(gen && gain);
    // One output feeds two inputs of the same contraption. Both connections must come back, which
    // is why the count after reopening is 2.
    ASSERT_TRUE(document_->Connect(*gen, 0, *gain, 0));
    ASSERT_TRUE(document_->Connect(*gen, 0, *gain, 1));
    ASSERT_TRUE(document_->SetTempo(133.3333));
    auto& processor = static_cast<TestProcessor&>(gain->Processor());
    // More digits than the document keeps: with six significant digits 0.123456789 is written as
    // 0.123457. The tolerance of 1e-12 below is far too narrow for the unrounded value to pass.
    processor.gain.SetValue(0.123456789);
    gain->StorePreset(3);
    {
        SGLock lock(document_->GraphLock());
        ASSERT_TRUE(gain->Controllers().GetController(2));
    }
    gain->SetPatcherPosition(17, 29);
    const std::string first = SavedText();
    // New empties the document, so what is found after Open comes from the saved text and not from
    // contraptions still in memory.
    ASSERT_TRUE(document_->New());
    EXPECT_EQ(document_->ContraptionCount(), 0);
    ASSERT_TRUE(Open(dir_ / "saved.pfz"));
    EXPECT_NEAR(document_->Tempo(), 133.333, 1e-9) << "doubles come back with 6 significant digits";
    PFContraption* read = Find("Gain_1");
    ASSERT_TRUE(read);
    EXPECT_NEAR(static_cast<TestProcessor&>(read->Processor()).gain.Get(), 0.123457, 1e-12);
    EXPECT_TRUE(read->IsPresetStored(3));
    EXPECT_EQ(read->InputConnectionCount(), 2);
    int left = 0, top = 0;
    read->GetPatcherPosition(left, top);
    EXPECT_EQ(left, 17);
    EXPECT_EQ(top, 29);
    // Comparing the whole text also covers what has no expectation of its own above, such as the
    // controller fetched before the first save.
    EXPECT_EQ(SavedText(), first);
}

struct RefusedCase {
    const char* name;
    std::string text;  // empty: the file does not exist
    const char* message;
    const char* title;
};

class RefusedDocument : public DocumentFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDocument, LeavesTheCurrentPatchAlone)
{
    fs::path current = DataFolder() / "repeated-connections.pfz";
    // A known patch of three contraptions is opened first, so the test can show that a refused
    // file changes neither the contraptions nor the path.
    ASSERT_TRUE(Open(current));
    dialogs_.messages.clear();
    fs::path path = dir_ / "refused.pfz";
    if (!GetParam().text.empty()) {
        WriteAll(path, GetParam().text);
    }
    EXPECT_FALSE(Open(path));
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].first, GetParam().message);
    EXPECT_EQ(dialogs_.messages[0].second, GetParam().title);
    EXPECT_EQ(document_->ContraptionCount(), 3);
    EXPECT_EQ(document_->GetPath(), std::optional<std::string>(current.string()));
}

// A file that cannot be opened is reported under the program's name, the other two under the title
// for reading errors. NewerVersion carries 0.7, while the documents composed in these tests carry
// 0.6. The names become part of the test names, so they hold letters alone.
INSTANTIATE_TEST_SUITE_P(
    Failures, RefusedDocument,
    ::testing::Values(
        RefusedCase{"Missing", "", "An error occurred while opening the document.\n", "Pebblefuzz"},
        RefusedCase{"NotADocument", "RIFF....WAVEfmt ", "The specified file is not an Pebblefuzz document.",
                    "Error Reading Document"},
        RefusedCase{"NewerVersion", ".pfz 0.7\r\ncontraptions:\r\nend\r\n",
                    "The specified document was created by a newer version of Pebblefuzz and cannot be opened.",
                    "Error Reading Document"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentFile, UnavailableTypesAreReportedAndTheRestOpensUntitled)
{
    ASSERT_TRUE(Open(DataFolder() / "unknown-types.pfz"));
    ASSERT_EQ(dialogs_.unknownReports.size(), 1u);
    // The type is listed once for each record that needs it: two records give two entries, in a
    // single report.
    std::vector<std::string> expected = {"UnknownReverb", "UnknownReverb"};
    EXPECT_EQ(dialogs_.unknownReports[0], expected);
    EXPECT_FALSE(document_->GetPath()) << "opened untitled";
    EXPECT_EQ(document_->ContraptionCount(), 1);
}

TEST_F(DocumentFile, DamagedDocumentKeepsWhatCouldBeReadAndOpensUntitled)
{
    std::string text = ReadAll(DataFolder() / "every-section.pfz");
    // A malformed contraption line in the middle, and no "end".
    std::size_t at = text.find("\tGain\tMyGain_5\t");
    // Inserting at at + 1 leaves the old tab in front of the broken line, and the tab at the end
    // of the inserted text then starts the line of MyGain_5. Both lines are thus indented as
    // records.
    text.insert(at + 1, "Gain\tBroken_1\t{ 1, 4, oops }\r\n\t");
    // Cuts at the last "end", so the closing line is gone and the text stops right before it.
    text.resize(text.rfind("end"));
    fs::path path = dir_ / "damaged.pfz";
    WriteAll(path, text);
    EXPECT_TRUE(Open(path));
    // The document is damaged in two places, the broken line and the absent end, yet one message
    // is shown for both.
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].first, pf::kDamagedMessage);
    EXPECT_EQ(dialogs_.messages[0].second, "Error Reading Document");
    EXPECT_FALSE(document_->GetPath());
    EXPECT_TRUE(Find("MyGain_5")) << "lines after the damaged one are read";
    EXPECT_TRUE(Find("Out_1"));
    EXPECT_TRUE(Find("Gain_1")->Controllers().HasControllers());
}

// A record whose values cannot be read whole, here a text longer than its property reads, in the
// record or in a preset, does not open silently at the defaults: the document opens as damaged.
TEST_F(DocumentFile, ARecordWithAnUnreadableValueOpensTheDocumentAsDamaged)
{
    const std::string original = ReadAll(DataFolder() / "every-section.pfz");
    const std::string record = "\tGain\tGain_1\t{ 1, 4, 1, 100 2000, \"\"";
    const std::string preset = "{ { 1, 2, 0.5, 440 880, \"x\"";
    // Checked before the loop, because replace with a position of npos would throw instead of
    // failing with a clear message.
    ASSERT_NE(original.find(record), std::string::npos);
    ASSERT_NE(original.find(preset), std::string::npos);
    struct Case {
        const char* what;
        std::string from, to;
        bool damaged;
    };
    // Exactly as long as the property reads. This length must come back whole, and the same text
    // with one more 'f' must count as damage, so the two cases stand on either side of the limit.
    const std::string longest(SGCStringProperty::kMaxReadLength, 'f');
    const Case cases[] = {
        {"the longest text", record, "\tGain\tGain_1\t{ 1, 4, 1, 100 2000, \"" + longest + "\"", false},
        {"a text too long", record, "\tGain\tGain_1\t{ 1, 4, 1, 100 2000, \"" + longest + "f\"", true},
        {"a preset's text too long", preset, "{ { 1, 2, 0.5, 440 880, \"" + longest + "f\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.messages.clear();
        // Each case starts from the untouched text, so the damage of one does not carry over to
        // the next.
        std::string text = original;
        text.replace(text.find(c.from), c.from.size(), c.to);
        const fs::path path = dir_ / "long-text.pfz";
        WriteAll(path, text);
        // Queued in case Open asks about saving the document that the case before left open. No
        // lets the opening go on.
        dialogs_.saveChanges.push_back(pf::fake::DocDialogs::Answer::No);
        EXPECT_TRUE(Open(path));
        if (c.damaged) {
            ASSERT_EQ(dialogs_.messages.size(), 1u);
            EXPECT_EQ(dialogs_.messages[0].first, pf::kDamagedMessage);
            EXPECT_FALSE(document_->GetPath()) << "opened untitled";
        } else {
            EXPECT_TRUE(dialogs_.messages.empty());
            EXPECT_EQ(static_cast<TestProcessor&>(Find("Gain_1")->Processor()).file.Get(), longest);
        }
        EXPECT_TRUE(Find("MyGain_5")) << "the records after it are read";
    }
}

TEST_F(DocumentFile, ALayoutValueTheApplicationCannotReadMarksTheDocumentDamaged)
{
    std::string text = ReadAll(DataFolder() / "every-section.pfz");
    std::size_t at = text.find("visual2:\r\n");
    ASSERT_NE(at, std::string::npos);
    // The heading "visual2:" and its line end take 8 + 2 = 10 characters, so the bad value becomes
    // the first line of that section. LayoutData fails the stream when it meets it.
    text.insert(at + 10, "\t?\r\n");
    fs::path path = dir_ / "bad-layout.pfz";
    WriteAll(path, text);
    EXPECT_TRUE(Open(path));
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].first, pf::kDamagedMessage);
    EXPECT_FALSE(document_->GetPath()) << "opened untitled, so the file is not overwritten unasked";
    EXPECT_EQ(layout_.count("splitter:"), 1u) << "sections before the bad value stand";
    EXPECT_EQ(layout_.count("notes:"), 1u) << "sections after it are read";
    EXPECT_TRUE(Find("Out_1"));
}

TEST_F(DocumentFile, OldDocumentIsConvertedAndItsTemporaryFileRemoved)
{
    // The conversion's temporary file goes to a folder of this test's own, which must end empty.
    fs::path temp = dir_ / "temp";
    fs::create_directory(temp);
    const char* previous = std::getenv("TMPDIR");
    // Copied because the pointer from getenv may not stay valid once setenv changes the variable.
    // Afterwards previous is only tested for null, which tells a variable that was not set from
    // one that was empty.
    std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    // The result is kept and asserted after TMPDIR is restored. An assertion here would leave the
    // test at once, and later tests would run with a folder that has been removed.
    const bool opened = Open(DataFolder() / "old-0.5.pfz");
    if (previous) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    ASSERT_TRUE(opened);
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_TRUE(document_->IsModified()) << "the user is asked to save it in the current format";
    EXPECT_TRUE(fs::is_empty(temp));
    auto& delay = static_cast<DelayProcessor&>(Find("SDelay_1")->Processor());
    EXPECT_EQ(delay.mode.Get(), 3);
    EXPECT_EQ(delay.left.Get(), 1);
    EXPECT_EQ(delay.mix.Get(), 0.25);
    auto& sweep = static_cast<SweepProcessor&>(Find("Phaser_1")->Processor());
    EXPECT_EQ(sweep.sweep.Low(), 100.0f);
    EXPECT_EQ(sweep.sweep.High(), 2000.0f);
}

TEST_F(DocumentFile, PooledTypeTwiceKeepsTheFirstAndConnectsToIt)
{
    std::string presets = "{ {  }";
    // The string starts with one empty preset and the loop adds 19, for i from 1 to 19, which
    // makes 20 in the record.
    for (int i = 1; i < 20; ++i) {
        presets += ", {  }";
    }
    presets += " }";
    std::string record = "{  }\t" + presets + "{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t";
    // The same connection is listed twice, before the contraptions exist and after them. Since
    // repeated connections stay repeated, a count of 1 shows that just one of the two was made.
    std::string text = ".pfz 0.6\r\nconnections:\r\n\tSoundIn\t0\tOut_1\t0\r\ncontraptions:\r\n"
                       "\tSoundIn\tSoundIn\t" + record + "\r\n\tSoundIn\tSoundIn\t" + record + "\r\n"
                       "\tOut\tOut_1\t" + record + "\r\nconnections:\r\n\tSoundIn\t0\tOut_1\t0\r\nend\r\n";
    fs::path path = dir_ / "pooled.pfz";
    WriteAll(path, text);
    EXPECT_TRUE(Open(path));
    EXPECT_TRUE(dialogs_.messages.empty());
    // Three records give two contraptions, because the second SoundIn record adds none beside the
    // first.
    EXPECT_EQ(document_->ContraptionCount(), 2);
    EXPECT_EQ(Find("Out_1")->InputConnectionCount(), 1) << "the connection listed before the contraptions is dropped";
}

TEST_F(DocumentFile, TempoOutsideTheUsableRangeKeepsTheTempoOfTheClear)
{
    // (tempo text, whether the document counts as damaged)
    const std::vector<std::pair<std::string, bool>> cases = {
        {"0", false}, {"-120", false}, {"1e300", false}, {"1000", false}, {"nan", true}, {"", true}};
    for (const auto& [tempo, damaged] : cases) {
        SCOPED_TRACE(tempo);
        // A tempo other than 120 is set first, so the 120 found after Open must come from the
        // clear and cannot be left over from the previous case.
        ASSERT_TRUE(document_->SetTempo(90));
        dialogs_.saveChanges.push_back(pf::fake::DocDialogs::Answer::No);
        dialogs_.messages.clear();
        fs::path path = dir_ / "tempo.pfz";
        WriteAll(path, ".pfz 0.6\r\ntempo:\r\n\t" + tempo + "\r\nend\r\n");
        EXPECT_TRUE(Open(path));
        EXPECT_EQ(document_->Tempo(), 120.0);
        // The first four texts are numbers that lie outside the range, and they pass without a
        // message. "nan" and the empty line give no number, so they count as damage.
        EXPECT_EQ(dialogs_.messages.size(), damaged ? 1u : 0u);
    }
}

// A text property may hold line breaks, quotes and backslashes (a file name on Linux may): the
// document holding it reads back whole, with the contraptions after it.
TEST_F(DocumentFile, TextsWithLineBreaksSurviveSaveAndOpen)
{
    // A lone \n, a \r\n mixed with quotes and backslashes, and a text that is nothing but a line
    // break.
    const std::string texts[] = {"/music/take\n2.wav", "line\r\nbreak \"quoted\" back\\slash\r\n", "\n"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        dialogs_.saveChanges.push_back(pf::fake::DocDialogs::Answer::No);
        ASSERT_TRUE(document_->New());
        PFContraption* first = document_->CreateContraptionByIndex(1);
        PFContraption* second = document_->CreateContraptionByIndex(1);
        ASSERT_TRUE(first && second);
        // The connection and the second contraption are there to show that reading stays in step:
        // a text that broke its record apart would lose one of them.
        ASSERT_TRUE(document_->Connect(*first, 0, *second, 0));
        static_cast<TestProcessor&>(first->Processor()).file.SetValue(text);
        const std::string saved = SavedText();
        dialogs_.messages.clear();
        ASSERT_TRUE(Open(dir_ / "saved.pfz"));
        EXPECT_TRUE(dialogs_.messages.empty()) << (dialogs_.messages.empty() ? "" : dialogs_.messages[0].first);
        ASSERT_EQ(document_->ContraptionCount(), 2);
        EXPECT_EQ(static_cast<TestProcessor&>(Find("Gain_1")->Processor()).file.Get(), text);
        EXPECT_EQ(Find("Gain_2")->InputConnectionCount(), 1);
        EXPECT_EQ(SavedText(), saved);
    }
}

// Boxes placed anywhere an int reaches would be out of reach of the patcher pane and make its
// drawing walk billions of pixels: positions are brought within the pane's bounds as they are read,
// and saved so; a position within them is kept to the byte.
TEST_F(DocumentFile, FarNodePositionsAreBroughtWithinThePane)
{
    const std::string original = ReadAll(DataFolder() / "every-section.pfz");
    // The limit is 1000000 in both directions. 1000001 is brought to 1000000, while 1000000 and
    // 999999 stay as written. The first two cases come close to or reach the ends of an int, where
    // careless arithmetic would overflow.
    const struct {
        const char* written;
        const char* kept;
        int left;
        int top;
    } cases[] = {
        {"{ 2147483647 -2147483648 F", "{ 1000000 -1000000 F", 1000000, -1000000},
        {"{ -2147483000 2147483000 F", "{ -1000000 1000000 F", -1000000, 1000000},
        {"{ 1000001 -1000001 F", "{ 1000000 -1000000 F", 1000000, -1000000},
        {"{ 1000000 -1000000 F", "{ 1000000 -1000000 F", 1000000, -1000000},
        {"{ -999999 999999 F", "{ -999999 999999 F", -999999, 999999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        std::string text = original;
        const std::size_t at = text.find("{ 200 160 F");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen("{ 200 160 F"), c.written);
        WriteAll(dir_ / "far.pfz", text);
        dialogs_.messages.clear();
        ASSERT_TRUE(Open(dir_ / "far.pfz"));
        EXPECT_TRUE(dialogs_.messages.empty());
        int left = 0;
        int top = 0;
        Find("MyGain_5")->GetPatcherPosition(left, top);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
        // The expected text differs from the original in this one position, so the comparison also
        // shows that moving a box changes nothing else in the document.
        std::string expected = original;
        expected.replace(expected.find("{ 200 160 F"), std::strlen("{ 200 160 F"), c.kept);
        EXPECT_EQ(SavedText(), expected);
    }
}

// A name read from a document that a record could not hold as one token is not given: the
// contraption gets a name of its own, and the saved document reads back whole.
TEST_F(DocumentFile, NamesThatCannotBeWrittenBackAreNotTaken)
{
    std::string text = ReadAll(DataFolder() / "every-section.pfz");
    const std::size_t at = text.find("\tGain\tMyGain_5\t");
    ASSERT_NE(at, std::string::npos);
    // The name is quoted and holds a blank. The record remains readable, so no damage is reported,
    // but the name could not be written back as one token.
    text.replace(at, std::strlen("\tGain\tMyGain_5\t"), "\tGain\t\"My Gain_5\"\t");
    fs::path path = dir_ / "blank-name.pfz";
    WriteAll(path, text);
    ASSERT_TRUE(Open(path));
    EXPECT_TRUE(dialogs_.messages.empty());
    const int count = document_->ContraptionCount();
    EXPECT_FALSE(Find("My Gain_5"));
    // Gain_1 is already in the document, so the contraption that loses its name becomes Gain_2.
    EXPECT_TRUE(Find("Gain_2"));
    // Called for the file it writes, which is opened next. The returned text is not needed.
    SavedText();
    ASSERT_TRUE(Open(dir_ / "saved.pfz"));
    EXPECT_TRUE(dialogs_.messages.empty()) << (dialogs_.messages.empty() ? "" : dialogs_.messages[0].first);
    EXPECT_EQ(document_->ContraptionCount(), count);
}

// The report of unavailable types stays readable: what is no type name is a damaged line, not a
// type; past twenty types the rest are counted; each listed type keeps all its occurrences.
TEST_F(DocumentFile, UnavailableTypesReportIsCut)
{
    const std::string record = "\t{  }\t{ }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\r\n";
    std::string text = ".pfz 0.6\r\ncontraptions:\r\n";
    std::vector<std::string> expected;
    // Makes Missing100 to Missing124. The first twenty are expected by name and the last five only
    // in the count.
    for (int i = 0; i < 25; ++i) {
        const std::string type = "Missing" + std::to_string(100 + i);
        text += "\t" + type + "\tX_" + std::to_string(i + 1) + record;
        if (i < 20)
            expected.push_back(type);
    }
    text += "\tMissing100\tX_99" + record;  // a listed type again
    expected.push_back("Missing100");
    // 25 types less the 20 listed leave 5. The second Missing100 record belongs to a listed type,
    // so it adds an entry of its own and does not raise this number.
    expected.push_back("and 5 more");
    // Neither this type, with its blanks, nor the next, with a control character, can be a type
    // name. They stay out of the report and its count, and lead to the damage message instead.
    text += "\t\"Not a type\"\tX_98" + record;
    text += "\tBell\x07\tX_97" + record;
    text += "\tGain\tGain_1" + record;
    text += "end\r\n";
    fs::path path = dir_ / "many-missing.pfz";
    WriteAll(path, text);
    EXPECT_TRUE(Open(path));
    ASSERT_EQ(dialogs_.unknownReports.size(), 1u);
    EXPECT_EQ(dialogs_.unknownReports[0], expected);
    ASSERT_EQ(dialogs_.messages.size(), 1u) << "the lines that hold no type name are damaged";
    EXPECT_EQ(dialogs_.messages[0].first, pf::kDamagedMessage);
    EXPECT_TRUE(Find("Gain_1"));
}

// Stands in for the system's write. errno has to be set as well as the result, because the message
// shown to the user names the reason.
ssize_t FullDisk(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

// A save that fails says why and that the file on the disk is as it was, which it is; the document
// stays modified and the next save succeeds. A full disk (the system's write replaced), and the file
// size limit in a child process that has SIGXFSZ as the program sets it.
TEST_F(DocumentFile, FailedSaveKeepsTheOldFileAndTheModifiedFlag)
{
    ASSERT_TRUE(Open(DataFolder() / "every-section.pfz"));
    fs::path path = dir_ / "song.pfz";
    ASSERT_TRUE(SaveAs(path));
    const std::string old = ReadAll(path);
    document_->CreateContraptionByIndex(1);
    ASSERT_TRUE(document_->IsModified());
    // Just the write is replaced and the other steps stay the system's. The object is static, so
    // it outlives the period in which its address is installed.
    static const pf::FileSystemCalls full = {FullDisk, ::fsync, ::close, ::rename};
    pf::SetFileSystemCallsForTesting(&full);
    EXPECT_FALSE(document_->Save());
    pf::SetFileSystemCallsForTesting(nullptr);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].first, "An error occurred while saving the document.\n\n"
                                          "Write failed: the disk is full.\n"
                                          "The file on the disk was left as it was.");
    EXPECT_EQ(dialogs_.messages[0].second, "Pebblefuzz");
    EXPECT_TRUE(document_->IsModified());
    EXPECT_EQ(ReadAll(path), old);

    // Half the old size is less than the new text needs, so the write hits the limit. The child's
    // changes to the document and the dialogs do not reach this process, so the outcome comes back
    // as text: saved or not, the modified flag, and the first message.
    const pf::test::LimitedRun run = pf::test::RunWithFileSizeLimit(old.size() / 2, [&] {
        dialogs_.messages.clear();
        const bool saved = document_->Save();
        return std::string(saved ? "saved" : "not saved") + "|" + std::to_string(document_->IsModified()) + "|" +
               (dialogs_.messages.empty() ? std::string() : dialogs_.messages[0].first);
    });
    ASSERT_TRUE(run.Survived()) << run.Failure();
    EXPECT_EQ(run.report, "not saved|1|An error occurred while saving the document.\n\n"
                          "Write failed: the file size limit was reached.\n"
                          "The file on the disk was left as it was.");
    EXPECT_EQ(ReadAll(path), old);
    // The folder holds song.pfz and nothing else after both failures.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file stays";

    // The same document saves once the obstacles are gone. The text must differ from the old one
    // because of the contraption added above.
    EXPECT_TRUE(document_->Save());
    EXPECT_NE(ReadAll(path), old);
}

} // namespace
