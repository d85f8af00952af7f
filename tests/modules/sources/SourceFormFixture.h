#pragma once
// The fixture of the source windows' tests: one source type registered with its window, a
// document holding one contraption of it with its window open in a properties pane (the editor-
// window port, scripted parameter-menu services, a fixed screen), and the checks of a user's edit.

#include <gtest/gtest.h>

#include <memory>

#include <QTemporaryDir>

#include "controls/KSFlatButton.h"
#include "modules/sources/SourceWindows.h"
#include "tests/controls/forms/FormTestTypes.h"

namespace pf::test {

template <class Form>
class SourceFormFixture : public ::testing::Test {
protected:
    // maker: the type's maker; type: its name.
    SourceFormFixture(PFContraptionMaker& maker, const char* type) : maker_(maker), type_(type) {}

    void SetUp() override
    {
        pf::SetScreenGeometry(&screen);
        pf::InstallSourceWindows();
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMakers({&maker_}), 0);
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
        PFContraptionFactory::Instance().UnregisterMaker(maker_);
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

    PFContraptionMaker& maker_;
    const char* type_;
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
};

} // namespace pf::test
