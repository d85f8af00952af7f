/*
 * Takes contraptions through their one-line text record: written by Record(), read back by
 * doc->ReadContraption from a pf::TextReader, and also cut short or malformed. The reader is
 * checked as closely as the object that comes back, since its failed state and the text left in it
 * tell how far the read went. Where a record is read back, the original is deleted first, so that
 * the name in the text is free to be taken again. The last tests use the same fixture for input
 * connections, the window's dirty marks and help.
 */
#include "Fixture.h"

#include <string>

#include "patch/PFContraptionText.h"

using ContraptionRecord = PatchFixture;

namespace {

// Gives the preset list of a contraption with nothing stored: twenty empty slots, with a comma
// before each one but the first.
std::string EmptyPresets()
{
    std::string text = "{ ";
    for (int i = 0; i < 20; ++i)
        text += i ? ", {  }" : "{  }";
    return text + " }";
}

} // namespace

TEST_F(ContraptionRecord, NewContraption)
{
    // In the last group, 0 0 is the patcher position, F says that the window is closed, and -1 -1
    // stands where a window position would be if one had been set.
    PFContraption* c = doc->CreateContraptionByType("Flanger");
    EXPECT_EQ(Record(*c), "Flanger\tFlanger_1\t{ 1, 4, 1, 100 2000, \"\", 0 0 0 0 0 0 0 0  }\t" + EmptyPresets() +
                              "{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t");
    PFContraption* s = doc->CreateContraptionByType("Source");
    EXPECT_EQ(Record(*s), "Source\tSource_1\t{  }\t" + EmptyPresets() + "{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t");
}

TEST_F(ContraptionRecord, RoundTripWithPresetsAndWindowState)
{
    PFContraption* c = doc->CreateContraptionByType("Flanger", "Flanger_4");
    Proc(c)->gain.SetValue(0.25);
    Proc(c)->file.SetValue("a \"quoted\" \\ path.wav");
    // Slots 0 and 19 are the two ends of the list of twenty. A value changes after each store, so
    // the live values differ from both presets and a mix-up between them would show.
    c->StorePreset(0);
    Proc(c)->band.SetValue(50.0f, 60.0f);
    c->StorePreset(19);
    Proc(c)->voices.SetValue(9);
    c->SetPatcherPosition(40, 60);
    c->FormState().SetFormPosition(100, 200);
    std::string text = Record(*c);
    EXPECT_NE(text.find("{ 40 60 F Z Z 100 200 Z Z Z Z  }\t"), std::string::npos);

    // While the original lives, Flanger_4 is taken and the contraption read back would get another
    // name, so the records could not match.
    doc->DeleteContraption(c);
    // The extra line shows that the read stops within its own record: SkipLine passes the line end
    // and the next ReadLine must give this text whole.
    pf::TextReader in(text + "\r\nnext line");
    PFContraption* back = doc->ReadContraption(in);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(in.Good());
    EXPECT_EQ(back->Name(), "Flanger_4");
    EXPECT_EQ(&back->Processor().Context()->Mutex(), &doc->GraphLock());
    EXPECT_EQ(back->GetCurrentPreset(), -1);
    // Reading sets several properties, yet the processor is to hear of one change and one reset
    // for the whole record.
    EXPECT_EQ(Proc(back)->propertyChanges, 1);
    EXPECT_EQ(Proc(back)->resets, 1);
    EXPECT_EQ(Record(*back), text);
    in.SkipLine();
    std::string line;
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, "next line");
}

TEST_F(ContraptionRecord, OpenWindowIsSavedAndReopened)
{
    PFContraption* c = doc->CreateContraptionByType("Windowed");
    EXPECT_TRUE(c->HasForm());
    EXPECT_FALSE(doc->CreateContraptionByType("Flanger")->HasForm());
    c->ShowForm();
    ASSERT_TRUE(c->FormState().IsFormOpen());
    // Nothing sets 33 and 44 on the form state; they reach the record only because writing it asks
    // the open window for its position.
    ports.forms.nextTop = 33;
    ports.forms.nextLeft = 44;
    std::string text = Record(*c);
    EXPECT_NE(text.find("{ 0 0 T Z Z 33 44 Z Z Z Z  }"), std::string::npos); // position saved first

    ports.forms.log.clear();
    doc->DeleteContraption(c); // closes the window
    EXPECT_EQ(ports.forms.log, (std::vector<std::string>{"Destroy"}));
    pf::TextReader in(text);
    PFContraption* back = doc->ReadContraption(in);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->FormState().IsFormOpen()); // opened while reading
    EXPECT_EQ(back->FormState().FormTop(), 33);

    back->FormState().FormClosed();
    EXPECT_FALSE(back->FormState().IsFormOpen());
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(ContraptionRecord, UnknownTypeThrowsBeforeReadingTheRest)
{
    pf::TextReader in("Reverb\tReverb_1\t{ 1 }\t...");
    try {
        doc->ReadContraption(in);
        FAIL() << "no error";
    } catch (const PFUnknownContraptionTypeError& error) {
        EXPECT_EQ(error.TypeName(), "Reverb");
        PFUnknownContraptionTypeError copy = error;
        // Equal addresses mean that the copy shares the type name with the original instead of
        // holding a string of its own.
        EXPECT_EQ(&copy.TypeName(), &error.TypeName());
    }
    // The type and the name are both consumed before the throw, so the reader stands at the tab
    // before the property list.
    EXPECT_EQ(in.Rest(), "\t{ 1 }\t...");
    // The exception must not leave the graph lock held, or another thread that needs it would wait
    // forever.
    EXPECT_FALSE(doc->GraphLock().HeldByCurrentThread());
    EXPECT_EQ(doc->ContraptionCount(), 0);
}

