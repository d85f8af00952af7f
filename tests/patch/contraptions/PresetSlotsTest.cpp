#include "Fixture.h"

#include <optional>
#include <string>

#include "patch/PFContraptionText.h"

using PresetSlots = PatchFixture;

TEST_F(PresetSlots, CurrentPresetStates)
{
    PFContraption* c = doc->CreateContraptionByType("Flanger");
    auto& p = *Proc(c);
    EXPECT_EQ(c->GetCurrentPreset(), -1);

    c->StorePreset(3);
    EXPECT_EQ(c->GetCurrentPreset(), 3);
    EXPECT_TRUE(c->IsPresetStored(3));
    EXPECT_TRUE(doc->IsModified());

    p.gain.SetValue(0.5);
    c->RecallPreset(3); // the current slot: ignored
    EXPECT_EQ(p.gain.Get(), 0.5);
    EXPECT_EQ(p.propertyChanges, 0);

    c->ClearCurrentPreset(); // what an edit through a control does
    c->RecallPreset(3);
    EXPECT_EQ(p.gain.Get(), 1.0);
    EXPECT_EQ(p.propertyChanges, 1);
    EXPECT_EQ(c->GetCurrentPreset(), 3);
    EXPECT_TRUE(c->FormState().HasDirtyMarks()); // the window will refresh

    p.gain.SetValue(0.75);
    c->RecallPreset(5); // empty: no property changes, but it becomes current
    EXPECT_EQ(p.gain.Get(), 0.75);
    EXPECT_EQ(c->GetCurrentPreset(), 5);

    c->ClearPreset(5);
    EXPECT_EQ(c->GetCurrentPreset(), -1);
    c->StorePreset(4);
    c->ClearPreset(3); // not current: stays
    EXPECT_EQ(c->GetCurrentPreset(), 4);
    EXPECT_FALSE(c->IsPresetStored(3));

    // Out of range: nothing.
    c->StorePreset(20);
    c->ClearPreset(-1);
    c->RecallPreset(20);
    EXPECT_FALSE(c->IsPresetStored(20));
    EXPECT_FALSE(c->IsPresetStored(-1));
    EXPECT_EQ(c->GetCurrentPreset(), 4);
}

TEST_F(PresetSlots, CopyCutPaste)
{
    PFContraption* flanger1 = doc->CreateContraptionByType("Flanger");
    PFContraption* flanger2 = doc->CreateContraptionByType("Flanger");
    PFContraption* phaser1 = doc->CreateContraptionByType("Phaser");
    Proc(flanger1)->voices.SetValue(7);
    flanger1->StorePreset(2);
    flanger1->CopyPreset(2);
    EXPECT_EQ(ports.clipboard.text, "preset: Flanger { 1, 7, 1, 100 2000, \"\", 0 0 0 0 0 0 0 0  }");
    EXPECT_TRUE(flanger2->CanPastePreset());
    EXPECT_FALSE(phaser1->CanPastePreset());

    flanger2->StorePreset(6);
    flanger2->PastePreset(6);
    EXPECT_EQ(flanger2->GetCurrentPreset(), -1); // pasting over the current slot
    flanger2->RecallPreset(6);
    EXPECT_EQ(Proc(flanger2)->voices.Get(), 7);

    phaser1->PastePreset(0); // refused
    EXPECT_FALSE(phaser1->IsPresetStored(0));
    // So is a type whose name merely begins with this one's: "{  }" would have emptied the slot.
    const std::optional<std::string> copied = ports.clipboard.text;
    ports.clipboard.text = "preset: FlangerX {  }";
    flanger2->PastePreset(6);
    EXPECT_TRUE(flanger2->IsPresetStored(6));
    ports.clipboard.text = copied;

    flanger1->CutPreset(2);
    EXPECT_FALSE(flanger1->IsPresetStored(2));
    EXPECT_EQ(flanger1->GetCurrentPreset(), -1);
    ASSERT_TRUE(ports.clipboard.text.has_value());
    EXPECT_EQ(ports.clipboard.text->rfind("preset: Flanger { 1, 7", 0), 0u);

    // A bad record leaves the slot as it was.
    ports.clipboard.text = "preset: Flanger { 0, 9, x }";
    flanger2->PastePreset(6);
    flanger2->ClearCurrentPreset();
    flanger2->RecallPreset(6);
    EXPECT_EQ(Proc(flanger2)->voices.Get(), 7);
    // "{  }" empties it.
    ports.clipboard.text = "preset: Flanger {  }";
    flanger2->PastePreset(6);
    EXPECT_FALSE(flanger2->IsPresetStored(6));
    // A record with one value into an empty slot keeps the live values of the rest.
    Proc(flanger2)->voices.SetValue(3);
    ports.clipboard.text = "preset: Flanger { 0 }";
    flanger2->PastePreset(8);
    EXPECT_EQ(flanger2->Preset(8).Value(0).Kind(), SGKindBool);
    pf::TextWriter out;
    flanger2->Preset(8).Write(out);
    EXPECT_EQ(out.Text(), "{ 0, 3, 1, 100 2000, \"\", 0 0 0 0 0 0 0 0  }");
}

