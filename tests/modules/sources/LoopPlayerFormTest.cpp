// The loop player's editor window, opened through its maker in a properties pane: its controls and
// their ranges, the file row (choosing a file, the name stored relative to the search paths, the
// icon for no file, a playable file, a missing one and one that was found but could not be
// loaded), and the bars and phase it writes and shows.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "appwindows/PFSoundfileDialog.h"
#include "appwindows/SoundIoGlyphs.h"
#include "appwindows/SoundfileRow.h"
#include "controls/FileDialogs.h"
#include "controls/KSFlatButton.h"
#include "engine/SoundfileLoader.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/sources/PFLoopPlayer.h"
#include "modules/sources/SourceWindows.h"
#include "modules/sources/TLoopPlayerForm.h"
#include "tests/controls/forms/FormTestTypes.h"
#include "tests/engine/soundfiles/WaveTestFiles.h"

namespace {

class LoopPlayerFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::SetScreenGeometry(&screen);
        pf::InstallSourceWindows();
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMakers({&pf::LoopPlayerMaker()}), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        pane.resize(700, 500);
        pane.show();
        windows = std::make_unique<PFEditorWindows>(pane);
        pf::SetUiPorts(pf::UiPorts{&clipboard, &help, windows.get()});

        pf::SoundfileSearchState state;
        state.searchList = {files.Dir() + "/"};
        pf::SetSoundfileSearchState(state);
        wavetest::WaveShape good;
        good.data = wavetest::Samples16({1, 2, 3, 4});
        wavetest::WriteFile(files.Path("good.wav"), wavetest::BuildWave(good));
        wavetest::WaveShape floats = good;
        floats.tag = 3;
        floats.bits = 32;
        wavetest::WriteFile(files.Path("float.wav"), wavetest::BuildWave(floats));

        c = doc->CreateContraptionByType("LoopPlayer");
        ASSERT_NE(c, nullptr);
        c->ShowForm();
        form = dynamic_cast<TLoopPlayerForm*>(c->FormState().Form());
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override
    {
        PFSoundfileDialog::SetExecuteHook({});
        PFDocument::DestroyInstance();
        PFContraptionFactory::Instance().UnregisterMaker(pf::LoopPlayerMaker());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pf::SetUiPorts(pf::UiPorts{});
        windows.reset();
        pf::SetScreenGeometry(nullptr);
        pf::WaitForSoundfileLoads();
        pf::SetSoundfileSearchState({});
    }

    PFLoopPlayer& Player() { return static_cast<PFLoopPlayer&>(c->Processor()); }
    QString Icon() const { return form->FilePanel()->FileIcon()->Icon(); }
    // The blocks in which the player asks for its file and takes the loader's result over; then
    // the row looks again, as its timer would.
    void LetItLoad()
    {
        SGLock hold(doc->GraphLock());
        Player().Process();
        pf::WaitForSoundfileLoads();
        Player().Process();
        form->FilePanel()->Refresh();
    }
    // The next soundfile dialog answers with this path (none: Cancel) and keeps the name it opened with.
    void AnswerDialog(std::optional<std::string> path)
    {
        PFSoundfileDialog::SetExecuteHook([this, path](PFSoundfileDialog& dialog, QWidget*) {
            openedWith = dialog.FileName;
            if (!path)
                return false;
            dialog.FileName = QString::fromStdString(*path);
            return true;
        });
    }

    pf::FixedScreenGeometry screen{QSize(1280, 1024)};
    pf::fake::DocDialogs dialogs;
    pf::fake::Clipboard clipboard;
    pf::fake::Help help;
    PFDocument* doc = nullptr;
    TPatternedScrollBox pane;
    std::unique_ptr<PFEditorWindows> windows;
    wavetest::TempDir files;
    PFContraption* c = nullptr;
    TLoopPlayerForm* form = nullptr;
    QString openedWith;
};

TEST_F(LoopPlayerFormTest, OpensWithItsControlsShowingTheProperties)
{
    EXPECT_EQ(form->size(), QSize(350, 70)) << "342 x 70 on the 10-pixel grid";
    EXPECT_EQ(form->MuteCheckBox()->text(), "Mute");
    EXPECT_FALSE(form->MuteCheckBox()->isChecked());
    EXPECT_EQ(form->StretchCheckBox()->text(), "Stretch");
    EXPECT_TRUE(form->StretchCheckBox()->isChecked());
    EXPECT_EQ(form->BarsNumberEdit()->Value(), 1.0);
    EXPECT_EQ(form->BarsNumberEdit()->Min(), 1.0);
    EXPECT_EQ(form->BarsNumberEdit()->Max(), 32.0);
    EXPECT_TRUE(form->BarsNumberEdit()->IntegersOnly());
    EXPECT_EQ(form->PhaseNumberEdit()->Value(), 0.0);
    EXPECT_EQ(form->PhaseNumberEdit()->Min(), -512.0);
    EXPECT_EQ(form->PhaseNumberEdit()->Max(), 512.0);
    EXPECT_TRUE(form->PhaseNumberEdit()->IntegersOnly());
    EXPECT_EQ(form->FilePanel()->OpenButton()->toolTip(), "Select File");
    EXPECT_EQ(form->FilePanel()->CloseButton(), nullptr);
    EXPECT_EQ(Icon(), "ZBLANK");
    EXPECT_EQ(form->OpenDialog().Title, "Select a Soundfile...");
    QStringList captions;
    for (QLabel* label : form->findChildren<QLabel*>())
        captions << label->text();
    for (const char* text : {"File:", "Bars:", "Phase:"})
        EXPECT_TRUE(captions.contains(text)) << text;
    // Below the title strip, inside the window.
    const QRect inside(QPoint(0, TContraptionForm::kStripHeight + 2), form->rect().bottomRight());
    for (QWidget* w : std::initializer_list<QWidget*>{form->FilePanel(), form->MuteCheckBox(), form->StretchCheckBox(),
                                                      form->BarsNumberEdit(), form->PhaseNumberEdit()})
        EXPECT_TRUE(inside.contains(w->geometry())) << w->metaObject()->className();
}