TEST_F(ContraptionRecord, MalformedRecordsFailTheStream)
{
    const std::string good = [&] {
        PFContraption* c = doc->CreateContraptionByType("Flanger");
        std::string text = Record(*c);
        doc->DeleteContraption(c);
        return text;
    }();
    // Every cut of the record fails the stream (or ends before the names) without crashing.
    for (std::size_t cut = 0; cut + 1 < good.size(); cut += 7) {
        pf::TextReader in(good.substr(0, cut));
        PFContraption* c = nullptr;
        // "Flanger" has seven letters, so the cuts at 0, 7 and 14 give no text, the whole type
        // name, and "Flanger" with part of a name. No cut leaves a partial type name, so this
        // error is not expected.
        try {
            c = doc->ReadContraption(in);
        } catch (const PFUnknownContraptionTypeError&) {
            ADD_FAILURE() << cut;
        }
        EXPECT_TRUE(in.Failed()) << cut;
        // A failed reader can still come with a contraption, which has to go before the next cut
        // asks for the same name.
        if (c)
            doc->DeleteContraption(c);
    }
    // An empty preset list keeps the presets; garbage in the list fails.
    const char* bodies[] = {"{ 1 }\t{ }{ }{ 1 2 F Z Z 3 4 Z Z Z Z  }", "{ 1 }\t{ x }{ }{ 1 2 F Z Z 3 4 Z Z Z Z  }",
                            "{ 1 }\t{ }{ }{ 1 2 F Z Z 3 Z Z Z Z  }"};
    // The third body has one number, 3, for the window position, so a Z stands where the second
    // number is due.
    const bool goodBody[] = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        pf::TextReader in(std::string("Flanger Flanger_9 ") + bodies[i]);
        PFContraption* c = doc->ReadContraption(in);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(in.Good(), goodBody[i]) << bodies[i];
        if (goodBody[i]) {
            int left = 0, top = 0;
            c->GetPatcherPosition(left, top);
            EXPECT_EQ(left, 1);
            EXPECT_EQ(top, 2);
        }
        doc->DeleteContraption(c);
    }
}

TEST_F(ContraptionRecord, InputConnectionsInletByInletInConnectionOrder)
{
    PFContraption* a = doc->CreateContraptionByType("Source");
    PFContraption* b = doc->CreateContraptionByType("Source");
    PFContraption* c = doc->CreateContraptionByType("Source");
    PFContraption* d = doc->CreateContraptionByType("Flanger");
    // Inlet 1 is connected first but must be listed last: the order goes by inlet, and by time of
    // connection only within an inlet, which gives a, b, c.
    EXPECT_TRUE(doc->Connect(*c, 0, *d, 1));
    EXPECT_TRUE(doc->Connect(*a, 0, *d, 0));
    EXPECT_TRUE(doc->Connect(*b, 0, *d, 0));
    EXPECT_FALSE(doc->Connect(*a, 0, *d, 2)); // no inlet 2
    ASSERT_EQ(d->InputConnectionCount(), 3);
    const PFContraption* expected[] = {a, b, c};
    const int inlets[] = {0, 0, 1};
    for (int k = 0; k < 3; ++k) {
        int inlet = -1, outlet = -1;
        PFContraption* from = nullptr;
        ASSERT_TRUE(d->GetInputConnection(k, inlet, from, outlet));
        EXPECT_EQ(inlet, inlets[k]);
        EXPECT_EQ(from, expected[k]);
        EXPECT_EQ(outlet, 0);
    }
    // The value 7 is one that no call here would store, so finding it afterwards shows that a
    // failed lookup leaves its outputs alone.
    int inlet = 7, outlet = 7;
    PFContraption* from = nullptr;
    EXPECT_FALSE(d->GetInputConnection(3, inlet, from, outlet));
    EXPECT_EQ(inlet, 7);
}

TEST_F(ContraptionRecord, DirtyMarksForTheWindow)
{
    PFContraption* c = doc->CreateContraptionByType("Flanger");
    TContraptionFormState& state = c->FormState();
    EXPECT_FALSE(state.HasDirtyMarks());
    c->PropertyChanged(Proc(c)->band);
    c->PropertyChanged(Proc(c)->on);
    std::vector<int> marked;
    // False means that only the marked properties need a refresh. They come in index order, on (0)
    // before band (3), although band was marked first, and taking them clears the marks.
    EXPECT_FALSE(state.TakeDirty([&](int index) { marked.push_back(index); }));
    EXPECT_EQ(marked, (std::vector<int>{0, 3}));
    EXPECT_FALSE(state.HasDirtyMarks());
    state.MarkPropertyDirty(5000); // beyond the per-property marks: everything
    c->PropertyChanged(SGPropertyTable::DummyProperty()); // not this contraption's: everything
    // True asks for a refresh of the whole window, so the callback has nothing to collect.
    EXPECT_TRUE(state.TakeDirty([](int) {}));
    c->RefreshForm();
    EXPECT_TRUE(state.TakeDirty([](int) {}));
}

TEST_F(ContraptionRecord, HelpGoesThroughThePort)
{
    doc->CreateContraptionByType("Flanger")->ShowHelp();
    doc->CreateContraptionByType("Phaser")->ShowHelp(); // no help topic
    EXPECT_EQ(ports.help.shown, (std::vector<int>{1001}));
}
