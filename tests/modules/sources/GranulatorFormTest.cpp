// The editor windows of the delay-line granulator and the nebuliser, opened through their makers
// in a properties pane: their size, labels and controls in place, every control bound to its
// property both ways, the quantise drop-down's ticks, and the ticks of the transposition and skew
// sliders.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "controls/KSDWSlider.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSRangeSlider.h"
#include "appwindows/SoundfileRow.h"
#include "modules/sources/PFBubbleBlower.h"
#include "modules/sources/PFDLGranulator.h"
#include "modules/sources/PFNebuliser.h"
#include "modules/sources/SourceWindows.h"
#include "modules/sources/TBubbleBlowerForm.h"
#include "modules/sources/TDLGranulatorForm.h"
#include "modules/sources/TNebuliserForm.h"
#include "tests/controls/forms/FormTestTypes.h"

namespace {

// Each test gets one real window: SetUp registers the makers, creates the document, has it create
// a contraption of the type named by the parameter, and shows its form. The helpers reach the
// properties through the processor's table by name, so a test can write on one side, property or
// control, and read the other. RangeSliders and Sliders go through form, so they serve the
// delay-line types; the bubble blower is tested through blower.
class GranulatorFormTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        pf::SetScreenGeometry(&screen);
        pf::InstallSourceWindows();
        // A fatal failure here, or in a later ASSERT of SetUp, skips the test body, but TearDown
        // still runs.
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMakers(
                      {&pf::DLGranulatorMaker(), &pf::NebuliserMaker(), &pf::BubbleBlowerMaker()}),
                  0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        pane.resize(800, 500);
        pane.show();
        windows = std::make_unique<PFEditorWindows>(pane);
        // The ports hold plain pointers to members of this fixture, so TearDown must clear them
        // before those members go.
        pf::SetUiPorts(pf::UiPorts{&clipboard, &help, windows.get()});
        c = doc->CreateContraptionByType(GetParam());
        ASSERT_NE(c, nullptr);
        c->ShowForm();
        // Both casts are tried on the same window; the one that does not match gives null, and a
        // window that matches neither stops the test.
        form = dynamic_cast<TGrainDelayForm*>(c->FormState().Form());
        blower = dynamic_cast<TBubbleBlowerForm*>(c->FormState().Form());
        ASSERT_TRUE(form || blower);
    }
    void TearDown() override
    {
        // This ends the life of doc and of what it created, while the makers, ports and pane are
        // still there. The pointers c, form and blower must not be used afterwards.
        PFDocument::DestroyInstance();
        PFContraptionFactory::Instance().UnregisterMaker(pf::DLGranulatorMaker());
        PFContraptionFactory::Instance().UnregisterMaker(pf::NebuliserMaker());
        PFContraptionFactory::Instance().UnregisterMaker(pf::BubbleBlowerMaker());
        // Qt holds back objects given to deleteLater until an event loop runs, and no loop runs
        // here. Sending the events by hand deletes them now, before the ports and windows go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pf::SetUiPorts(pf::UiPorts{});
        windows.reset();
        // The screen is a member of the fixture, so the global pointer to it must not outlive the
        // test.
        pf::SetScreenGeometry(nullptr);
    }
    // The parameter is a C string; the conversion to std::string makes this compare the text and
    // not the addresses.
    bool IsNebuliser() const { return std::string(GetParam()) == "Nebuliser"; }
    pf::GrainDelay<PFDLGrain>* Granulator() { return dynamic_cast<pf::GrainDelay<PFDLGrain>*>(&c->Processor()); }
    PFNebuliser* Nebuliser() { return dynamic_cast<PFNebuliser*>(&c->Processor()); }
    // The cast is unchecked: the name must be that of a range property.
    SGRangeProperty& Range(const char* name)
    {
        return static_cast<SGRangeProperty&>(c->Processor().GetPropertyTable().FindProperty(name));
    }
    SGProperty& Property(const char* name) { return c->Processor().GetPropertyTable().FindProperty(name); }
    // An edit by the user shows in two ways: no preset is current any more (-1), and the document
    // counts as modified.
    void ExpectUserEdit(const char* what)
    {
        EXPECT_EQ(c->GetCurrentPreset(), -1) << what;
        EXPECT_TRUE(doc->IsModified()) << what;
    }
    // Storing and recalling slot 0 makes preset 0 current, so that a following edit can be seen to
    // drop it to -1. Call it again before each edit that is to be checked this way.
    void PresetCurrent()
    {
        c->StorePreset(0);
        c->RecallPreset(0);
        TContraptionForm* shown = form ? static_cast<TContraptionForm*>(form) : blower;
        shown->RefreshControls(true);
        ASSERT_EQ(c->GetCurrentPreset(), 0);
    }
    // The range sliders with the property each shows, in the window's binding order.
    std::vector<std::pair<KSRangeSlider*, const char*>> RangeSliders()
    {
        std::vector<std::pair<KSRangeSlider*, const char*>> sliders = {
            {form->DelaySlider(), "DelayTime"},       {form->AmpSlider(), "Amplitude"},
            {form->PanSlider(), "Panning"},           {form->PitchSlider(), "PitchScaler"},
            {form->IOTSlider(), "InteronsetTime"},    {form->GDurSlider(), "GrainDuration"},
            {form->TrapFactSlider(), "AttDecRatio"},  {form->SkewSlider(), "GrainSkew"}};
        // The cast is null for the plain granulator, which keeps the eight shared sliders; the
        // nebuliser has ten.
        if (auto* n = dynamic_cast<TNebuliserForm*>(form)) {
            sliders.push_back({n->FilterFrequencySlider(), "FilterFrequency"});
            sliders.push_back({n->FilterQSlider(), "FilterQ"});
        }
        return sliders;
    }
    std::vector<std::pair<KSDWSlider*, const char*>> Sliders()
    {
        return {{form->FeedbackSlider(), "Feedback"},
                {form->MixSlider(), "WetDryMix"},
                {form->QuantSlider(), "QuantizeAmount"},
                {form->InputGainSlider(), "InputGain"}};
    }

    pf::FixedScreenGeometry screen{QSize(1280, 1024)};
    pf::fake::DocDialogs dialogs;
    pf::fake::Clipboard clipboard;
    pf::fake::Help help;
    PFDocument* doc = nullptr;
    TPatternedScrollBox pane;
    // Declared after pane, which it is built on, so it is destroyed first even without the reset
    // in TearDown.
    std::unique_ptr<PFEditorWindows> windows;
    PFContraption* c = nullptr;
    TGrainDelayForm* form = nullptr;
    TBubbleBlowerForm* blower = nullptr;
};

