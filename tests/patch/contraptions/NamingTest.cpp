#include "Fixture.h"

#include "patch/PFContraptionText.h"

#include <mutex>
#include <string>
#include <vector>

using Naming = PatchFixture;

TEST_F(Naming, GeneratedNamesTakeTheLowestFreeNumber)
{
    PFContraption* a = doc->CreateContraptionByType("Flanger");
    PFContraption* b = doc->CreateContraptionByType("Flanger");
    PFContraption* c = doc->CreateContraptionByType("Flanger");
    EXPECT_EQ(a->Name(), "Flanger_1");
    EXPECT_EQ(b->Name(), "Flanger_2");
    EXPECT_EQ(c->Name(), "Flanger_3");
    EXPECT_EQ(a->TypeName(), "Flanger");
    doc->DeleteContraption(b);
    EXPECT_EQ(doc->CreateContraptionByType("Flanger")->Name(), "Flanger_2");
    EXPECT_EQ(doc->CreateContraptionByType("Phaser")->Name(), "Phaser_1");
}

TEST_F(Naming, RequestedNames)
{
    struct Case {
        const char* type;
        const char* requested;
        const char* name;
    };
    // Applied in order, all contraptions staying alive.
    const Case cases[] = {
        {"Flanger", "Flanger_7", "Flanger_7"},
        {"Flanger", "", "Flanger_1"},
        {"Flanger", "Flanger_7", "Flanger_2"},    // taken: the lowest free name
        {"Flanger", "Flanger_0", "Flanger_3"},    // no number 0
        {"Flanger", "Flanger_2000", "Flanger_4"}, // beyond 1024
        {"Flanger", "Flanger_", "Flanger_5"},
        {"Flanger", "Flanger7", "Flanger_6"},
        {"Flanger", "Flanger_1234567890", "Flanger_8"}, // ten digits; 7 is taken
        {"Flanger", "MyFlanger_9", "MyFlanger_9"},     // need not begin with the type
        {"Flanger", "", "Flanger_10"},                  // 9 is taken by MyFlanger_9
        {"SoundIn", "", "SoundIn"},
    };
    for (const Case& c : cases) {
        PFContraption* made = doc->CreateContraptionByType(c.type, c.requested);
        ASSERT_NE(made, nullptr) << c.requested;
        EXPECT_EQ(made->Name(), c.name) << c.requested;
    }
}

// Records write names unquoted, so a requested name that is not one plain token would make a
// document that cannot be read back: such a request gets the name it would get without one.
TEST_F(Naming, RequestedNamesARecordCannotHoldAreNotTaken)
{
    const std::string refused[] = {
        "My Flanger_3", "Flanger_3\t", "\"Flanger_3\"", "Flanger\n_3", std::string("Flan\0ger_3", 10),
        "Flang\x01" "er_3", "Flanger\x7F_3", std::string(pf::kMaxTokenLength - 1, 'x') + "_3",
    };
    int n = 0;
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        PFContraption* made = doc->CreateContraptionByType("Flanger", name);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Name(), "Flanger_" + std::to_string(++n));
        EXPECT_TRUE(pf::IsRecordName(made->Name()));
    }
    // The longest name a record holds, and names beyond ASCII, are kept.
    const std::string longest = std::string(pf::kMaxTokenLength - 3, 'y') + "_77";
    EXPECT_EQ(doc->CreateContraptionByType("Flanger", longest)->Name(), longest);
    EXPECT_EQ(doc->CreateContraptionByType("Flanger", "Gr\xC3\xBCn_78")->Name(), "Gr\xC3\xBCn_78");
    // A type that keeps a requested name falls back to its type name.
    EXPECT_EQ(doc->CreateContraptionByType("SoundIn", "Main Input")->Name(), "SoundIn");
}

TEST_F(Naming, UniqueNameTypes)
{
    PFContraption* in = doc->CreateContraptionByType("SoundIn", "Input");
    EXPECT_EQ(in->Name(), "Input");
    EXPECT_EQ(doc->CreateContraptionByType("SoundIn"), nullptr); // the pooled processor is lent
    EXPECT_FALSE(doc->MakerCanCreate(soundIn.Index()));
    doc->DeleteContraption(in);
    EXPECT_EQ(doc->CreateContraptionByType("SoundIn")->Name(), "SoundIn");
}

TEST_F(Naming, NamesAreUniqueAcrossTypes)
{
    // A Flanger that asked for a Phaser's name keeps it while no Phaser has it...
    PFContraption* odd = doc->CreateContraptionByType("Flanger", "Phaser_1");
    EXPECT_EQ(odd->Name(), "Phaser_1");
    // ...and then no Phaser is given that name, so names never resolve to the wrong contraption.
    PFContraption* phaser1 = doc->CreateContraptionByType("Phaser");
    EXPECT_EQ(phaser1->Name(), "Phaser_2");
    PFContraption* asked = doc->CreateContraptionByType("Phaser", "Phaser_1");
    EXPECT_EQ(asked->Name(), "Phaser_3");
    EXPECT_EQ(PFContraptionFactory::Instance().FindContraption("Phaser_1"), odd);

    // Deleting one contraption never removes another's index entry.
    doc->DeleteContraption(asked);
    EXPECT_EQ(PFContraptionFactory::Instance().FindContraption("Phaser_1"), odd);
    EXPECT_EQ(PFContraptionFactory::Instance().FindContraption("Phaser_2"), phaser1);
    EXPECT_EQ(PFContraptionFactory::Instance().FindContraption("Phaser_3"), nullptr);
    // A name that no contraption has is found once a contraption takes it (the odd Flanger holds
    // number 1 of its type).
    EXPECT_EQ(PFContraptionFactory::Instance().FindContraption("Flanger_2"), nullptr);
    PFContraption* later = doc->CreateContraptionByType("Flanger");
    EXPECT_EQ(later->Name(), "Flanger_2");
    EXPECT_EQ(PFContraptionFactory::Instance().FindContraption("Flanger_2"), later);
}

