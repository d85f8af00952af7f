/*
 * Tests how a selection of contraptions becomes clipboard text and how such text becomes
 * contraptions again, through the copy, cut and paste commands as well as through the free
 * functions for writing and reading the text. Most tests call BuildChain to get a small wired
 * patch, put text on a fake clipboard or hand it over directly, and then compare names, values,
 * wiring and positions. The commands also hold an origin that moves with each copy, cut and
 * successful paste, so the order of calls decides the expected coordinates. Refused texts must
 * raise ClipboardTextError and leave document and origin as they were, even while another thread
 * processes blocks.
 */
#include "Fixture.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "patch/ContraptionClipboardText.h"
#include "patch/PFContraptionText.h"

using pf::ClipboardTextError;
using pf::PatcherPoint;
using pf::SelectedContraption;

namespace {

// The record without its type, name and window state: properties and presets.
std::string Values(PFContraption& c)
{
    // A record reads type, tab, name, tab, then groups in braces. The second tab marks where the
    // values begin, and the last "{ }" marks where to stop, so the group after it, which holds the
    // position, stays out. That lets a pasted contraption compare equal to its original although
    // it stands elsewhere.
    std::string record = Record(c);
    const std::size_t start = record.find('\t', record.find('\t') + 1) + 1;
    return record.substr(start, record.rfind("{ }") - start);
}

// Every connection arriving at c: "source outlet -> inlet".
std::vector<std::string> Inputs(PFContraption& c)
{
    // The strings follow the contraption's own connection index, so comparing two results checks
    // the order of the connections and their repeats, not just which ones exist.
    std::vector<std::string> inputs;
    for (int k = 0; k < c.InputConnectionCount(); ++k) {
        int inlet = -1;
        int outlet = -1;
        PFContraption* source = nullptr;
        c.GetInputConnection(k, inlet, source, outlet);
        inputs.push_back(source->Name() + " " + std::to_string(outlet) + " -> " + std::to_string(inlet));
    }
    return inputs;
}

PatcherPoint Position(PFContraption& c)
{
    PatcherPoint p;
    c.GetPatcherPosition(p.x, p.y);
    return p;
}

} // namespace

// The patch is not built in a set-up step: each test that needs it calls BuildChain itself, so a
// test can also start from an empty document.
class Clipboard : public PatchFixture {
protected:
    // Source_1 -> Flanger_1 -> Phaser_1 -> Sink_1, and Source_1 -> Sink_1; the first three at
    // (100, 50), (180, 40), (260, 90), the sink further right.
    void BuildChain()
    {
        source1 = doc->CreateContraptionByType("Source");
        flanger1 = doc->CreateContraptionByType("Flanger");
        phaser1 = doc->CreateContraptionByType("Phaser");
        sink1 = doc->CreateContraptionByType("Sink");
        Place(source1, {100, 50});
        Place(flanger1, {180, 40});
        Place(phaser1, {260, 90});
        Place(sink1, {400, 40});
        // ASSERT_TRUE returns from the function it stands in, which is why this helper returns
        // void. The sink ends up with two inputs, one from the phaser and one straight from the
        // source, so tests can tell a connection inside a selection from one that crosses its
        // edge.
        ASSERT_TRUE(doc->Connect(*source1, 0, *flanger1, 0));
        ASSERT_TRUE(doc->Connect(*flanger1, 0, *phaser1, 1));
        ASSERT_TRUE(doc->Connect(*phaser1, 0, *sink1, 0));
        ASSERT_TRUE(doc->Connect(*source1, 0, *sink1, 0));
        // Values, both presets and the phaser's switch are set explicitly here, so that a paste
        // has something to carry. The file name holds a space and a slash to exercise the quoting
        // of texts.
        Proc(flanger1)->gain.SetValue(0.5);
        Proc(flanger1)->file.SetValue("drums/a kick.wav");
        Proc(flanger1)->band.SetValue(300.0f, 900.0f);
        flanger1->StorePreset(0);
        // Changing the voices between the two StorePreset calls makes presets 0 and 7 differ, so a
        // paste that mixed them up or lost one would show in the record.
        Proc(flanger1)->voices.SetValue(7);
        flanger1->StorePreset(7);
        Proc(phaser1)->on.SetValue(false);
    }
    static void Place(PFContraption* c, PatcherPoint at) { c->SetPatcherPosition(at.x, at.y); }
    // Keeps the order of the arguments. That order matters: records are written in selection
    // order, and the pasted contraptions come back in the same order, so tests may address them by
    // index.
    static std::vector<SelectedContraption> Selection(std::initializer_list<PFContraption*> contraptions)
    {
        std::vector<SelectedContraption> selection;
        for (PFContraption* c : contraptions)
            selection.push_back({c, Position(*c)});
        return selection;
    }
    // Reads the positions at the time of the call, so the list must be built anew after anything
    // is moved, pasted or deleted.
    std::vector<SelectedContraption> All() const
    {
        std::vector<SelectedContraption> all;
        for (int i = 0; i < doc->ContraptionCount(); ++i)
            all.push_back({doc->GetContraption(i), Position(*doc->GetContraption(i))});
        return all;
    }
    // Everything a paste could change: every record (names, values, presets, positions) and the
    // connections among them.
    std::string PatchState() { return pf::WriteContraptionsText(*doc, All()); }
    // Looks the name up in the factory instead of going through a stored pointer, so it still
    // works after a test has replaced the whole document.
    PFContraption* Find(const std::string& name) { return PFContraptionFactory::Instance().FindContraption(name); }

