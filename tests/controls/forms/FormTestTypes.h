/*
 * Supplies a signal processor with one property of each sort the forms bind, a form whose controls
 * attach to those properties by name, and a fixture that joins the two under the type name
 * "Tester". A test asks the document for a contraption, opens its form in the pane, then compares
 * the processor's properties with the controls and counters on the form. The names in the property
 * table and in the form's Bind calls have to agree, since the name is the only link between them.
 * The fixture also installs process-wide state (screen, ports, document, maker), which TearDown
 * takes out again in a fixed order.
 */
#pragma once
// A contraption type with an editor window that binds one control of every kind, and the fixture
// that opens such windows in a properties pane with the one document, fake clipboard and help.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "controls/KSDWKnob.h"
#include "controls/KSDWSlider.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSRangeSlider.h"
#include "controls/PFEditorWindows.h"
#include "controls/PFParameterMenuServices.h"
#include "controls/ScreenGeometry.h"
#include "controls/TContraptionForm.h"
#include "controls/TPatternedScrollBox.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFContraptionMaker.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFFakes.h"
#include "platform/SGMutex.h"
#include "signal/SGSignalProcessor.h"

namespace pf::test {

class FormTestProcessor : public SGSignalProcessor {
public:
    FormTestProcessor() : SGSignalProcessor(nullptr, 1, 1) {}

    SGPropertyTable& GetPropertyTable() override
    {
        static SGStaticPropertyTable::ClassInfo classInfo;
        // classInfo is static and so shared by all instances, while table_ and the properties it
        // refers to belong to one processor. Fixed has equal limits (1.0 to 1.0), a range without
        // width, and the form below leaves it unbound.
        return table_.Bind(classInfo, {
            {gain, "Gain", SGGainUnits::Instance(), 0.0, 2.0, true},
            {pan, "Pan", SGPanningUnits::Instance(), -1.0, 1.0, true},
            {band, "Band", SGFrequencyUnits::Instance(), 20.0, 20000.0, true},
            {transpose, "Transpose", SGTranspositionUnits::Instance(), -24.0, 24.0, true},
            {delay, "Delay", SGTimeMillisecondsUnits::Instance(), 1.0, 1000.0, true},
            {on, "On", SGAbstractUnits::Instance(), 0.0, 1.0, true},
            {mute, "Mute", SGAbstractUnits::Instance(), 0.0, 1.0, true},
            {mode, "Mode", SGAbstractUnits::Instance(), 0.0, 3.0, true},
            {path, "Path", SGAbstractUnits::Instance(), 0.0, 0.0, true},
            {shape, "Shape", SGAbstractUnits::Instance(), 0.0, 1.0, true},
            {fixed, "Fixed", SGAbstractUnits::Instance(), 1.0, 1.0, true},
        });
    }
    void Process() override {}

    // Each starting number lies inside the limits given in the table, for example 250 in 1 to 1000
    // for delay.
    SGDoubleProperty gain{1.0};
    SGDoubleProperty pan{0.0};
    SGRangeProperty band{100.0f, 2000.0f};
    SGIntProperty transpose{0};
    SGDoubleProperty delay{250.0};
    SGBoolProperty on{true};
    SGBoolProperty mute{false};
    SGIntProperty mode{1};
    SGCStringProperty path{""};
    SGDoubleProperty shape{0.5};
    SGDoubleProperty fixed{1.0};

private:
    SGStaticPropertyTable table_;
};

// Groups: 1 = Gain and Pan, 2 = Shape (no control, a null binding).
class TTestContraptionForm : public TContraptionForm {
public:
    explicit TTestContraptionForm(PFContraption& c) : TContraptionForm(c)
    {
        SetClientSize(300, 150);
        gain = BindKnob(Add<KSDWKnob>(10, 25, 35, 35), "Gain", 1);
        pan = BindSlider(Add<KSDWSlider>(50, 25, 20, 100), "Pan", 1);
        band = BindRangeSlider(Add<KSRangeSlider>(80, 25, 35, 100), "Band");
        transpose = BindNumberEdit(Add<KSNumberEdit>(120, 25, 80, 21), "Transpose");
        delay = BindNumberEdit(Add<KSNumberEdit>(120, 50, 80, 21), "Delay");
        on = BindCheckBox(Add<QCheckBox>(210, 25, 80, 17, "On"), "On");
        // Binding goes by property name, not by caption: this box reads "Play" but is attached to
        // Mute.
        mute = BindCheckBox(Add<QCheckBox>(210, 45, 80, 17, "Play"), "Mute", false);
        mode = Add<QComboBox>(210, 70, 80, 21);
        // The items are added before the binding so that the box already has an entry for each of
        // Mode's four values, 0 to 3.
        mode->addItems({"Sine", "Square", "Saw", "Noise"});
        BindComboBox(mode, "Mode");
        // Path has no control; the callback only records the index it is handed, one entry per
        // call and in call order.
        BindNotifyEvent([this](int index) { notified.push_back(index); }, "Path");
        BindNull("Shape", 2);
        SetUpdateGroupHandler(1, [this] { ++group1; });
        SetUpdateGroupHandler(2, [this] { ++group2; });
    }
    // Counts calls instead of refreshing anything, so a test can tell whether this hook ran.
    void UpdateFromContraption() override { ++unboundUpdates; }