TEST_F(Naming, DuplicateTypeNamesAreRefused)
{
    pf::test::TestMaker<pf::test::TestProcessor> twin{"Flanger", "Plug-ins"};
    EXPECT_EQ(PFContraptionFactory::Instance().RegisterMaker(twin), -1);
    EXPECT_EQ(twin.Index(), -1);
    EXPECT_EQ(PFContraptionFactory::Instance().FindMaker("Flanger"), &flanger);
    EXPECT_EQ(PFContraptionFactory::Instance().MakerCount(), 6);
}

TEST_F(Naming, MakersKeepTheOrderOfTheirList)
{
    std::vector<std::string> types;
    for (int i = 0; i < doc->MakerCount(); ++i) {
        std::string type, category;
        ASSERT_TRUE(doc->GetMakerInfo(i, type, category));
        types.push_back(type);
        EXPECT_EQ(PFContraptionFactory::Instance().GetMaker(i)->Index(), i);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"Flanger", "Phaser", "Source", "Sink", "SoundIn", "Windowed"}));
    std::string type, category;
    EXPECT_FALSE(doc->GetMakerInfo(6, type, category));
    EXPECT_EQ(doc->CreateContraptionByIndex(6), nullptr);
    EXPECT_EQ(doc->CreateContraptionByIndex(1)->Name(), "Phaser_1");
}

TEST_F(Naming, CreationIsRefusedWhenEveryNumberIsUsed)
{
    for (int i = 1; i <= PFInstanceNumberer::kMax; ++i)
        ASSERT_NE(PFContraptionFactory::Instance().CreateContraptionByIndex(0), nullptr) << i;
    EXPECT_FALSE(doc->MakerCanCreate(0));
    EXPECT_EQ(PFContraptionFactory::Instance().CreateContraptionByIndex(0), nullptr);
    EXPECT_EQ(PFContraptionFactory::Instance().ContraptionCount(), PFInstanceNumberer::kMax);
}

TEST_F(Naming, NoNameLeftMakesNothing)
{
    // Sources that asked for every name a Flanger could be given: the Flanger numbers are all
    // free, but no name is.
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    for (int i = 1; i <= PFInstanceNumberer::kMax; ++i)
        ASSERT_EQ(doc->CreateContraptionByType("Source", "Flanger_" + std::to_string(i))->Name(),
                  "Flanger_" + std::to_string(i));
    EXPECT_EQ(doc->CreateContraptionByType("Flanger"), nullptr);
    EXPECT_EQ(doc->CreateContraptionByIndex(0), nullptr);
    pf::TextReader line("Flanger\tFlanger_3\t{ 0, 1, 0.5 }\t{ }{ }{ 0 0 F Z Z -1 -1 Z Z Z Z  }\t");
    EXPECT_EQ(doc->ReadContraption(line), nullptr);
    EXPECT_EQ(factory.ContraptionCount(), PFInstanceNumberer::kMax);
    EXPECT_TRUE(std::unique_lock<SGMutex>(doc->GraphLock(), std::try_to_lock).owns_lock());
}

TEST(InstanceNumberer, Bits)
{
    PFInstanceNumberer numbers;
    EXPECT_FALSE(numbers.IsFree(0));
    EXPECT_FALSE(numbers.IsFree(1025));
    EXPECT_TRUE(numbers.IsFree(1024));
    numbers.Take(1);
    numbers.Take(33);
    numbers.Take(0);    // ignored
    numbers.Take(5000); // ignored
    EXPECT_EQ(numbers.TakeLowestFree(), 2);
    numbers.Release(1);
    EXPECT_EQ(numbers.TakeLowestFree(), 1);
    for (int n = 3; n <= 32; ++n)
        numbers.Take(n);
    EXPECT_EQ(numbers.TakeLowestFree(), 34);
    numbers.Clear();
    EXPECT_EQ(numbers.TakeLowestFree(), 1);
}

TEST(ContraptionText, Tokens)
{
    pf::TextReader in("  Flanger\tFlanger_1 \"My Delay\" \"unterminated");
    EXPECT_EQ(pf::ReadToken(in), "Flanger");
    EXPECT_EQ(in.Peek(), '\t');
    EXPECT_EQ(pf::ReadToken(in), "Flanger_1");
    EXPECT_EQ(pf::ReadToken(in), "My Delay");
    EXPECT_TRUE(in.Good());
    EXPECT_EQ(pf::ReadToken(in), "");
    EXPECT_TRUE(in.Failed());

    pf::TextReader longOne(std::string(pf::kMaxTokenLength + 1, 'x'));
    EXPECT_EQ(pf::ReadToken(longOne), "");
    EXPECT_TRUE(longOne.Failed());
    pf::TextReader empty("   ");
    EXPECT_EQ(pf::ReadToken(empty), "");
    EXPECT_TRUE(empty.Failed());

    EXPECT_TRUE(pf::HasPrefix("preset: Flanger", "preset:"));
    EXPECT_TRUE(pf::HasPrefix("pre", "preset:"));
    EXPECT_TRUE(pf::HasPrefix("", "x"));
    EXPECT_FALSE(pf::HasPrefix("preset; x", "preset:"));
}