// The delay-line types' window tests.
class GrainDelayFormTest : public GranulatorFormTest {};

TEST_P(GrainDelayFormTest, OpensAtItsSizeWithLabelledUprightControlsInPlace)
{
    EXPECT_EQ(form->size(), IsNebuliser() ? QSize(560, 170) : QSize(480, 180)) << "rounded up to the 10-pixel grid";
    QStringList captions;
    for (QLabel* label : form->findChildren<QLabel*>())
        captions << label->text();
    QStringList expected = {"InGain", "Amp", "Pan", "Delay", "Feed", "Mix", "Trans", "IOT", "Quant", "GDur", "Shape",
                            "Skew", "Max Grains:"};
    if (IsNebuliser())
        expected << "FFreq" << "FQ";
    for (const QString& text : expected)
        EXPECT_TRUE(captions.contains(text)) << text.toStdString();
    EXPECT_EQ(form->FreezeCheckBox()->text(), "Freeze");

    std::vector<QWidget*> controls = {form->FreezeCheckBox(), form->MaxGrainsNumberEdit(), form->QuantComboBox()};
    // The loops check each slider's shape and also gather the sliders into controls for the
    // placement check at the end.
    for (auto [slider, name] : RangeSliders()) {
        EXPECT_EQ(slider->Orientation(), rsVertical) << name;
        EXPECT_EQ(slider->height(), 111) << name;
        EXPECT_EQ(slider->width(), slider == form->PitchSlider() || slider == form->SkewSlider() ? 45 : 35) << name;
        controls.push_back(slider);
    }
    for (auto [slider, name] : Sliders()) {
        EXPECT_EQ(slider->Orientation(), soVertical) << name;
        controls.push_back(slider);
    }
    EXPECT_EQ(form->PitchSlider()->Scale(), rscOctave);
    EXPECT_EQ(form->IOTSlider()->Scale(), rscLogarithmic);
    EXPECT_EQ(form->GDurSlider()->Scale(), rscLogarithmic);
    // Ratio 1 leaves the pitch alone. On an octave scale from 0.25 to 4 it sits in the middle, two
    // octaves from either end; 0.5 is likewise the middle of the skew's 0.05 to 0.95.
    EXPECT_EQ(form->PitchSlider()->Ticks(), std::vector<double>{1.0});
    EXPECT_EQ(form->SkewSlider()->Ticks(), std::vector<double>{0.5});
    EXPECT_FALSE(form->PitchSlider()->EndTicks());
    EXPECT_FALSE(form->SkewSlider()->EndTicks());
    // The area allowed starts two pixels below the strip at the top and ends at the window's last
    // pixel. Geometry is relative to a widget's parent, so the comparison is meant for direct
    // children of the form.
    const QRect inside(QPoint(0, TContraptionForm::kStripHeight + 2), form->rect().bottomRight());
    for (QWidget* w : controls) {
        EXPECT_TRUE(inside.contains(w->geometry())) << w->metaObject()->className();
        for (QWidget* other : controls)
            EXPECT_TRUE(w == other || !w->geometry().intersects(other->geometry())) << w->metaObject()->className();
    }
}