// A chosen file inside a search directory is stored by its name alone; the dialog opens on the
// last soundfile folder the first time, on the file itself after that.
TEST_F(LoopPlayerFormTest, AChosenFileIsStoredRelativeAndPlayed)
{
    AnswerDialog(files.Path("good.wav"));
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    EXPECT_TRUE(openedWith.endsWith("/*.wav")) << openedWith.toStdString();
    EXPECT_EQ(Player().file.Get(), "good.wav");
    EXPECT_EQ(form->FilePanel()->Path(), "good.wav");
    EXPECT_EQ(Icon(), "SMALLWAVEFILE");
    EXPECT_EQ(c->GetCurrentPreset(), -1);
    EXPECT_TRUE(doc->IsModified());
    LetItLoad();
    EXPECT_EQ(Player().Status(), pf::SoundfileStatus::Loaded);

    AnswerDialog(std::nullopt);
    QTest::mouseClick(form->FilePanel()->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(openedWith.toStdString(), files.Path("good.wav"));
    EXPECT_EQ(Player().file.Get(), "good.wav") << "Cancel changes nothing";
}

// The icon tells a playable file from none, a missing one, and one found but not loadable.
TEST_F(LoopPlayerFormTest, TheIconSaysWhetherTheFileCanPlay)
{
    struct Case {
        const char* name;
        const char* icon;
    } const cases[] = {
        {"good.wav", "SMALLWAVEFILE"},
        {"", "ZBLANK"},
        {"gone.wav", "SMALLEXCLAMATION"},
        {"float.wav", "SMALLEXCLAMATION"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Player().file.SetValue(k.name);
        LetItLoad();
        EXPECT_EQ(Icon(), k.icon);
    }
}

TEST_F(LoopPlayerFormTest, BarsAndPhaseAreWrittenAndFollowed)
{
    form->BarsNumberEditChange(4.75);
    form->PhaseNumberEditChange(-3.5);
    EXPECT_EQ(Player().barCount.Get(), 4);
    EXPECT_EQ(Player().phase.Get(), -3);
    EXPECT_EQ(c->GetCurrentPreset(), -1);

    c->StorePreset(1);
    form->BarsNumberEditChange(7.0);
    form->PhaseNumberEditChange(12.0);
    form->RefreshControls(true);
    EXPECT_EQ(form->BarsNumberEdit()->Value(), 7.0);
    EXPECT_EQ(form->PhaseNumberEdit()->Value(), 12.0);
    c->RecallPreset(1);
    form->RefreshControls(true);
    EXPECT_EQ(form->BarsNumberEdit()->Value(), 4.0);
    EXPECT_EQ(form->PhaseNumberEdit()->Value(), -3.0);
}

// A document, clipboard text or preset may hold bars and a phase the window cannot show: they
// are read into the window's ranges, so what plays is what the window shows.
TEST_F(LoopPlayerFormTest, ReadBarsAndPhaseAreThoseTheWindowShows)
{
    const struct {
        const char* record;
        int bars, phase;
    } cases[] = {
        {"{ \"\", 100, 1, 2000, 0 }", 32, 512},
        {"{ \"\", 0, 1, -2000, 0 }", 1, -512},
        {"{ \"\", -7, 0, 513, 1 }", 1, 512},
        {"{ \"\", 32, 1, -512, 0 }", 32, -512},
        {"{ \"\", 5, 1, -9, 0 }", 5, -9},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.record);
        pf::TextReader in(k.record);
        Player().ReadProperties(in);
        ASSERT_TRUE(in.Good());
        form->RefreshControls(true);
        EXPECT_EQ(Player().barCount.Get(), k.bars);
        EXPECT_EQ(Player().phase.Get(), k.phase);
        EXPECT_EQ(form->BarsNumberEdit()->Value(), k.bars);
        EXPECT_EQ(form->PhaseNumberEdit()->Value(), k.phase);
    }
    // A preset read from text is held alike.
    pf::TextReader preset("{ \"\", 64, 1, 600, 0 }");
    c->Preset(3).Read(preset);
    c->RecallPreset(3);
    EXPECT_EQ(Player().barCount.Get(), 32);
    EXPECT_EQ(Player().phase.Get(), 512);
}

} // namespace
