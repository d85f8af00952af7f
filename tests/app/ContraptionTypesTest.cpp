// The one order of contraption types: it fixes the makers' indices and the "New" menus.

#include <gtest/gtest.h>

#include <string>

#include "app/ContraptionTypes.h"
#include "patch/PFContraptionFactory.h"
#include "patch/testing/PFTestTypes.h"

using pf::test::TestMaker;
using pf::test::TestProcessor;

namespace {

// Each pointer is read for its name, so a null must have been dropped from the list before.
std::vector<std::string> Names(const std::vector<PFContraptionMaker*>& makers)
{
    std::vector<std::string> names;
    for (const PFContraptionMaker* m : makers)
        names.push_back(m->TypeName());
    return names;
}

} // namespace

TEST(ContraptionTypes, TheListHoldsEveryBuiltInTypeOnceInItsOrder)
{
    const auto& order = pf::ContraptionTypeOrder();
    ASSERT_EQ(order.size(), 76u);
    EXPECT_EQ(order.front(), "TestGen");
    EXPECT_EQ(order[1], "SoundIn");
    // Fixed places along the list: a single type inserted or removed ahead of one shifts its index
    // and fails the check.
    EXPECT_EQ(order[9], "AuxOut7");
    EXPECT_EQ(order[16], "AuxIn7");
    EXPECT_EQ(order[34], "M2Mixer");
    EXPECT_EQ(order[39], "M12Mixer");
    EXPECT_EQ(order.back(), "Nebuliser");
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = i + 1; j < order.size(); ++j)
            EXPECT_NE(order[i], order[j]);
}

TEST(ContraptionTypes, MakersAreOrderedByTheListAndUnlistedOnesFollowAsGiven)
{
    TestMaker<TestProcessor> beta{"Beta", "Beta"};
    TestMaker<TestProcessor> flanger{"Flanger", "Effects"};
    TestMaker<TestProcessor> alpha{"Alpha", "Beta"};
    TestMaker<TestProcessor> testGen{"TestGen", "Signal Generators"};
    TestMaker<TestProcessor> drums{"Drums", "Signal Generators"};
    // Seven pointers go in and five come out: the second flanger and the null are dropped.
    // TestGen, Drums and Flanger take the list's order, while Beta stays ahead of Alpha because
    // unlisted makers keep the order given, not the alphabet's.
    const auto ordered = pf::OrderContraptionMakers({&beta, &flanger, &alpha, &testGen, &drums, &flanger, nullptr});
    EXPECT_EQ(Names(ordered), (std::vector<std::string>{"TestGen", "Drums", "Flanger", "Beta", "Alpha"}));
}

TEST(ContraptionTypes, TheProgramRegistersItsTypesSoTheirIndicesFollowTheList)
{
    TestMaker<TestProcessor> extra{"Extra", "Effects"};
    const auto makers = pf::ProgramContraptionMakers({&extra});
    const auto names = Names(makers);
    ASSERT_GE(names.size(), 18u);
    // The program's own types come first, TestGen leading as listed; the extra ones follow.
    EXPECT_EQ(names[0], "TestGen");
    EXPECT_EQ(names[1], "SoundIn");
    EXPECT_EQ(names[2], "SoundOut");
    EXPECT_EQ(names[3], "AuxOut1");
    EXPECT_EQ(names[10], "AuxIn1");
    EXPECT_EQ(names.back(), "Extra");

    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    // Indices are checked from 0 below, so the factory must start empty. A failure here leaves the
    // test before anything is registered, so nothing needs undoing.
    ASSERT_EQ(factory.MakerCount(), 0);
    // The result counts the makers refused: 0 here, 1 when makers[0] is offered again below.
    EXPECT_EQ(pf::RegisterContraptionMakers(makers), 0);
    for (std::size_t i = 0; i < makers.size(); ++i)
        EXPECT_EQ(makers[i]->Index(), static_cast<int>(i)) << names[i];
    // A second registration of the same types is refused, type by type.
    EXPECT_EQ(pf::RegisterContraptionMakers({makers[0]}), 1);
    // The factory outlives this test but extra is a local, so the makers are taken out before it
    // goes.
    for (PFContraptionMaker* m : makers)
        factory.UnregisterMaker(*m);
}