TEST_P(GrainDelayFormTest, EveryControlShowsItsPropertyAndWritesItAsAUserEdit)
{
    // The property's range on each control; then values set elsewhere reach the controls.
    for (auto [slider, name] : RangeSliders()) {
        const SGPropertyInfo& info = c->Processor().GetPropertyTable().GetPropertyInfo(
            c->Processor().GetPropertyTable().IndexOf(name));
        EXPECT_EQ(slider->Min(), info.Minimum()) << name;
        EXPECT_EQ(slider->Max(), info.Maximum()) << name;
        // A quarter and three quarters of the way, so the two ends differ from each other and from
        // the limits: a delay of 0 to 9500 gives 2375 and 7125.
        const float low = static_cast<float>(info.Minimum() + 0.25 * (info.Maximum() - info.Minimum()));
        const float high = static_cast<float>(info.Minimum() + 0.75 * (info.Maximum() - info.Minimum()));
        Range(name).SetValue(low, high);
    }
    for (auto [slider, name] : Sliders()) {
        // One value serves all four, as 0.5 lies inside each range, the narrowest being the
        // feedback's 0 to 0.9. SetValue takes an address here, so the variable's type must match
        // the property's kind: double, and below bool and int32_t.
        const double v = 0.5;
        Property(name).SetValue(&v);
    }
    const bool frozen = true;
    Property("Freeze").SetValue(&frozen);
    const int32_t grains = 7;
    Property("MaxGrains").SetValue(&grains);
    c->RefreshForm();
    RefreshContraptionForms();
    for (auto [slider, name] : RangeSliders()) {
        // The property stores floats and the slider gives doubles, so the slider's value is
        // narrowed before the comparison.
        EXPECT_FLOAT_EQ(static_cast<float>(slider->Value0()), Range(name).Low()) << name;
        EXPECT_FLOAT_EQ(static_cast<float>(slider->Value1()), Range(name).High()) << name;
    }
    for (auto [slider, name] : Sliders())
        EXPECT_DOUBLE_EQ(slider->Value(), 0.5) << name;
    EXPECT_TRUE(form->FreezeCheckBox()->isChecked());
    EXPECT_EQ(form->MaxGrainsNumberEdit()->Value(), 7.0);

    // The user's edits write the properties.
    PresetCurrent();
    for (auto [slider, name] : RangeSliders()) {
        // Moving the thumbs is followed by a direct call of the handler, which stands for the
        // user's drag and carries the values to be written.
        slider->SetValue0(slider->Min());
        slider->SetValue1(slider->Max());
        ASSERT_TRUE(slider->OnChange) << name;
        slider->OnChange(slider, slider->Min(), slider->Max());
        EXPECT_FLOAT_EQ(Range(name).Low(), static_cast<float>(slider->Min())) << name;
        EXPECT_FLOAT_EQ(Range(name).High(), static_cast<float>(slider->Max())) << name;
    }
    ExpectUserEdit("range slider");
    for (auto [slider, name] : Sliders()) {
        slider->OnChange(slider, slider->Max());
        double v = 0.0;
        v = static_cast<SGDoubleProperty&>(Property(name)).Get();
        EXPECT_DOUBLE_EQ(v, slider->Max()) << name;
    }
    // A click toggles the box. It was checked by the Freeze value set above, so this one must
    // write false.
    form->FreezeCheckBox()->click();
    EXPECT_FALSE(static_cast<SGBoolProperty&>(Property("Freeze")).Get());
    form->MaxGrainsNumberEdit()->OnChange(form->MaxGrainsNumberEdit(), 3.0);
    EXPECT_EQ(static_cast<SGIntProperty&>(Property("MaxGrains")).Get(), 3);
}