    // Makes the document as saved, so that a paste's mark can be seen.
    void MarkSaved()
    {
        // The process id in the name keeps test processes that run side by side from writing to
        // the same file.
        const std::string path =
            (std::filesystem::temp_directory_path() / ("pf-clipboard-" + std::to_string(::getpid()) + ".pfz")).string();
        dialogs.savePaths.push_back(path);
        ASSERT_TRUE(doc->SaveAs());
        // Only the cleared modified mark is wanted, so the file goes away at once and nothing is
        // left in the temporary directory.
        std::filesystem::remove(path);
        ASSERT_FALSE(doc->IsModified());
    }

    // Works on the fixture's fake clipboard, so a test can read or replace the text between two
    // commands. The ports belong to the base class and are therefore constructed before this
    // member takes their address.
    pf::ContraptionCopyPaste commands{&ports.clipboard};
    // These four pointers own nothing. They go stale when the contraption is deleted or the
    // document destroyed, so a test that does so must take the new pointers from the paste or look
    // the names up again.
    PFContraption* source1 = nullptr;
    PFContraption* flanger1 = nullptr;
    PFContraption* phaser1 = nullptr;
    PFContraption* sink1 = nullptr;
};

// Pins the exact text, so a change to the format fails here first. Records follow the order of the
// selection, and positions are written relative to the selection's top left corner.
TEST_F(Clipboard, TextOfASelection)
{
    BuildChain();
    // Only the connections between selected contraptions are copied (not those to the sink).
    PatcherPoint corner;
    const std::string text = pf::WriteContraptionsText(*doc, Selection({phaser1, flanger1, source1}), &corner);
    // The corner takes the smallest x and the smallest y separately, so it need not be where any
    // contraption stands: x 100 comes from the source and y 40 from the flanger.
    EXPECT_EQ(corner, (PatcherPoint{100, 40}));
    // Each expected record is the live one with its position made relative to the corner: the
    // phaser at (260, 90) becomes 160 50, the flanger 80 0 and the source 0 10. The 9 is the
    // length of the replaced piece, such as "{ 260 90 ". The connections also come out in an order
    // that matches the selection, not the order in which BuildChain made them.
    EXPECT_EQ(text, "contraptions:\n"
                    "\t" + Record(*phaser1).replace(Record(*phaser1).find("{ 260 90 "), 9, "{ 160 50 ") + "\n"
                    "\t" + Record(*flanger1).replace(Record(*flanger1).find("{ 180 40 "), 9, "{ 80 0 ") + "\n"
                    "\t" + Record(*source1).replace(Record(*source1).find("{ 100 50 "), 9, "{ 0 10 ") + "\n"
                    "connections:\n"
                    "\tFlanger_1\t0\tPhaser_1\t1\n"
                    "\tSource_1\t0\tFlanger_1\t0\n"
                    "end\n");
    // Writing leaves every contraption where it stood.
    EXPECT_EQ(Position(*phaser1), (PatcherPoint{260, 90}));
    EXPECT_EQ(Position(*source1), (PatcherPoint{100, 50}));
    // An empty selection gives an empty text, without even the section line.
    EXPECT_EQ(pf::WriteContraptionsText(*doc, {}), "");
}

