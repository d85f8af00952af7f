/*
 * Builds the shared stage for window tests: SetUp registers a maker, has the document create two
 * contraptions through it, then opens the form on that document and saves once, so a test body
 * starts from an unmodified document. TearDown undoes this in reverse, form first and maker last.
 * The helpers reach into the contraptions' controllers under the graph lock, or straight into
 * their processors.
 */
#pragma once
// A document of two test contraptions (every property kind) and the automation window on it,
// shown at its design size.

#include <memory>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "automation/PFAutomationChannelPanel.h"
#include "automation/TAutomationForm.h"
#include "controls/KSZoomingScrollBar.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/PFPropertyControllerTable.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"
#include "platform/SGMutex.h"
#include "toolbars/ToolbarButton.h"

namespace pf::test {

// The test processor's properties: On (bool), Voices (integer), Gain (double 0..2), Band (range).
constexpr int kOn = 0;
constexpr int kVoices = 1;
constexpr int kGain = 2;
constexpr int kBand = 3;

class AutomationWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        PFContraptionFactory::Instance().RegisterMakers({&maker});
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        first = doc->CreateContraptionByType("Flanger");
        second = doc->CreateContraptionByType("Flanger");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // The form gets a function rather than a pointer, so the document is looked up at each
        // call.
        form = std::make_unique<TAutomationForm>([] { return PFDocument::Instance(); });
        form->resize(717, 249);
        // Stands in for the owner of the follow command: counts the request and flips the button's
        // state.
        form->OnFollowCommand = [this] {
            ++followCommands;
            form->SetFollowDown(!form->FollowButton()->Down());
        };
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        Saved();
    }
    void TearDown() override
    {
        // Google Test calls TearDown even after a fatal failure in SetUp, so form may still be
        // null; reset accepts that.
        form.reset();
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        // Ends only because deleting a contraption lowers the factory's count.
        while (factory.ContraptionCount() > 0)
            delete factory.GetContraption(factory.ContraptionCount() - 1);
        factory.UnregisterMaker(maker);
    }
    // Saves the document under a scratch name, which leaves it unmodified.
    void Saved()
    {
        dialogs.savePaths.push_back((scratch.path() + "/saved.pfz").toStdString());
        ASSERT_TRUE(doc->SaveAs());
        ASSERT_FALSE(doc->IsModified());
    }
    PFPropertyController* Controller(PFContraption* c, int index)
    {
        // The lock covers the lookup only; the returned pointer is used after its release.
        SGLock lock(doc->GraphLock());
        return c->Controllers().GetController(index);
    }
    PFPropertyController* Preset(PFContraption* c)
    {
        SGLock lock(doc->GraphLock());
        return c->Controllers().GetPresetController();
    }
    pf::test::TestProcessor& Processor(PFContraption* c)
    {
        // Unchecked cast, valid only for contraptions built by maker.
        return static_cast<pf::test::TestProcessor&>(c->Processor());
    }

    pf::test::TestMaker<pf::test::TestProcessor> maker{"Flanger", "Effects"};
    QTemporaryDir scratch;
    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    PFDocument* doc = nullptr;
    PFContraption* first = nullptr;
    PFContraption* second = nullptr;
    std::unique_ptr<TAutomationForm> form;
    int followCommands = 0;
};

} // namespace pf::test