    // Set once in the constructor and not deleted by this type.
    KSDWKnob* gain;
    KSDWSlider* pan;
    KSRangeSlider* band;
    KSNumberEdit* transpose;
    KSNumberEdit* delay;
    QCheckBox* on;
    QCheckBox* mute;
    QComboBox* mode;
    std::vector<int> notified;
    int group1 = 0;
    int group2 = 0;
    int unboundUpdates = 0;
};

// Scripted parameter-menu services: each call is logged.
struct FakeMenuServices {
    std::vector<std::string> log;
    // False plays a user who cancels: setValue then leaves the property alone and returns false.
    bool setValueAnswer = true;
    double typedValue = 1.5;

    // The closures keep a pointer to this object, so it must stay alive and in place for as long
    // as the returned services can be called.
    ParameterMenuServices Services()
    {
        ParameterMenuServices s;
        s.setValue = [this](PFContraption&, const SGPropertyInfo& info, SGProperty& property) {
            log.push_back("SetValue " + info.Name());
            // The kind is tested first because the cast is unchecked. For other kinds the answer
            // can be true with nothing written.
            if (setValueAnswer && property.Kind() == SGKindDouble)
                static_cast<SGDoubleProperty&>(property).SetValue(typedValue);
            return setValueAnswer;
        };
        s.setupModulation = [this](PFContraption&, int index) { log.push_back("Modulation " + std::to_string(index)); };
        s.quickMap = [this](PFContraption&, int index, const SGPropertyInfo&) {
            log.push_back("QuickMap " + std::to_string(index));
        };
        s.addAutomationChannel = [this](PFPropertyController& controller) {
            // The mode is changed under the document's graph lock, so a document must exist when
            // this service is called.
            SGLock lock(PFDocument::Instance()->GraphLock());
            controller.SetMode(AutomationPlay);
            log.push_back("AddChannel");
        };
        return s;
    }
};

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetScreenGeometry(&screen);
        maker.SetFormFactory(&MakeContraptionForm<TTestContraptionForm>);
        // A failure here leaves SetUp at once and the test body is skipped, but TearDown still
        // runs.
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMakers({&maker}), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<fake::AppData>());
        pane.resize(700, 500);
        pane.show();
        windows = std::make_unique<PFEditorWindows>(pane);
        // The ports are plain pointers to fixture members, which is why TearDown clears them
        // before the members are destroyed.
        SetUiPorts(UiPorts{&clipboard, &help, windows.get()});
    }
    // The order matters: the document goes first, then leftover contraptions, and only then the
    // maker that built them. The window manager is reset after pending deletions have run.
    void TearDown() override
    {
        SetParameterMenuServices({});
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        // Works from the last index down and relies on each deletion lowering the factory's count;
        // otherwise the loop would not end.
        while (factory.ContraptionCount() > 0)
            delete factory.GetContraption(factory.ContraptionCount() - 1);
        factory.UnregisterMaker(maker);
        // No event loop runs here, so objects given to deleteLater are deleted by hand while the
        // pane and the window manager still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetUiPorts(UiPorts{});
        windows.reset();
        SetScreenGeometry(nullptr);
    }

    PFContraption* NewContraption() { return doc->CreateContraptionByType("Tester"); }
    // Unchecked cast, valid only for contraptions built by this fixture's maker.
    static FormTestProcessor& Proc(PFContraption* c) { return static_cast<FormTestProcessor&>(c->Processor()); }
    static TTestContraptionForm* Form(PFContraption* c)
    {
        return static_cast<TTestContraptionForm*>(c->FormState().Form());
    }
    TTestContraptionForm* Open(PFContraption* c)
    {
        c->ShowForm();
        return Form(c);
    }
    // Saves the document, which clears its modified mark.
    void Saved()
    {
        // The path is queued first so that the fake dialog has an answer ready. A failed ASSERT
        // leaves only this helper; the calling test carries on.
        dialogs.savePaths.push_back(dir.filePath("saved.pfz").toStdString());
        ASSERT_TRUE(doc->SaveAs());
        ASSERT_FALSE(doc->IsModified());
    }
    // Deletes what closed windows left for the event loop.
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    FixedScreenGeometry screen{QSize(1280, 1024)};
    PFFormlessContraptionMakerTemplate<FormTestProcessor> maker{"Tester", "Effects", 1007};
    fake::DocDialogs dialogs;
    fake::Clipboard clipboard;
    fake::Help help;
    PFDocument* doc = nullptr;
    TPatternedScrollBox pane;
    // Declared after pane, which it refers to, so it is also destroyed before it.
    std::unique_ptr<PFEditorWindows> windows;
    QTemporaryDir dir;
};

// Runs fn from the event loop as soon as a nested loop (a popup, a menu, a dialog) is running.
inline void WhenNested(std::function<void()> fn)
{
    // The timer cannot fire during this call, so a test queues fn first and then starts the
    // blocking call. Whatever fn captures by reference must live until that loop has run it.
    QTimer::singleShot(0, qApp, std::move(fn));
}

// The menu popped up now, or none.
inline QMenu* ActiveMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

} // namespace pf::test