// The round trip: a selection copied from one document and pasted into a second one comes back
// with the same types, values, presets, window state and wiring.
TEST_F(Clipboard, PastedIntoASecondDocument)
{
    BuildChain();
    PFContraption* windowed = doc->CreateContraptionByType("Windowed");
    Place(windowed, {120, 200});
    windowed->ShowForm();
    ASSERT_TRUE(doc->Connect(*phaser1, 0, *windowed, 0));
    ASSERT_TRUE(doc->Connect(*phaser1, 0, *windowed, 0));  // a repeated connection stays repeated
    commands.Copy(*doc, Selection({source1, flanger1, phaser1, windowed, sink1}));

    // Everything needed for the comparison is kept as strings under the contraption's name,
    // because the pointers do not outlive the first document.
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> inputs;
    for (PFContraption* c : {source1, flanger1, phaser1, windowed, sink1}) {
        values[c->Name()] = Values(*c);
        inputs[c->Name()] = Inputs(*c);
    }

    // The second document: the first is gone with all its contraptions.
    PFDocument::DestroyInstance();
    ASSERT_EQ(PFContraptionFactory::Instance().ContraptionCount(), 0);
    doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
    // Drops what the windows logged so far, including the ShowForm above, so that the single
    // "Show" expected below can come only from the paste.
    ports.forms.log.clear();

    const pf::PastedContraptions pasted = commands.Paste(*doc);
    // The window that was open opens again, once the paste has been made.
    EXPECT_EQ(ports.forms.log, std::vector<std::string>{"Show"});
    ASSERT_EQ(pasted.contraptions.size(), 5u);
    // Four connections from BuildChain and the repeated one from phaser to window, counted twice,
    // make six.
    EXPECT_EQ(pasted.connections.size(), 6u);
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(doc->ContraptionCount(), 5);
    for (PFContraption* c : pasted.contraptions) {
        SCOPED_TRACE(c->Name());
        ASSERT_EQ(values.count(c->Name()), 1u);  // the same names: they are free here
        EXPECT_EQ(c->TypeName(), c->Name().substr(0, c->Name().find('_')));
        EXPECT_EQ(Values(*c), values[c->Name()]);
        EXPECT_EQ(Inputs(*c), inputs[c->Name()]);
        // The processor must be attached to the new document's graph, or it would never be run by
        // that document's ProcessBlock.
        EXPECT_EQ(c->Processor().Context(), &doc->Graph());
    }
    // The copy was taken at (100, 40) and set the origin 25 beyond it.
    EXPECT_EQ(Position(*Find("Source_1")), (PatcherPoint{125, 75}));
    EXPECT_EQ(Position(*Find("Windowed_1")), (PatcherPoint{145, 225}));
    EXPECT_TRUE(Find("Windowed_1")->FormState().IsFormOpen());

    // The pasted group runs: the source's constant reaches the flanger at its pasted gain.
    doc->ProcessBlock();
    EXPECT_EQ(Proc(Find("Flanger_1"))->OutletSignal(0)[0], 0.5f);
}

