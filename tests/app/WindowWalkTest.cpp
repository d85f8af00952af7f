// Every window and dialog of the program, opened offscreen at the program's own font, must show its
// texts whole: the main window and its notes window, the editor window of every contraption type
// the factory knows (the program's own types join by registering; a plug-in's parameter grid over
// a test plug-in), the shell's dialogs and the stand-alone windows. A failure names the window,
// the widget, the text, and the width (or height) it needs against what it is given.
// PF_WINDOW_GRAB_DIR=<folder> keeps a picture of every window walked, to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include "app/ContraptionTypes.h"
#include "app/StatusTextPanel.h"
#include "app/TransportText.h"
#include "app/TConfigLevelMetersForm.h"
#include "app/TDirectorySelectionForm.h"
#include "app/TNotesForm.h"
#include "app/TSettingsForm.h"
#include "app/TUnknownContraptionsForm.h"
#include "app/AutomationService.h"
#include "appwindows/PFSoundfileDialog.h"
#include "automation/TAutomationForm.h"
#include "controls/KSFlatButton.h"
#include "controls/KSNumberEdit.h"
#include "controls/PFPropertyControlBinding.h"
#include "controls/PFParameterMenuServices.h"
#include "patch/PFPropertyControllerTable.h"
#include "platform/SGMutex.h"
#include "toolbars/ToolbarButton.h"
#include "appwindows/SoundIoWindows.h"
#include "appwindows/TAboutForm.h"
#include "appwindows/TExportAsWaveForm.h"
#include "appwindows/TInitialHelpForm.h"
#include "appwindows/TProgressForm.h"
#include "appwindows/TSplashForm.h"
#include "appwindows/TSoundOutForm.h"
#include "engine/PFWaveOutFile.h"
#include "automation/TConfigAutomationForm.h"
#include "automation/TQuickMapMIDIForm.h"
#include "controls/TSetValueForm.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGPropertyUnits.h"
#include "signal/SGSignalProcessor.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/app/TextRoom.h"
#include "vst/TVSTContraptionForm.h"
#include "vst/VSTContraptionMaker.h"

namespace {

using apptest::CutText;
using apptest::CutTexts;

std::string Describe(const std::string& window, const std::vector<CutText>& cuts)
{
    std::ostringstream out;
    for (const CutText& c : cuts)
        out << window << ": " << c.widget << " \"" << c.text << "\" needs " << c.needs << " px, shows " << c.shows
            << "\n";
    return out.str();
}

// Walks every top-level window the program shows while it is installed (dialogs run modally are
// walked once their loop runs, then cancelled), and collects the cut texts by window.
class WindowWatch : public QObject {
public:
    WindowWatch() { qApp->installEventFilter(this); }
    ~WindowWatch() override { qApp->removeEventFilter(this); }

    void Walk(const QWidget& window, const std::string& name)
    {
        walked.insert(name);
        // To look at them: PF_WINDOW_GRAB_DIR=<folder> keeps a picture of each window walked.
        if (const QString folder = qEnvironmentVariable("PF_WINDOW_GRAB_DIR"); !folder.isEmpty())
            const_cast<QWidget&>(window).grab().save(folder + "/" + QString::fromStdString(name).replace(' ', '_') + ".png");
        const std::vector<CutText> cuts = CutTexts(window);
        if (!cuts.empty())
            report += Describe(name, cuts);
    }

