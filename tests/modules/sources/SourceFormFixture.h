#pragma once
// The fixture of the source windows' tests: the source types with their windows, the one document,
// a properties pane, fake clipboard, help and parameter-menu services, and one contraption of the
// type under test with its window open.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "controls/KSFlatButton.h"
#include "modules/sources/SourceMakers.h"
#include "modules/sources/SourceWindows.h"
#include "tests/controls/forms/FormTestTypes.h"

namespace pf::test {

template <class Form>
class SourceFormFixture : public ::testing::Test {
protected:
    explicit SourceFormFixture(const char* type) : type_(type) {}

    void SetUp() override
    {
        pf::SetScreenGeometry(&screen);
        pf::InstallSourceWindows();
        for (PFContraptionMaker* maker : pf::SourceMakers())
            ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(*maker), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        pane.resize(700, 500);
        pane.show();
        windows = std::make_unique<PFEditorWindows>(pane);
        pf::SetUiPorts(pf::UiPorts{&clipboard, &help, windows.get()});
        pf::SetParameterMenuServices(menus.Services());

        c = doc->CreateContraptionByType(type_);
        ASSERT_NE(c, nullptr);
        c->ShowForm();
        form = dynamic_cast<Form*>(c->FormState().Form());
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override
    {
        pf::SetParameterMenuServices({});
        PFDocument::DestroyInstance();
        for (PFContraptionMaker* maker : pf::SourceMakers())
            PFContraptionFactory::Instance().UnregisterMaker(*maker);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pf::SetUiPorts(pf::UiPorts{});
        windows.reset();
        pf::SetScreenGeometry(nullptr);
    }

    // A stored, current preset and a saved document: any edit shows in both.
    void PresetCurrentAndSaved()
    {
        c->StorePreset(0);
        c->RecallPreset(0);
        form->RefreshControls(true);
        ASSERT_EQ(form->PresetButton()->Caption(), "1");
        dialogs.savePaths.push_back(dir.filePath("saved.pfz").toStdString());
        ASSERT_TRUE(doc->SaveAs());
    }
    void ExpectUserEdit(const char* what)
    {
        EXPECT_EQ(c->GetCurrentPreset(), -1) << what;
        EXPECT_EQ(form->PresetButton()->Caption(), "--") << what;
        EXPECT_TRUE(doc->IsModified()) << what;
    }

    pf::FixedScreenGeometry screen{QSize(1280, 1024)};
    pf::fake::DocDialogs dialogs;
    pf::fake::Clipboard clipboard;
    pf::fake::Help help;
    FakeMenuServices menus;
    PFDocument* doc = nullptr;
    TPatternedScrollBox pane;
    std::unique_ptr<PFEditorWindows> windows;
    QTemporaryDir dir;
    PFContraption* c = nullptr;
    Form* form = nullptr;

private:
    const char* type_;
};

} // namespace pf::test