TEST_P(GrainDelayFormTest, TheQuantiseDropDownWritesTicksAndShowsTheItemOfTheProperty)
{
    QComboBox* combo = form->QuantComboBox();
    ASSERT_EQ(combo->count(), 12);
    const char* names[] = {"[none]", "1", "1/2", "1/2t", "1/4", "1/4t", "1/8", "1/8t", "1/16", "1/16t", "1/32", "1/32t"};
    // Ticks for the item of the same index, at 24 a quarter note. A triplet has two thirds of the
    // plain length: 1/4 is 24 and 1/4t is 16.
    const int ticks[] = {0, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};
    EXPECT_EQ(combo->currentIndex(), 4) << "24 ticks, a beat";
    auto& clocks = static_cast<SGIntProperty&>(Property("QuantizeClocks"));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(combo->itemText(i), names[i]);
        PresetCurrent();
        // Cleared after the recall, so that the flag tested below can only come from the handler.
        // Each item's ticks differ from those before it, so every pass is a real change.
        clocks.TestAndClearChanged();
        form->QuantComboBoxChange(i);
        EXPECT_EQ(clocks.Get(), ticks[i]) << names[i];
        EXPECT_TRUE(clocks.IsChanged()) << names[i];
        ExpectUserEdit(names[i]);
    }
    // The property shown: the item of its ticks; a value no item has leaves the choice alone.
    for (int i : {7, 0, 11}) {
        clocks.SetValue(ticks[i]);
        c->RefreshForm();
        RefreshContraptionForms();
        EXPECT_EQ(combo->currentIndex(), i) << names[i];
    }
    // No item stands for 5 ticks (the list goes from 6 to 4), so item 11 from the loop's last pass
    // must remain.
    clocks.SetValue(5);
    c->RefreshForm();
    RefreshContraptionForms();
    EXPECT_EQ(combo->currentIndex(), 11);
}

// Every test of the suite runs once for each name. The same string picks the type to create and
// answers IsNebuliser.
INSTANTIATE_TEST_SUITE_P(BothTypes, GrainDelayFormTest, ::testing::Values("DLGranulator", "Nebuliser"));

class BubbleBlowerFormTest : public GranulatorFormTest {};

TEST_P(BubbleBlowerFormTest, ShowsItsControlsBoundBothWaysTheQuantiseListAndTheFile)
{
    ASSERT_NE(blower, nullptr);
    QStringList captions;
    for (QLabel* label : blower->findChildren<QLabel*>())
        captions << label->text();
    for (const char* text : {"Amp", "Pan", "Inskip", "Trans", "Density", "Quant", "GDur", "Shape", "Skew", "Max Grains:",
                             "File:"})
        EXPECT_TRUE(captions.contains(text)) << text;
    EXPECT_EQ(blower->PitchSlider()->Ticks(), std::vector<double>{1.0});
    EXPECT_EQ(blower->SkewSlider()->Ticks(), std::vector<double>{0.5});
    EXPECT_EQ(blower->DensitySlider()->Scale(), scLogarithmic);
    EXPECT_EQ(blower->DensitySlider()->Max(), 2000.0);

    // Values set elsewhere reach the controls; the user's edits write the properties.
    PFBubbleBlower& b = static_cast<PFBubbleBlower&>(c->Processor());
    // In this window the DelaySlider shows the inskip range, as the checks below expect.
    b.inskip.SetValue(100.0f, 900.0f);
    b.density.SetValue(55.0);
    b.maxGrains.SetValue(9);
    b.quantizeClocks.SetValue(3);
    // The file need not exist: only the path's text has to reach the panel.
    b.file.SetValue("no-such-file.wav");
    c->RefreshForm();
    RefreshContraptionForms();
    EXPECT_FLOAT_EQ(static_cast<float>(blower->DelaySlider()->Value0()), 100.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(blower->DelaySlider()->Value1()), 900.0f);
    EXPECT_NEAR(blower->DensitySlider()->Value(), 55.0, 1e-9);
    EXPECT_EQ(blower->MaxGrainsNumberEdit()->Value(), 9.0);
    EXPECT_EQ(blower->QuantComboBox()->currentIndex(), 10) << "1/32";
    EXPECT_EQ(blower->FilePanel()->Path(), "no-such-file.wav");
    PresetCurrent();
    // The handler is called without moving the slider, so the property must take the 7 and 70
    // passed to it.
    blower->GDurSlider()->OnChange(blower->GDurSlider(), 7.0, 70.0);
    EXPECT_EQ(b.grainDuration.Get(), (SGRange{7.0f, 70.0f}));
    ExpectUserEdit("duration");
    // The duration edit has already dropped the preset to -1, so it is made current again for the
    // next edit to show.
    PresetCurrent();
    // Item 1 is the whole note, 96 ticks.
    blower->QuantComboBoxChange(1);
    EXPECT_EQ(b.quantizeClocks.Get(), 96);
    ExpectUserEdit("quantise");
}

INSTANTIATE_TEST_SUITE_P(OneType, BubbleBlowerFormTest, ::testing::Values("BubbleBlower"));

} // namespace