    std::set<std::string> walked;
    std::string report;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && w && w->isWindow() &&
            !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)) {
            QPointer<QWidget> window(w);
            QTimer::singleShot(0, this, [this, window] {
                if (!window || !window->isVisible())
                    return;
                Walk(*window, window->metaObject()->className());
                if (auto* dialog = qobject_cast<QDialog*>(window.data()); dialog && dialog->isModal())
                    dialog->reject();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

class WindowWalk : public apptest::MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        pf::InstallContraptionWindows();
        pf::InstallSoundIoWindows({});
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        pf::UninstallSoundIoWindows();
        if (vst && vst->Index() >= 0)
            PFContraptionFactory::Instance().UnregisterMaker(*vst);
    }

    // Lets the watch walk what was shown.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    std::unique_ptr<VSTContraptionMaker> vst;
};

// A dialog the main window runs through its dialog runner: shown and walked, then cancelled.
std::function<void(QDialog&)> ShowAndWalk(WindowWatch& watch)
{
    return [&watch](QDialog& dialog) {
        dialog.show();
        QCoreApplication::processEvents();
        watch.Walk(dialog, dialog.metaObject()->className());
        dialog.hide();
    };
}

TEST_F(WindowWalk, EveryWindowShowsItsTextsWhole)
{
    WindowWatch watch;
    pf::ShellServices services = LoggingServices();
    services.automation = pf::MakeAutomationView(); // the program's own automation window
    automation = nullptr;
    TMainForm& w = Start({}, std::move(services));
    Settle();
    watch.Walk(w, "TMainForm");
    w.SetNotesWindowVisible(true);
    Settle();

    // The parameter grid of a plug-in without an editor of its own, as its type's maker makes it.
    vst = std::make_unique<VSTContraptionMaker>("Test Plug-in", std::string(PF_TEST_PLUGIN_DIR) + "/tp_wide.so");
    vst->SetFormFactory(&MakeContraptionForm<TVSTContraptionForm>);
    ASSERT_GE(PFContraptionFactory::Instance().RegisterMaker(*vst), 0);

    // The editor window of every type the factory knows.
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    int editors = 0;
    for (int i = 0; i < factory.MakerCount(); ++i) {
        PFContraptionMaker* maker = factory.GetMaker(i);
        if (!maker || !maker->HasForm())
            continue;
        PFContraption* c = w.Document()->CreateContraptionByType(maker->TypeName());
        ASSERT_NE(c, nullptr) << maker->TypeName();
        c->ShowForm();
        TContraptionForm* form = c->FormState().Form();
        ASSERT_NE(form, nullptr) << maker->TypeName();
        Settle();
        watch.Walk(*form, maker->TypeName() + " (" + form->metaObject()->className() + ")");
        ++editors;
        form->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_GE(editors, 10) << "the program's types with editor windows, the test gain and the plug-in";

    // The automation window with a channel of every kind, as the parameter menu's "Automate" adds them.
    {
        PFDocument* doc = w.Document();
        std::set<int> kinds;
        for (int c = 0; c < doc->ContraptionCount() && kinds.size() < 3; ++c) {
            PFContraption* contraption = doc->GetContraption(c);
            for (int p = 0; p < contraption->Properties().Count(); ++p) {
                const int kind = contraption->Properties().GetPropertyInfo(p).Kind();
                if ((kind != SGKindBool && kind != SGKindDouble && kind != SGKindRange) || kinds.count(kind))
                    continue;
                PFPropertyController* controller = nullptr;
                {
                    SGLock lock(doc->GraphLock());
                    controller = contraption->Controllers().GetController(p);
                }
                if (controller) {
                    pf::GetParameterMenuServices().addAutomationChannel(*controller);
                    kinds.insert(kind);
                }
            }
        }
        PFPropertyController* preset = nullptr;
        {
            SGLock lock(doc->GraphLock());
            preset = doc->GetContraption(0)->Controllers().GetPresetController();
        }
        w.Services().automation->AddChannel(*preset);
        EXPECT_EQ(kinds.size(), 3u);
        w.SetAutomationPaneVisible(true);
        w.resize(900, 700);
        Settle();
        auto* automationForm = w.findChild<TAutomationForm*>();
        ASSERT_NE(automationForm, nullptr);
        EXPECT_EQ(automationForm->Panels().size(), 4u);
        watch.Walk(*automationForm, "TAutomationForm");
        // Its own buttons paint their captions: each must fit inside its bevel.
        for (const TToolbarButtonKS* button : automationForm->findChildren<TToolbarButtonKS*>()) {
            const int needs = QFontMetrics(button->font()).horizontalAdvance(button->Caption());
            EXPECT_LE(needs, button->width() - 4) << button->objectName().toStdString() << " \""
                                                    << button->Caption().toStdString() << "\"";
        }
        // The follow toggle shows its glyph.
        const QImage follow = automationForm->FollowButton()->grab().toImage();
        bool dark = false;
        for (int y = 0; y < follow.height(); ++y)
            for (int x = 0; x < follow.width(); ++x)
                dark = dark || qGray(follow.pixel(x, y)) < 40;
        EXPECT_TRUE(dark) << "the follow toggle's glyph is drawn";
        // The ruler's labels fit their cells.
        const int major = automationForm->MajorDivision();
        const QFontMetrics rulerFont(automationForm->Ruler()->font());
        EXPECT_GT(major, 0);
        EXPECT_LE(rulerFont.horizontalAdvance(TAutomationForm::RulerLabel(0, major)), 60)
            << "a label fits its 60-pixel cell";
    }
    EXPECT_TRUE(watch.walked.count("Test Plug-in (TVSTContraptionForm)"));

    // The shell's dialogs, as the program runs them.
    dialogs.actions.push_back(ShowAndWalk(watch));
    w.Item("ConfigureLevelMetersItem")->trigger();
    {
        TSettingsForm form(*engine, &w);
        dialogs.actions.push_back(ShowAndWalk(watch));
        form.Execute();
    }
    EXPECT_EQ(dialogs.shown.size(), 2u);
    {
        TUnknownContraptionsForm form(&w);
        form.Fill({"Reverberator Deluxe", "Reverberator Deluxe", "Tape Echo"});
        form.show();
        Settle();
    }
    {
        TDirectorySelectionForm form(&w);
        form.show();
        Settle();
    }

    // The stand-alone windows.
    {
        TProgressForm progress(&w);
        progress.Label1()->setText("Exporting...");
        progress.show();
        Settle();
        TExportAsWaveForm form(progress, &w);
        form.show();
        Settle();
    }
    for (auto make : std::vector<std::function<QWidget*()>>{
             [] { return new TAboutForm(); }, [] { return new TInitialHelpForm(); },
             [] { return new TSplashForm(nullptr); }, [] { return new TSetValueForm(); }}) {
        std::unique_ptr<QWidget> window(make());
        window->show();
        Settle();
    }
    // The MIDI mapping dialogs, for a range parameter of the patch (both source boxes), the
    // modulation dialog on both its pages.
    {
        PFContraption* owner = nullptr;
        int range = -1;
        for (int k = 0; k < w.Document()->ContraptionCount() && !owner; ++k) {
            PFContraption* c = w.Document()->GetContraption(k);
            for (int i = 0; i < c->Properties().Count() && !owner; ++i) {
                const SGPropertyInfo& info = c->Properties().GetPropertyInfo(i);
                if (info.Kind() == SGKindRange && info.Minimum() != info.Maximum()) {
                    owner = c;
                    range = i;
                }
            }
        }
        ASSERT_NE(owner, nullptr);
        TQuickMapMIDIForm quickMap([] { return true; }, nullptr, &w);
        ASSERT_TRUE(quickMap.Prepare(*owner, range, owner->Properties().GetPropertyInfo(range)));
        quickMap.show();
        Settle();
        quickMap.hide();
        TConfigAutomationForm modulation([] { return true; }, nullptr, &w);
        modulation.Prepare(owner, range);
        modulation.show();
        Settle();
        modulation.Pages()->setCurrentIndex(1);
        Settle();
        watch.Walk(modulation, "TConfigAutomationForm Mapping");
        modulation.hide();
    }
    {
        PFSoundfileDialog open(false);
        open.Execute(&w);
        PFSoundfileDialog save(true);
        save.Execute(&w);
    }

    for (const char* window : {"TNotesForm", "TSettingsForm", "TConfigLevelMetersForm", "TUnknownContraptionsForm",
                               "TDirectorySelectionForm", "TProgressForm", "TExportAsWaveForm", "TAboutForm",
                               "TInitialHelpForm", "TSplashForm", "TSetValueForm", "PFSoundfileFileDialog",
                               "TQuickMapMIDIForm", "TConfigAutomationForm", "TConfigAutomationForm Mapping"})
        EXPECT_TRUE(watch.walked.count(window)) << window << " was not walked";
    EXPECT_EQ(watch.report, "") << "texts cut off:\n" << watch.report;
}

// The status bar's words and the SoundOut window's reasons, with each of their texts: shown whole
// where the window has room (the status bar of a window 1024 pixels wide, which the program's first
// size on a 1280-pixel screen is; the SoundOut window always, growing for it), else cut with "..."
// and whole in the tooltip; nothing cut unmarked.
TEST_F(WindowWalk, StatusAndStopTextsShowWhole)
{
    WindowWatch watch;
    TMainForm& w = Start({}, LoggingServices());
    Settle();
    std::array<bool, 8> soundOut{};
    soundOut[0] = true;
    std::array<std::string, 8> missing{};
    missing[0] = "Studio Interface 18 In 20 Out USB Multichannel Output";
    const QString texts[] = {
        pf::SilentAudioText({}, false),
        pf::SilentAudioText(soundOut, false),
        pf::SilentAudioText(soundOut, false, missing),
        QStringLiteral("A sound device stopped: the sound server is not running, so the outputs of the patch are not "
                       "heard (Edit > Settings to choose another device)"),
    };
    const QSize first = w.size();
    constexpr int kRoomy = 1024;
    for (const int width : {kRoomy, 480}) {
        w.resize(width, first.height());
        Settle();
        int n = 0;
        for (const QString& text : texts) {
            const std::string name = "TMainForm " + std::to_string(w.width()) + " px status " + std::to_string(++n);
            SCOPED_TRACE(name);
            w.StatusText()->SetFullText(text);
            Settle();
            watch.Walk(w, name);
            const QLabel* panel = w.StatusPanel(1);
            EXPECT_EQ(panel->toolTip(), text);
            const bool whole = panel->text() == text;
            EXPECT_TRUE(whole || (panel->text().endsWith(QChar(0x2026)) && text.startsWith(panel->text().chopped(1))))
                << panel->text().toStdString();
            if (width == kRoomy && text.size() < 110)
                EXPECT_TRUE(whole) << "a window " << kRoomy << " pixels wide has room for " << text.toStdString();
        }
    }
    w.resize(first);

    PFContraption* c = w.Document()->CreateContraptionByType("SoundOut");
    ASSERT_NE(c, nullptr);
    c->ShowForm();
    auto* form = dynamic_cast<TSoundOutForm*>(c->FormState().Form());
    ASSERT_NE(form, nullptr);
    // Why a recording stopped, and why the file could not be opened.
    QStringList reasons;
    for (const pf::WaveWriteError error : {pf::WaveWriteError::DiskFull, pf::WaveWriteError::FileSizeLimit,
                                           pf::WaveWriteError::Io, pf::WaveWriteError::SizeLimit,
                                           pf::WaveWriteError::DiskBehind})
        reasons << TSoundOutForm::WriteErrorText(error, "/recordings/the evening session, second take.wav");
    for (const int error : {EACCES, EROFS, ENOENT, ENOTDIR, EISDIR, ENOSPC, EIO, PFWaveOutFile::kOtherFormat})
        reasons << TSoundOutForm::OpenErrorText(error);
    for (const QString& text : reasons) {
        form->ShowStopReason(text);
        Settle();
        watch.Walk(*form, "TSoundOutForm " + text.toStdString());
        EXPECT_EQ(form->StopReasonLabel()->text(), text);
        EXPECT_TRUE(form->StopReasonLabel()->isVisibleTo(form));
    }
    form->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(watch.report, "") << "texts cut off:\n" << watch.report;
}

// In every editor window with a choice of buttons (radio buttons, exclusive toggles), a click on
// the choice already made changes nothing: the current preset stays and the document is not
// modified. A click on another choice is an edit.
TEST_F(WindowWalk, AClickOnTheChoiceAlreadyMadeIsNoEdit)
{
    TMainForm& w = Start({}, LoggingServices());
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    std::set<std::string> withChoices;
    for (int i = 0; i < factory.MakerCount(); ++i) {
        PFContraptionMaker* maker = factory.GetMaker(i);
        if (!maker || !maker->HasForm())
            continue;
        const std::string type = maker->TypeName();
        PFContraption* c = w.Document()->CreateContraptionByType(type);
        ASSERT_NE(c, nullptr) << type;
        c->ShowForm();
        TContraptionForm* form = c->FormState().Form();
        ASSERT_NE(form, nullptr) << type;
        Settle();
        std::vector<QAbstractButton*> choices;
        for (QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
            if (b->isCheckable() && b->autoExclusive() && b->isVisible())
                choices.push_back(b);
        }
        if (!choices.empty())
            withChoices.insert(type);
        // Each choice in turn: a click that makes it the choice is an edit; a second click is none.
        const auto stored = [&] {
            c->StorePreset(2);
            form->RefreshControls(true);
            chooser.answers.push_back(Path("choices.pfz"));
            w.FileSaveAs();
            ASSERT_FALSE(w.Document()->IsModified()) << type;
        };
        for (QAbstractButton* b : choices) {
            const std::string name = type + " \"" + b->text().toStdString() + b->toolTip().toStdString() + "\"";
            for (int click = 0; click < 2; ++click) {
                stored();
                const bool chosen = b->isChecked();
                const QString caption = form->PresetButton()->Caption();
                QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(7, b->height() / 2));
                EXPECT_TRUE(b->isChecked()) << name;
                if (chosen) {
                    EXPECT_EQ(c->GetCurrentPreset(), 2) << name;
                    EXPECT_EQ(form->PresetButton()->Caption(), caption) << name;
                    EXPECT_FALSE(w.Document()->IsModified()) << name;
                } else {
                    EXPECT_EQ(c->GetCurrentPreset(), -1) << name;
                    EXPECT_EQ(form->PresetButton()->Caption(), "--") << name;
                    EXPECT_TRUE(w.Document()->IsModified()) << name;
                }
            }
        }
        form->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    for (const char* type : {"RingAM", "TestGen", "Bassline"})
        EXPECT_TRUE(withChoices.count(type)) << type << " has a choice of buttons";
}

// The modulation dialog shows every kind of parameter whole: for a parameter of each units kind of
// every contraption type (bool, int and range parameters as kinds of their own), its name and total
// range, and for a continuous one the Mapping page with its units.
TEST_F(WindowWalk, TheModulationDialogShowsAParameterOfEveryUnitsKindWhole)
{
    WindowWatch watch;
    TMainForm& w = Start({}, LoggingServices());
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    for (int i = 0; i < factory.MakerCount(); ++i) {
        PFContraptionMaker* maker = factory.GetMaker(i);
        if (maker && maker->HasForm())
            ASSERT_NE(w.Document()->CreateContraptionByType(maker->TypeName()), nullptr) << maker->TypeName();
    }
    struct Parameter {
        PFContraption* contraption;
        int index;
    };
    std::map<std::pair<const SGPropertyUnits*, int>, Parameter> kinds;
    PFDocument* doc = w.Document();
    for (int k = 0; k < doc->ContraptionCount(); ++k) {
        PFContraption* c = doc->GetContraption(k);
        for (int i = 0; i < c->Properties().Count(); ++i) {
            const SGPropertyInfo& info = c->Properties().GetPropertyInfo(i);
            if (info.Kind() <= SGKindRange && info.Minimum() != info.Maximum())
                kinds.emplace(std::make_pair(&info.Units(), static_cast<int>(info.Kind())), Parameter{c, i});
        }
    }
    const std::vector<const SGPropertyUnits*> expected{&SGFrequencyUnits::Instance(), &SGGainUnits::Instance(),
                                                       &SGTimeMillisecondsUnits::Instance(),
                                                       &SGTimeSecondsUnits::Instance(), &SGPanningUnits::Instance(),
                                                       &SGAbstractUnits::Instance()};
    for (const SGPropertyUnits* units : expected) {
        EXPECT_TRUE(std::any_of(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first.first == units; }))
            << "no parameter in " << units->UnitName() << " units";
    }

    TConfigAutomationForm modulation([] { return true; }, nullptr, &w);
    for (const auto& [kind, parameter] : kinds) {
        const std::string name = "TConfigAutomationForm " + parameter.contraption->Name() + "." +
                                 parameter.contraption->Properties().GetPropertyInfo(parameter.index).Name();
        modulation.Prepare(parameter.contraption, parameter.index);
        modulation.show();
        Settle();
        watch.Walk(modulation, name);
        if (modulation.Continuous()) {
            modulation.Pages()->setCurrentIndex(1);
            Settle();
            watch.Walk(modulation, name + " Mapping");
        }
        modulation.hide();
    }
    EXPECT_EQ(watch.report, "") << "texts cut off:\n" << watch.report;
}

// ---- Number fields set from outside

// What a number field shows, as a picture of its text line (never focused, so no cursor).
QImage FieldPicture(KSNumberEdit& field)
{
    field.Edit()->clearFocus();
    return field.Edit()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Empty when the field shows its text from the start (all of it when it fits), else what is wrong:
// the field's picture is checked against a plain text line of the same size, font and colours
// that holds the same text with its cursor at the start.
std::string ShowsItsStart(KSNumberEdit& field, const std::string& where)
{
    QLineEdit start;
    start.setFrame(false);
    start.setFont(field.Edit()->font());
    start.setPalette(field.Edit()->palette());
    start.setAlignment(field.Edit()->alignment());
    start.setEnabled(field.Edit()->isEnabled());
    start.resize(field.Edit()->size());
    start.setText(field.Text());
    start.setCursorPosition(0);
    if (FieldPicture(field) == start.grab().toImage().convertToFormat(QImage::Format_RGB32))
        return "";
    return where + ": \"" + field.Text().toStdString() + "\" is not shown from its start (" +
           std::to_string(QFontMetrics(field.Edit()->font()).horizontalAdvance(field.Text())) + " px of text, " +
           std::to_string(field.Edit()->width()) + " px of field)\n";
}

// A value with many digits inside a field's range, away from both ends.
double ManyDigits(double min, double max, bool integers)
{
    const double v = min + (max - min) * 0.0785859375;
    return integers ? std::trunc(v) : v;
}

// A value reaches a number field from outside (MIDI, automation, a tempo chased, a dialog filled
// in): the field shows the start of its text, whatever its width, and an editor window shows the
// same digits after it is closed and reopened. Before, the line edit kept its cursor after the
// last digit and showed the tail: the test generator's 1571.71875 Hz read "1.71875".
TEST_F(WindowWalk, ANumberFieldShowsAValueSetFromOutsideFromItsStart)
{
    TMainForm& w = Start({}, LoggingServices());
    std::string report;
    int fields = 0;
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    for (int i = 0; i < factory.MakerCount(); ++i) {
        PFContraptionMaker* maker = factory.GetMaker(i);
        if (!maker || !maker->HasForm())
            continue;
        PFContraption* c = w.Document()->CreateContraptionByType(maker->TypeName());
        ASSERT_NE(c, nullptr) << maker->TypeName();
        c->ShowForm();
        Settle();
        // Each bound field's property is set as MIDI sets it, and the window's refresh shows it.
        std::map<int, QImage> shown;
        std::map<int, QString> texts;
        for (const auto& binding : c->FormState().Form()->Bindings()) {
            auto* field = qobject_cast<KSNumberEdit*>(binding->Control());
            if (!field)
                continue;
            const SGPropertyInfo& info = binding->Info();
            const int index = binding->Index();
            {
                SGLock lock(w.Document()->GraphLock());
                if (info.Kind() == SGKindInt)
                    static_cast<SGIntProperty&>(binding->Property())
                        .SetValue(static_cast<int32_t>(ManyDigits(info.Minimum(), info.Maximum(), true)));
                else
                    static_cast<SGDoubleProperty&>(binding->Property())
                        .SetValue(ManyDigits(info.Minimum(), info.Maximum(), false));
            }
            c->FormState().MarkPropertyDirty(index);
            RefreshContraptionForms();
            Settle();
            const std::string where = maker->TypeName() + " " + info.Name();
            report += ShowsItsStart(*field, where);
            shown[index] = FieldPicture(*field);
            texts[index] = field->Text();
            ++fields;
        }
        // Reopened, the window shows every field as it did.
        c->FormState().Form()->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        c->ShowForm();
        Settle();
        for (const auto& binding : c->FormState().Form()->Bindings()) {
            auto* field = qobject_cast<KSNumberEdit*>(binding->Control());
            if (!field || !shown.count(binding->Index()))
                continue;
            const std::string where = maker->TypeName() + " " + binding->Info().Name() + " reopened";
            EXPECT_EQ(field->Text(), texts[binding->Index()]) << where;
            report += ShowsItsStart(*field, where);
            if (FieldPicture(*field) != shown[binding->Index()])
                report += where + ": shows other digits than before\n";
        }
        c->FormState().Form()->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_GE(fields, 5) << "the editor windows' number fields";

    // The fields of the other windows, each given a value as their owners give one.
    auto check = [&](QWidget& window, const std::string& name) {
        window.show();
        Settle();
        int n = 0;
        for (KSNumberEdit* field : window.findChildren<KSNumberEdit*>()) {
            if (!field->isVisible())
                continue;
            field->SetValue(ManyDigits(field->Min(), field->Max(), field->IntegersOnly()));
            report += ShowsItsStart(*field, name + " field " + std::to_string(++n) + " " +
                                                field->objectName().toStdString());
            ++fields;
        }
        window.hide();
    };
    check(w, "TMainForm");
    {
        TSettingsForm form(*engine, &w);
        check(form, "TSettingsForm");
    }
    {
        TProgressForm progress(&w);
        TExportAsWaveForm form(progress, &w);
        check(form, "TExportAsWaveForm");
    }
    {
        PFContraption* owner = w.Document()->GetContraption(w.Document()->ContraptionCount() - 1);
        int index = -1;
        for (int i = 0; i < owner->Properties().Count() && index < 0; ++i)
            if (owner->Properties().GetPropertyInfo(i).Kind() == SGKindDouble)
                index = i;
        ASSERT_GE(index, 0);
        TQuickMapMIDIForm quickMap([] { return true; }, nullptr, &w);
        ASSERT_TRUE(quickMap.Prepare(*owner, index, owner->Properties().GetPropertyInfo(index)));
        check(quickMap, "TQuickMapMIDIForm");
        TConfigAutomationForm modulation([] { return true; }, nullptr, &w);
        modulation.Prepare(owner, index);
        check(modulation, "TConfigAutomationForm");
        TSetValueForm setValue;
        ASSERT_TRUE(setValue.Prepare(owner->Name(), owner->Properties().GetPropertyInfo(index),
                                     owner->Properties().GetProperty(index)));
        check(setValue, "TSetValueForm");
    }
    // The Set Value dialog as it opens: its fields are filled before it shows, and the first takes
    // the focus with its text selected. A negative value shows its sign, a long one its first
    // digits: a mixer's Master at -7.96 dB read "7.95880017344075".
    {
        WindowWatch watch;
        PFContraption* granulator = w.Document()->CreateContraptionByType("DLGranulator");
        ASSERT_NE(granulator, nullptr);
        SGPropertyTable& table = granulator->Properties();
        const struct {
            const char* name;
            float low, high;  // a plain value takes `high`
        } values[] = {
            {"InputGain", 0.4f, 0.4f},           // -7.958800... dB
            {"InputGain", 0.0077f, 0.0077f},     // -42.27... dB
            {"InputGain", 1.2345678f, 1.2345678f},
            {"PitchScaler", 0.37f, 0.81f},       // both ends below the pitch: negative cents
            {"Panning", 0.1234567f, 0.3f},       // both ends to the left: negative percentages
        };
        for (const auto& v : values) {
            const int index = table.IndexOf(v.name);
            ASSERT_GE(index, 0) << v.name;
            {
                SGLock lock(w.Document()->GraphLock());
                SGProperty& property = table.GetProperty(index);
                if (property.Kind() == SGKindRange)
                    static_cast<SGRangeProperty&>(property).SetValue(v.low, v.high);
                else
                    static_cast<SGDoubleProperty&>(property).SetValue(v.high);
            }
            TSetValueForm setValue(&w);
            ASSERT_TRUE(setValue.Prepare(granulator->Name(), table.GetPropertyInfo(index), table.GetProperty(index)));
            setValue.show();
            Settle();
            const std::string where = std::string("TSetValueForm ") + v.name + " " + std::to_string(v.high);
            int shown = 0;
            for (KSNumberEdit* field : setValue.findChildren<KSNumberEdit*>()) {
                if (!field->isVisible())
                    continue;
                if (v.high < 0.5f) {
                    EXPECT_TRUE(field->Text().startsWith('-')) << where << ": " << field->Text().toStdString();
                }
                report += ShowsItsStart(*field, where + " field " + std::to_string(++shown));
                ++fields;
            }
            EXPECT_EQ(shown, table.GetProperty(index).Kind() == SGKindRange ? 2 : 1) << where;
            watch.Walk(setValue, where);
            setValue.hide();
        }
        EXPECT_EQ(watch.report, "") << "texts cut off:\n" << watch.report;
    }
    EXPECT_GE(fields, 10);
    EXPECT_EQ(report, "") << report;
}

} // namespace