TEST_F(PresetSlots, PasteTest)
{
    PFContraption* flanger = doc->CreateContraptionByType("Flanger");
    struct Case {
        std::string text;
        bool pastable;
    };
    const Case cases[] = {
        {"preset: Flanger {  }", true},
        {"preset: Flanger", false},           // only the prefix and the name
        {"preset: Flanger ", true},           // longer than name + 8 (the record read then fails)
        {"preset: Flang {  }", false},        // a shorter type name
        {"preset: Phaser {  }", false},
        {"preset: FlangerX {  }", false},     // another type whose name begins with this one's
        {"preset: Flanger{  }", false},       // the type name ends at a blank
        {"preset: Flanger\t{  }", false},
        {"preset? Flanger {  }", false},
        {"preset:_Flanger {  }", true},       // the eighth character is not examined
        {"", false},
    };
    for (const Case& c : cases) {
        ports.clipboard.text = c.text;
        EXPECT_EQ(flanger->CanPastePreset(), c.pastable) << c.text;
    }
    ports.clipboard.text.reset();
    EXPECT_FALSE(flanger->CanPastePreset());
}

TEST_F(PresetSlots, LongTypeNamesNeverPaste)
{
    // Only the first 62 characters are examined: a type name of 54 or more cannot pass.
    std::string longName(54, 'L');
    pf::test::TestMaker<pf::test::TestProcessor> maker{longName, "Plug-ins"};
    ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(maker), 0);
    PFContraption* c = doc->CreateContraptionByType(longName);
    c->StorePreset(0);
    c->CopyPreset(0);
    EXPECT_FALSE(c->CanPastePreset());
    std::string shorter(53, 'S');
    pf::test::TestMaker<pf::test::TestProcessor> maker2{shorter, "Plug-ins"};
    ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(maker2), 0);
    PFContraption* d = doc->CreateContraptionByType(shorter);
    d->StorePreset(0);
    d->CopyPreset(0);
    EXPECT_TRUE(d->CanPastePreset());
    doc->DeleteContraption(c);
    doc->DeleteContraption(d);
    PFContraptionFactory::Instance().UnregisterMaker(maker);
    PFContraptionFactory::Instance().UnregisterMaker(maker2);
}

TEST_F(PresetSlots, RunTimeTablesWorkLikeAnyOther)
{
    pf::test::TestPluginMaker plugin{"Chorus", {"  Rate of change", "Depth", "Mix"}};
    ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(plugin), 0);
    PFContraption* c = doc->CreateContraptionByType("Chorus");
    auto& p = static_cast<pf::test::TestPluginProcessor&>(c->Processor());
    EXPECT_EQ(c->Properties().IndexOf("Rate of"), 0);
    p.Param(1).SetValue(0.25);
    c->StorePreset(0);
    p.Param(1).SetValue(0.75);
    c->ClearCurrentPreset();
    c->RecallPreset(0);
    EXPECT_EQ(p.Param(1).Get(), 0.25);
    c->CopyPreset(0);
    EXPECT_EQ(ports.clipboard.text, "preset: Chorus { 0, 0.25, 0 }");

    pf::TextWriter out;
    WriteContraption(out, *c);
    EXPECT_EQ(out.Text().rfind("Chorus\tChorus_1\t{ 0, 0.25, 0 }\t{ { 0, 0.25, 0 }, {  }", 0), 0u);
    doc->DeleteContraption(c);
    pf::TextReader in(out.Text());
    PFContraption* back = doc->ReadContraption(in);
    ASSERT_NE(back, nullptr);
    pf::TextWriter again;
    WriteContraption(again, *back);
    EXPECT_EQ(again.Text(), out.Text());
    doc->DeleteContraption(back);
    PFContraptionFactory::Instance().UnregisterMaker(plugin);
}