TEST_F(Clipboard, EachPasteIsANewGroupBesideTheLast)
{
    BuildChain();
    commands.Copy(*doc, Selection({source1, flanger1}));
    // The originals still hold the number 1, and the first pasted group is left in place, so each
    // round has to move on to the next free number.
    const std::vector<std::string> names[] = {{"Source_2", "Flanger_2"}, {"Source_3", "Flanger_3"}};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const pf::PastedContraptions pasted = commands.Paste(*doc);
        ASSERT_EQ(pasted.contraptions.size(), 2u);
        EXPECT_EQ(pasted.contraptions[0]->Name(), names[round][0]);
        EXPECT_EQ(pasted.contraptions[1]->Name(), names[round][1]);
        // Copying sets the origin 25 beyond the corner, and each paste moves it on by another 25.
        // The shift is therefore 25 in the first round and 50 in the second.
        const int shift = 25 * (round + 1);
        EXPECT_EQ(Position(*pasted.contraptions[0]), (PatcherPoint{100 + shift, 50 + shift}));
        EXPECT_EQ(Position(*pasted.contraptions[1]), (PatcherPoint{180 + shift, 40 + shift}));
        // Wired among itself only, never to the originals.
        EXPECT_EQ(Inputs(*pasted.contraptions[1]), std::vector<std::string>{names[round][0] + " 0 -> 0"});
        EXPECT_TRUE(Inputs(*pasted.contraptions[0]).empty());
    }
    EXPECT_EQ(Inputs(*flanger1), std::vector<std::string>{"Source_1 0 -> 0"});
    EXPECT_EQ(Inputs(*sink1).size(), 2u);
    // From the corner (100, 40), the copy and two pastes add 25 each, so the next paste would go
    // to (175, 115).
    EXPECT_EQ(commands.Origin(), (PatcherPoint{175, 115}));
}

// After a cut the origin is the corner itself, without the step of 25 that a copy adds, so the
// first paste lands exactly where the group stood.
TEST_F(Clipboard, CutThenPastePutsTheGroupBack)
{
    BuildChain();
    const auto selection = Selection({flanger1, phaser1});
    commands.Cut(*doc, selection);
    // Cut only writes the text and sets the origin; deleting the contraptions is left to the
    // caller. Here it also frees the names Flanger_1 and Phaser_1 for the paste.
    doc->DeleteContraption(flanger1);
    doc->DeleteContraption(phaser1);
    ASSERT_EQ(doc->ContraptionCount(), 2);

    const pf::PastedContraptions pasted = commands.Paste(*doc);
    ASSERT_EQ(pasted.contraptions.size(), 2u);
    EXPECT_EQ(pasted.contraptions[0]->Name(), "Flanger_1");
    EXPECT_EQ(pasted.contraptions[1]->Name(), "Phaser_1");
    EXPECT_EQ(Position(*pasted.contraptions[0]), (PatcherPoint{180, 40}));
    EXPECT_EQ(Position(*pasted.contraptions[1]), (PatcherPoint{260, 90}));
    // Only the wiring inside the cut group comes back.
    EXPECT_EQ(Inputs(*pasted.contraptions[1]), std::vector<std::string>{"Flanger_1 0 -> 1"});
    EXPECT_TRUE(Inputs(*pasted.contraptions[0]).empty());
    // The phaser's connection to the sink crossed the edge of the cut group, so it is not in the
    // text and is gone for good. The one from the source never touched the group and stays.
    EXPECT_EQ(Inputs(*sink1), std::vector<std::string>{"Source_1 0 -> 0"});
}

