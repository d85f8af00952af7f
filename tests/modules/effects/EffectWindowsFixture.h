#pragma once
// The fixture of the effect windows' tests: every effect type registered with its window, a
// document, a properties pane with the editor-window port, scripted parameter-menu services, and
// helpers to open a type's window, read a double property and turn a knob as a user does.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include "controls/KSDWKnob.h"
#include "controls/PFEditorWindows.h"
#include "controls/ScreenGeometry.h"
#include "controls/TPatternedScrollBox.h"
#include "modules/effects/EffectMakers.h"
#include "modules/effects/EffectWindows.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "tests/controls/forms/FormTestTypes.h"

namespace pf::test {

// Every label's text fits its place at the windows' font, inside the window, and no label
// overlaps another control of the window.
inline void ExpectLabelsFit(const TContraptionForm& form)
{
    for (const QLabel* label : form.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->text().isEmpty())
            continue;
        const std::string text = label->text().toStdString();
        const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
        EXPECT_LE(needed, label->contentsRect().width()) << text;
        EXPECT_TRUE(form.rect().contains(label->geometry())) << text;
        for (const QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != label && other != form.TitleStrip() && other->isVisibleTo(&form))
                EXPECT_FALSE(other->geometry().intersects(label->geometry())) << text << " overlaps a control";
        }
    }
}

class EffectWindowsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::SetScreenGeometry(&screen);
        for (PFContraptionMaker* maker : pf::EffectMakers())
            ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(*maker), 0);
        pf::InstallEffectWindows();
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        pane.resize(900, 600);
        pane.show();
        windows = std::make_unique<PFEditorWindows>(pane);
        pf::SetUiPorts(pf::UiPorts{&clipboard, &help, windows.get()});
        pf::SetParameterMenuServices(menus.Services());
    }
    void TearDown() override
    {
        pf::SetParameterMenuServices({});
        PFDocument::DestroyInstance();
        for (PFContraptionMaker* maker : pf::EffectMakers()) {
            PFContraptionFactory::Instance().UnregisterMaker(*maker);
            maker->SetFormFactory(nullptr);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pf::SetUiPorts(pf::UiPorts{});
        windows.reset();
        pf::SetScreenGeometry(nullptr);
    }

    template <class F>
    F* Open(const std::string& type)
    {
        PFContraption* c = doc->CreateContraptionByType(type);
        EXPECT_NE(c, nullptr) << type;
        if (!c)
            return nullptr;
        c->ShowForm();
        auto* form = dynamic_cast<F*>(c->FormState().Form());
        EXPECT_NE(form, nullptr) << type;
        return form;
    }
    static double Gain(TContraptionForm* form, const std::string& name)
    {
        const SGPropertyTable& table = form->Processor().GetPropertyTable();
        return static_cast<SGDoubleProperty&>(table.GetProperty(table.IndexOf(name))).Get();
    }
    // A user's drag on a knob: up by `pixels` (100 for the whole range).
    static void TurnUp(KSDWKnob* knob, int pixels)
    {
        const QPoint centre(17, 17);
        QTest::mousePress(knob, Qt::LeftButton, {}, centre);
        QTest::mouseMove(knob, centre - QPoint(0, pixels));
        QTest::mouseRelease(knob, Qt::LeftButton, {}, centre - QPoint(0, pixels));
    }

    pf::FixedScreenGeometry screen{QSize(1600, 1200)};
    pf::fake::DocDialogs dialogs;
    pf::fake::Clipboard clipboard;
    pf::fake::Help help;
    FakeMenuServices menus;
    PFDocument* doc = nullptr;
    TPatternedScrollBox pane;
    std::unique_ptr<PFEditorWindows> windows;
};

} // namespace pf::test
