/*
 * Gives each contraption test a live document, a set of makers and scripted ports, and turns a
 * contraption into its record text. The factory is a single instance that outlives a test, while
 * the makers are members of the fixture. So the document goes first, then the contraptions still
 * in the factory, and the makers are unregistered last, before their memory goes away.
 */
#pragma once
// Registers the test types in the factory (in one ordered list) and creates the one document with
// fake dialogs and application data; undoes both afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFContraptionText.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"

// The contraption's record as the document writes it.
inline std::string Record(PFContraption& c)
{
    pf::TextWriter out;
    WriteContraption(out, c);
    return out.Take();
}

class PatchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makers left over from an earlier test would shift the indexes that tests rely on, such
        // as 0 for Flanger.
        ASSERT_EQ(PFContraptionFactory::Instance().MakerCount(), 0);
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMakers(
                      {&flanger, &phaser, &source, &sink, &soundIn, &withForm}),
                  0);
        auto appData = std::make_unique<pf::fake::AppData>();
        // Taken before the move, since the document owns the object afterwards; the pointer must
        // not be used once the document is destroyed.
        app = appData.get();
        doc = PFDocument::CreateInstance(dialogs, std::move(appData));
    }
    void TearDown() override
    {
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        // The loop ends only because deleting a contraption also takes it out of the factory.
        while (factory.ContraptionCount() > 0)
            delete factory.GetContraption(factory.ContraptionCount() - 1);
        for (PFContraptionMaker* maker : {static_cast<PFContraptionMaker*>(&flanger), static_cast<PFContraptionMaker*>(&phaser),
                                          static_cast<PFContraptionMaker*>(&source), static_cast<PFContraptionMaker*>(&sink),
                                          static_cast<PFContraptionMaker*>(&soundIn), static_cast<PFContraptionMaker*>(&withForm)})
            factory.UnregisterMaker(*maker);
    }

    static pf::test::TestProcessor* Proc(PFContraption* c)
    {
        // The cast is unchecked, so pass only contraptions whose processor is a TestProcessor,
        // such as a Flanger.
        return &static_cast<pf::test::TestProcessor&>(c->Processor());
    }

    pf::test::TestMaker<pf::test::TestProcessor> flanger{"Flanger", "Effects", 1001};
    pf::test::TestMaker<pf::test::TestProcessor> phaser{"Phaser", "Effects"};
    pf::test::TestMaker<pf::test::TestSource> source{"Source", "Sources"};
    pf::test::TestMaker<pf::test::TestSink> sink{"Sink", "Outputs"};
    pf::test::TestPooledMaker<pf::test::TestSink> soundIn{"SoundIn"};
    pf::test::TestFormMaker<pf::test::TestProcessor> withForm{"Windowed", "Effects"};
    pf::fake::DocDialogs dialogs;
    pf::fake::AppData* app = nullptr;
    PFDocument* doc = nullptr;
    pf::fake::ScopedPorts ports;
};