// Whatever Cut puts on the clipboard pastes back whole: texts holding line breaks, carriage
// returns, quotes and backslashes (file names may), and selections of any size.
TEST_F(Clipboard, CutThenPasteBringsBackWhateverWasCut)
{
    BuildChain();
    for (const std::string file : {"take\n2.wav", "a\rb", "line\r\nbreak \"quoted\" back\\slash\r\n", "\n"}) {
        SCOPED_TRACE(file);
        Proc(flanger1)->file.SetValue(file);
        const std::string flangerValues = Values(*flanger1);
        ASSERT_TRUE(commands.Cut(*doc, Selection({source1, flanger1, phaser1})));
        for (PFContraption* c : {source1, flanger1, phaser1})
            doc->DeleteContraption(c);
        const pf::PastedContraptions pasted = commands.Paste(*doc);
        ASSERT_EQ(pasted.contraptions.size(), 3u);
        // The old pointers died with the deletion, so the next round must work on the pasted
        // contraptions. They arrive in the order in which they were selected.
        source1 = pasted.contraptions[0];
        flanger1 = pasted.contraptions[1];
        phaser1 = pasted.contraptions[2];
        EXPECT_EQ(Proc(flanger1)->file.Get(), file);
        EXPECT_EQ(Values(*flanger1), flangerValues);
        EXPECT_EQ(Inputs(*phaser1), std::vector<std::string>{"Flanger_1 0 -> 1"});
        EXPECT_EQ(Position(*phaser1), (PatcherPoint{260, 90}));
    }

    // More contraptions and connections than any fixed limit would hold.
    std::vector<PFContraption*> many;
    for (int i = 0; i < 1100; ++i)
        many.push_back(doc->CreateContraptionByType(i % 2 ? "Phaser" : "Flanger"));
    ASSERT_EQ(std::count(many.begin(), many.end(), nullptr), 0);
    // Wires the contraptions into a ring, the last one feeding the first. 4200 is three full
    // rounds of 1100 plus 900, and as 1100 is even, every round uses the same inlets again. The
    // first 900 links thus exist four times and the others three times, which also tests that
    // repeats survive in large numbers.
    for (int i = 0; i < 4200; ++i)
        ASSERT_TRUE(doc->Connect(*many[i % 1100], 0, *many[(i + 1) % 1100], i % 2));
    std::vector<SelectedContraption> selection;
    for (PFContraption* c : many)
        selection.push_back({c, Position(*c)});
    const std::string text = pf::WriteContraptionsText(*doc, selection);
    ASSERT_TRUE(commands.Cut(*doc, selection));
    for (PFContraption* c : many)
        doc->DeleteContraption(c);
    const pf::PastedContraptions pasted = commands.Paste(*doc);
    EXPECT_EQ(pasted.contraptions.size(), 1100u);
    EXPECT_EQ(pasted.connections.size(), 4200u);
    std::vector<SelectedContraption> again;
    for (PFContraption* c : pasted.contraptions)
        again.push_back({c, Position(*c)});
    // The two texts can be compared directly because deleting the originals freed their names and
    // because positions are written relative to the corner.
    EXPECT_EQ(pf::WriteContraptionsText(*doc, again), text);
}

// Cut lets the selection go only when the clipboard gives its text back whole.
TEST_F(Clipboard, CutNeedsItsTextBack)
{
    // A clipboard that drops carriage returns, or keeps nothing.
    class LossyClipboard : public PFClipboard {
    public:
        bool keeps = true;
        std::optional<std::string> text;
        std::optional<std::string> GetText() override { return text; }
        void SetText(const std::string& value) override
        {
            if (!keeps)
                return;
            text = value;
            std::erase(*text, '\r');
        }
    } lossy;
    pf::ContraptionCopyPaste cutter(&lossy);
    BuildChain();
    EXPECT_FALSE(cutter.Cut(*doc, {}));
    // This text holds no carriage return, so the lossy clipboard returns it unchanged and the cut
    // is accepted. It sets the origin that the refused cuts below must leave alone.
    EXPECT_TRUE(cutter.Cut(*doc, Selection({flanger1, phaser1})));
    EXPECT_EQ(cutter.Origin(), (PatcherPoint{180, 40}));

    // The carriage return in the file name is lost on the way through the clipboard, so the text
    // read back differs from the text written and Cut must throw.
    Proc(flanger1)->file.SetValue("a\rb.wav");
    try {
        cutter.Cut(*doc, Selection({phaser1, flanger1, source1}));
        ADD_FAILURE() << "cut";
    } catch (const ClipboardTextError& error) {
        EXPECT_NE(std::string(error.what()).find("Nothing was cut"), std::string::npos) << error.what();
    }
    lossy.keeps = false;
    lossy.text.reset();
    EXPECT_THROW(cutter.Cut(*doc, Selection({source1})), ClipboardTextError);
    // Had either refused cut moved the origin, it would now be (100, 40) or (100, 50), as both
    // selections include the source.
    EXPECT_EQ(cutter.Origin(), (PatcherPoint{180, 40}));
}

TEST_F(Clipboard, PasteAtAPointAndEmptySelections)
{
    BuildChain();
    commands.Copy(*doc, {});  // nothing selected: nothing happens
    // Copying nothing must not overwrite the clipboard, so whatever the user had there remains.
    EXPECT_FALSE(ports.clipboard.text.has_value());
    EXPECT_FALSE(commands.CanPaste());
    EXPECT_TRUE(commands.Paste(*doc).contraptions.empty());
    EXPECT_EQ(commands.Origin(), (PatcherPoint{25, 25}));

    commands.Copy(*doc, Selection({flanger1, phaser1}));
    EXPECT_TRUE(commands.CanPaste());
    // The given point replaces the origin that the copy had set. The corner (180, 40) goes to
    // (500, 600), the phaser keeps its distance of (80, 50) from it, and the origin moves on to 25
    // beyond the point.
    const pf::PastedContraptions pasted = commands.PasteAt(*doc, {500, 600});
    ASSERT_EQ(pasted.contraptions.size(), 2u);
    EXPECT_EQ(Position(*pasted.contraptions[0]), (PatcherPoint{500, 600}));
    EXPECT_EQ(Position(*pasted.contraptions[1]), (PatcherPoint{580, 650}));
    EXPECT_EQ(commands.Origin(), (PatcherPoint{525, 625}));

    // A text that is no contraptions text is not pasted.
    ports.clipboard.text = "some words";
    EXPECT_FALSE(commands.CanPaste());
    EXPECT_TRUE(commands.Paste(*doc).contraptions.empty());
    EXPECT_EQ(commands.Origin(), (PatcherPoint{525, 625}));
}

// The check looks only at how the text begins: the section name must stand at the very start, in
// lower case, with at least one character after it. It does not tell whether the rest can be read.
TEST(ClipboardText, PasteTest)
{
    const struct {
        std::string text;
        bool pastable;
    } cases[] = {
        {"contraptions:", false},  // 13 characters are not more than 13
        {"contraptions:\n", true},
        {"contraptions:\r\n\tFlanger\tFlanger_1", true},
        {" contraptions:\n", false},
        {"Contraptions:\n", false},
        {"preset: Flanger { }", false},
        {"", false},
        {std::string(100, 'x') + "contraptions:\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pf::IsContraptionsText(c.text), c.pastable) << c.text;
}

// Texts that are pasted in part or read leniently, as a hand-edited text may need.
TEST_F(Clipboard, LenientTexts)
{
    BuildChain();
    // The document now has its SoundIn, so the record of a second one in the cases below cannot be
    // made.
    PFContraption* soundIn = doc->CreateContraptionByType("SoundIn");
    ASSERT_NE(soundIn, nullptr);
    const std::string flanger = "\tFlanger\tFlanger_9\t{ 1, 4, 0.25, 100 2000, \"\", 0 0 0 0 0 0 0 0  }\t{ }{ }"
                                "{ 10 20 F Z Z -1 -1 Z Z Z Z  }\t";
    // The names in "made" are in the order of pasting. The record with the odd name becomes
    // Flanger_2 because BuildChain's Flanger_1 holds the first number.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> made;
        std::vector<std::string> flangerInputs;
    } cases[] = {
        {"no end line", "contraptions:\n" + flanger + "\nconnections:\n", {"Flanger_9"}, {}},
        {"line feeds and carriage returns",
         "contraptions:\r\n" + flanger + "\r\n\tSource\tSource_7\t{  }\t{ }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\r\n"
         "connections:\r\n\tSource_7\t0\tFlanger_9\t1\r\nend\r\n",
         {"Flanger_9", "Source_7"}, {"Source_7 0 -> 1"}},
        {"a section of its own is passed over with its lines",
         "contraptions:\n" + flanger + "\nnotes:\n\tnot a record\n\tnor this\nend\n", {"Flanger_9"}, {}},
        {"a second SoundIn is passed over with its connections",
         "contraptions:\n" + flanger + "\n\tSoundIn\tSoundIn\t{  }\t{ }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\n"
         "connections:\n\tSoundIn\t0\tFlanger_9\t0\nend\n",
         {"Flanger_9"}, {}},
        {"a name the document could not read back asks for none",
         "contraptions:\n\tFlanger\t\"odd name_3\"\t{ 1, 4, 0.25, 100 2000, \"\", 0 0 0 0 0 0 0 0  }\t{ }{ }"
         "{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\nend\n",
         {"Flanger_2"}, {}},
        {"what follows end is not read", "contraptions:\n" + flanger + "\nend\n\tjunk\ngarbage", {"Flanger_9"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = doc->ContraptionCount();
        const pf::PastedContraptions pasted = pf::PasteContraptionsText(*doc, c.text, {0, 0});
        std::vector<std::string> made;
        for (PFContraption* p : pasted.contraptions)
            made.push_back(p->Name());
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(doc->ContraptionCount(), before + static_cast<int>(c.made.size()));
        // The flanger is the first record in every case, so front() is the contraption whose
        // inputs are listed. The guard keeps a failed paste from calling front() on an empty
        // vector.
        if (!pasted.contraptions.empty()) {
            EXPECT_EQ(Inputs(*pasted.contraptions.front()), c.flangerInputs);
        }
        // Removing the pasted contraptions frees Flanger_9 again, which the next case expects to
        // get under that very name.
        for (PFContraption* p : pasted.contraptions)
            doc->DeleteContraption(p);
    }
    EXPECT_TRUE(Inputs(*soundIn).empty());
}

// A text that cannot be pasted whole changes nothing: no contraption, connection, name, number
// or modified mark is left behind, and the message says why.
TEST_F(Clipboard, HostileTextsChangeNothing)
{
    BuildChain();
    // Building the chain has modified the document, so the mark must be cleared first; otherwise a
    // refused paste that set it would go unnoticed.
    MarkSaved();
    const std::string before = PatchState();

    const std::string head = "contraptions:\n";
    const std::string good = "\tFlanger\tFlanger_2\t{ 1, 4, 0.25, 100 2000, \"\", 0 0 0 0 0 0 0 0  }\t{ }{ }"
                             "{ 0 0 T Z Z -1 -1 Z Z Z Z  }\t\n"
                             "\tSource\tSource_5\t{  }\t{ }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\n";

    const struct {
        const char* what;
        std::string text;
        std::string message;  // a part of the message
    } cases[] = {
        {"first line is no section name", "contraptions:junk\n" + good, "does not hold contraptions"},
        {"unknown type after good lines",
         head + good + "\tPlugin\tPlugin_1\t{  }\t{ }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\n",
         "line 4 of the clipboard text names the contraption type \"Plugin\", which is not available"},
        {"NUL inside a type name", head + std::string("\tFla\0nger\tFlanger_3\t{ }\n", 24),
         "type \"Fla?nger\", which is not available"},
        {"damaged record after a good one",
         head + good + "\tFlanger\tFlanger_3\t{ 1, 4, oops }\t{ }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\n",
         "line 4 of the clipboard text holds a damaged record of \"Flanger_3\""},
        {"record cut short", head + good + "\tFlanger\tFlanger_3\t{ 1, 4, 0.25, 100 2000, \"\", 0 0 0",
         "damaged record"},
        {"type without a name", head + "\tFlanger\n", "is not a contraption record"},
        {"tab at the very end", head + good + "\t", "line 4 of the clipboard text is not a contraption record"},
        {"two contraptions of one old name", head + good + "\tSource\tFlanger_2\t{  }\t{ }{ }{ 0 0 F Z Z 1 1 Z Z Z Z  }\t\n",
         "names the contraption \"Flanger_2\" a second time"},
        {"connection to a name not in the text", head + good + "connections:\n\tSource_5\t0\tPhaser_1\t0\n",
         "connects \"Phaser_1\", which is no contraption of the text"},
        {"outlet past the last", head + good + "connections:\n\tSource_5\t1\tFlanger_2\t0\n",
         "line 5 of the clipboard text connects outlet 1 of \"Source_5\", which has 1 outlets"},
        {"negative inlet", head + good + "connections:\n\tSource_5\t0\tFlanger_2\t-1\n", "connects inlet -1"},
        {"inlet past the last", head + good + "connections:\n\tSource_5\t0\tFlanger_2\t2\n", "which has 2 inlets"},
        {"index past any int", head + good + "connections:\n\tSource_5\t0\tFlanger_2\t99999999999\n",
         "is not a connection"},
        {"connection without its inlet", head + good + "connections:\n\tSource_5\t0\tFlanger_2\n", "is not a connection"},
        {"unterminated quoted text", head + "\tFlanger\tFlanger_3\t{ 1, 4, 0.25, 100 2000, \"a\nb\n", "damaged record"},
        {"line numbers count the breaks inside texts",
         head + "\tFlanger\tFlanger_3\t{ 1, 4, 0.25, 100 2000, \"a\nb\r\nc\rd\", 0 0 0 0 0 0 0 0  }\t{ }{ }"
                "{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t\n\tPlugin\tPlugin_1\t{  }\n",
         "line 6 of the clipboard text names the contraption type \"Plugin\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ports.forms.log.clear();
        try {
            // A try block is used instead of EXPECT_THROW because the wording of the message is
            // checked too; reaching the next line means that the text was wrongly accepted.
            pf::PasteContraptionsText(*doc, c.text, {0, 0});
            ADD_FAILURE() << "pasted";
        } catch (const ClipboardTextError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("Nothing was pasted"), std::string::npos);
        }
        EXPECT_EQ(PatchState(), before);
        EXPECT_FALSE(doc->IsModified());
        EXPECT_TRUE(ports.forms.log.empty());  // no window opened, even for a moment
    }
    // The numbers the refused pastes had taken are free again.
    EXPECT_EQ(doc->CreateContraptionByType("Flanger")->Name(), "Flanger_2");
    // Asks for the name by itself, which shows that the refused records no longer hold it.
    EXPECT_EQ(doc->CreateContraptionByType("Source", "Source_5")->Name(), "Source_5");

    // Through the commands, a refused paste leaves the origin where it was.
    ports.clipboard.text = head + good + "connections:\n\tSource_5\t3\tFlanger_2\t0\n";
    // Source_5 has a single outlet, so outlet 3 is refused. An accepted paste would have moved the
    // origin to (325, 325).
    EXPECT_THROW(commands.PasteAt(*doc, {300, 300}), ClipboardTextError);
    EXPECT_EQ(commands.Origin(), (PatcherPoint{25, 25}));
}

TEST_F(Clipboard, PositionsStayWithinThePane)
{
    // Adding these coordinates to the paste point would overflow an int in both directions: x
    // would be 4294966647 and y -4294966648. The result has to stop at the pane's limits, not wrap
    // around.
    const std::string text = "contraptions:\n\tSource\tSource_1\t{  }\t{ }{ }{ 2147483647 -2147483648 F Z Z -1 -1 Z Z Z Z  }\t\n";
    const pf::PastedContraptions pasted = pf::PasteContraptionsText(*doc, text, {2147483000, -2147483000});
    ASSERT_EQ(pasted.contraptions.size(), 1u);
    EXPECT_EQ(Position(*pasted.contraptions[0]), (PatcherPoint{pf::kMaxPatcherCoordinate, -pf::kMaxPatcherCoordinate}));
}

// Pastes, accepted and refused, while the audio thread runs blocks of the patch: each contraption
// is read under the graph lock and a refused one leaves the graph again (checked by the sanitizer
// builds).
TEST_F(Clipboard, PasteWhileBlocksRun)
{
    BuildChain();
    commands.Copy(*doc, Selection({source1, flanger1, phaser1}));
    const std::string good = *ports.clipboard.text;
    // Cuts the text before its end line and adds a connection to an inlet the phaser does not
    // have. The fault comes last, after all the records, so the refusal has contraptions to take
    // back.
    const std::string bad = good.substr(0, good.find("end\n")) + "\tFlanger_1\t0\tPhaser_1\t7\n";

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load())
            doc->ProcessBlock();
    });
    for (int round = 0; round < 20; ++round) {
        // The checks inside this loop are EXPECT and not ASSERT, because an early return would
        // destroy the running thread object unjoined and end the whole program.
        EXPECT_THROW(pf::PasteContraptionsText(*doc, bad, {0, 0}), ClipboardTextError);
        const pf::PastedContraptions pasted = commands.Paste(*doc);
        EXPECT_EQ(pasted.connections.size(), 2u);
        for (PFContraption* c : pasted.contraptions)
            doc->DeleteContraption(c);
    }
    stop.store(true);
    audio.join();
    // Only the four contraptions of BuildChain remain: the refused pastes left none behind and the
    // accepted ones were deleted in each round.
    EXPECT_EQ(doc->ContraptionCount(), 4);
}
