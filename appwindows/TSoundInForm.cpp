/*
 * Connects the controls of one window to the properties of a PFSoundIn, in both directions.
 * UpdateFromContraption copies the properties into the controls, and the handlers write single
 * properties back. While a file plays or is being opened, timer_ polls the processor once a
 * second, and it stops itself when playing has ended. showing_ tells the window's own moves of the
 * track bar from the user's. The reason line is worked out in ShowReason, with FileRefusal as its
 * cache, so that a tick does not read the file's header again.
 */
#include "appwindows/TSoundInForm.h"

#include <algorithm>

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QHideEvent>
#include <QSlider>

#include "appwindows/SoundIoFormSupport.h"
#include "appwindows/SoundIoGlyphs.h"
#include "appwindows/SoundIoWindows.h"
#include "appwindows/SoundfileRow.h"
#include "controls/FileDialogs.h"
#include "controls/FormParts.h"
#include "controls/KSNumberEdit.h"
#include "controls/TextFit.h"
#include "engine/PFSoundIn.h"
#include "engine/SoundfilePath.h"
#include "platform/NoteText.h"

namespace {

// Calling an empty std::function throws, so a service that has not been set is skipped.
void CallService(const std::function<void()>& service)
{
    if (service)
        service();
}

} // namespace

TSoundInForm::TSoundInForm(PFContraption& contraption)
    : TContraptionForm(contraption), soundIn_(ProcessorAs<PFSoundIn>())
{
    SetClientSize(340, 118);

    useInputFile_ = Add<QCheckBox>(8, 22, 140, 18, QStringLiteral("Use Input File"));
    connect(useInputFile_, &QCheckBox::clicked, this, [this] { UseInputFileCheckBoxClick(); });

    fileLabel_ = pf::AddCaption(*this, 8, 45, 30, "File:");
    filePanel_ = Add<pf::SoundfileRow>(40, 42, 292, 24);
    connect(filePanel_->OpenButton(), &QToolButton::clicked, this, [this] { FileOpenButtonClick(); });
    connect(filePanel_->CloseButton(), &QToolButton::clicked, this, [this] { FileCloseButtonClick(); });

    trackBar_ = Add<QSlider>(8, 70, 190, 20, Qt::Horizontal);
    trackBar_->setRange(0, 10000);
    trackBar_->setPageStep(1000);
    // valueChanged also fires when the program sets the slider; without the test on showing_, each
    // timer tick would seek the file to the rounded position.
    connect(trackBar_, &QSlider::valueChanged, this, [this] {
        if (!showing_)
            TrackBar1Change();
    });
    durationLabel_ = Add<QLabel>(204, 72, 130, 16);

    playStop_ = Add<pf::GlyphButton>(8, 94, 24, 22, QStringLiteral("PLAY"));
    connect(playStop_, &QToolButton::clicked, this, [this] { PlayStopButtonClick(); });
    loop_ = Add<QCheckBox>(40, 96, 54, 18, QStringLiteral("Loop"));
    connect(loop_, &QCheckBox::clicked, this, [this] { LoopCheckBoxClick(); });
    rewind_ = Add<QCheckBox>(94, 96, 92, 18, QStringLiteral("Auto Rewind"));
    connect(rewind_, &QCheckBox::clicked, this, [this] { RewindCheckBoxClick(); });
    delayCaption_ = pf::AddCaption(*this, 188, 98, 36, "Delay:");
    delay_ = Add<KSNumberEdit>(224, 94, 56, 21);
    delay_->SetMax(600.0);
    delay_->SetIncrement(1.0);
    delay_->OnChange = [this](KSNumberEdit*, double seconds) { DelayNumberEditChange(seconds); };
    delayUnits_ = pf::AddCaption(*this, 284, 98, 56, "(seconds)");
    // The bottom row as designed, widened where a text needs more at the window's font.
    const int right = pf::FitRowToText({playStop_, loop_, rewind_, delayCaption_, delay_, delayUnits_});
    // Leaves a margin of 4 to the right of the last caption and only ever widens the window.
    if (right + 4 > width())
        SetClientSize(right + 4, height());

    // Taken before the reason line is used: this is the height ShowReason goes back to. The label
    // starts at y 120, below the last row of controls.
    designedHeight_ = height();
    reasonLabel_ = Add<QLabel>(8, 120, width() - 16, 16);
    reasonLabel_->setObjectName(QStringLiteral("ReasonLabel"));
    reasonLabel_->setWordWrap(true);
    reasonLabel_->hide();

    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { Timer1Timer(); });

    dialog_.Title = QStringLiteral("Select a Soundfile...");
    dialog_.Options = {ofReadOnly, ofHideReadOnly, ofPathMustExist, ofFileMustExist};
}

TSoundInForm::~TSoundInForm() = default;

// Sets the slider from location and duration, or to 0 without a good file, then brings the reason
// line up to date. While the user holds the slider it returns at once, so neither changes during a
// drag.
void TSoundInForm::ShowTrackPosition()
{
    if (trackBar_->isSliderDown())
        return;  // the user is dragging it
    showing_ = true;
    trackBar_->setValue(soundIn_.fileIsGood.Get() ? pf::TrackPosition(soundIn_.location.Get(), soundIn_.duration.Get())
                                                  : 0);
    showing_ = false;
    ShowReason();
}

// Returns the cached text while the file's name and its good flag are both the same as at the last
// reading. An empty refusalFile_ matches no name and so forces a new reading.
QString TSoundInForm::FileRefusal()
{
    const std::string name = soundIn_.inputFile.Get();
    const bool good = soundIn_.fileIsGood.Get();
    if (refusalFile_ && name == *refusalFile_ && good == refusalFileGood_)
        return refusal_;
    // The key is stored before the early returns, so a missing file is also remembered and not
    // looked up again on every tick.
    refusalFile_ = name;
    refusalFileGood_ = good;
    refusal_.clear();
    if (name.empty() || good)
        return refusal_;
    // Two cases count as not found: no path can be made from the name, or nothing exists at that
    // path.
    const std::optional<std::string> path = pf::SoundfilePathToOpen(name);
    if (!path || !QFileInfo::exists(QString::fromStdString(*path))) {
        refusal_ = QString::fromLatin1(kNotFoundText);
        return refusal_;
    }
    WaveFileStats stats;
    pf::WaveRefusalDetail detail;
    refusal_ = pf::SoundfileRefusalText(pf::ReadWaveFileStatsWhy(path->c_str(), stats, &detail), detail);
    return refusal_;
}

void TSoundInForm::ShowReason()
{
    // A file still opening is not read here: its disk has not answered.
    const QString refusal = soundIn_.FileOpening() ? QString() : FileRefusal();
    if (filePanel_->FileIcon()->toolTip() != refusal)
        filePanel_->FileIcon()->setToolTip(refusal);
    // The first that applies wins: a file still opening, then a refusal, then playback that missed
    // frames. The last may give an empty text, which hides the line.
    const QString text = soundIn_.FileOpening() ? QString::fromStdString(pf::OpeningText(soundIn_.inputFile.Get()))
                         : refusal.isEmpty()    ? QString::fromStdString(pf::MissedPlaybackText(
                                                   soundIn_.MissedFrames(), soundIn_.inputFile.Get()))
                                                : refusal;
    // The timer comes here every second; an unchanged text leaves the label and the window's
    // height alone.
    if (reasonLabel_->text() == text)
        return;
    reasonLabel_->setText(text);
    reasonLabel_->setVisible(!text.isEmpty());
    // Below the controls; the window grows to show it, and takes its designed height again once
    // there is nothing to say (neither is an edit of the document).
    const int needs = text.isEmpty() ? 0 : std::max(16, reasonLabel_->heightForWidth(reasonLabel_->width()));
    reasonLabel_->resize(reasonLabel_->width(), std::max(16, needs));
    // With a designed height of 118, a text needing 32 at y 120 asks for 120 + 32 + 2 = 154.
    const int wanted = text.isEmpty() ? designedHeight_ : std::max(designedHeight_, reasonLabel_->y() + needs + 2);
    if (wanted != height())
        resize(width(), wanted);
}

void TSoundInForm::EnableFileControls(bool useFile)
{
    for (QWidget* control : std::initializer_list<QWidget*>{fileLabel_, filePanel_, trackBar_, durationLabel_, loop_,
                                                            rewind_, delayCaption_, delay_, delayUnits_, reasonLabel_})
        control->setEnabled(useFile);
    // Play needs a usable file besides the check box, so it is kept out of the list above.
    playStop_->setEnabled(useFile && soundIn_.fileIsGood.Get());
}

void TSoundInForm::hideEvent(QHideEvent* event)
{
    TContraptionForm::hideEvent(event);
    if (!Contraption())
        dialog_.Close();  // the contraption is being deleted: its file dialog ends too
}

// Filling in the check boxes does not write back to the processor, because their handlers hang on
// clicked, which setChecked does not emit.
void TSoundInForm::UpdateFromContraption()
{
    showing_ = true;
    const bool useFile = !soundIn_.useADC.Get();
    useInputFile_->setChecked(useFile);
    filePanel_->SetPath(QString::fromStdString(soundIn_.inputFile.Get()));
    filePanel_->FileIcon()->SetIcon(filePanel_->Path().isEmpty()                          ? QStringLiteral("ZBLANK")
                                    : soundIn_.fileIsGood.Get() || soundIn_.FileOpening() ? QStringLiteral("SMALLWAVEFILE")
                                                                                          : QStringLiteral("SMALLEXCLAMATION"));
    rewind_->setChecked(soundIn_.autoRewind.Get());
    loop_->setChecked(soundIn_.loop.Get());
    // The processor keeps the delay in milliseconds and the field shows seconds: 2500 becomes 2.5.
    delay_->SetValue(soundIn_.loopDelay.Get() * 0.001);
    if (soundIn_.active.Get()) {
        playStop_->SetGlyph(QStringLiteral("PAUSE"));
        timer_.start();
    } else {
        // The timer is not stopped here; if it is running, its next tick finds the processor
        // inactive and stops it.
        playStop_->SetGlyph(QStringLiteral("PLAY"));
    }
    // A file still opening is taken up by the timer once its disk answers (no block may run).
    if (soundIn_.FileOpening())
        timer_.start();
    if (soundIn_.fileIsGood.Get())
        durationLabel_->setText(QStringLiteral("duration: ") +
                                QString::fromStdString(SecondsToText(soundIn_.duration.Get() * 0.001)));
    else
        durationLabel_->clear();
    showing_ = false;
    // Must follow the guarded part, since ShowTrackPosition clears showing_ itself when it sets
    // the slider.
    ShowTrackPosition();
    EnableFileControls(useFile);
    CallService(pf::GetSoundIoWindowServices().updateTransportControls);
}

void TSoundInForm::UseInputFileCheckBoxClick()
{
    const bool useFile = useInputFile_->isChecked();
    // Turning the file off while it plays stops the playback first, before the input is switched
    // to the device.
    if (!useFile && soundIn_.active.Get()) {
        soundIn_.active.SetValue(false);
        playStop_->SetGlyph(QStringLiteral("PLAY"));
    }
    soundIn_.useADC.SetValue(!useFile);
    EnableFileControls(useFile);
    // Both services run after useADC has been written, so they find the new choice.
    CallService(pf::GetSoundIoWindowServices().updateDeviceRouting);
    CallService(pf::GetSoundIoWindowServices().updateTransportControls);
    PresetModified();
}

// Without a good file a click does nothing. Neither branch calls PresetModified, so starting and
// stopping are not reported as edits.
void TSoundInForm::PlayStopButtonClick()
{
    if (soundIn_.active.Get()) {
        soundIn_.active.SetValue(false);
        playStop_->SetGlyph(QStringLiteral("PLAY"));
    } else if (soundIn_.fileIsGood.Get()) {
        soundIn_.active.SetValue(true);
        playStop_->SetGlyph(QStringLiteral("PAUSE"));
        timer_.start();
    }
}

// First takes up a file whose opening has finished, then shows the position, and last stops itself
// if nothing plays. The position comes before the stop so that the final place is still shown.
void TSoundInForm::Timer1Timer()
{
    if (soundIn_.FileOpening()) {
        pf::UnderGraphLock(soundIn_, [&] { soundIn_.TakeUpOpenedFile(); });
        // Still opening: the timer keeps running and asks again in a second.
        if (soundIn_.FileOpening())
            return;
        // Name and good flag may be the same as before the opening, in which case the old refusal
        // would be shown again.
        refusalFile_.reset();
        UpdateFromContraption();
    }
    ShowTrackPosition();
    if (!soundIn_.active.Get()) {
        playStop_->SetGlyph(QStringLiteral("PLAY"));
        timer_.stop();
    }
}

void TSoundInForm::TrackBar1Change()
{
    // Turns the slider's 0 to 10000 into a place in the file: with a duration of 8000 ms, a value
    // of 2500 gives 2000 ms. A duration of 0 means there is nowhere to seek.
    const double duration = soundIn_.duration.Get();
    if (duration != 0.0)
        soundIn_.location.SetValue(duration * trackBar_->value() * 0.0001);
}

void TSoundInForm::DelayNumberEditChange(double seconds)
{
    soundIn_.loopDelay.SetValue(seconds * 1000.0);
    PresetModified();
}

void TSoundInForm::LoopCheckBoxClick()
{
    soundIn_.loop.SetValue(loop_->isChecked());
    PresetModified();
}

void TSoundInForm::RewindCheckBoxClick()
{
    soundIn_.autoRewind.SetValue(rewind_->isChecked());
    PresetModified();
}

void TSoundInForm::FileOpenButtonClick()
{
    const std::string current = soundIn_.inputFile.Get();
    // With no file named yet, the dialog starts in the last soundfile folder with a wildcard for
    // WAVE files; otherwise it starts at the present file.
    dialog_.FileName = current.empty() ? GetLastSoundfileDirectory() + QStringLiteral("/*.wav")
                                       : QString::fromStdString(current);
    bool chosen = false;
    // The loop's own result is tested first, and after a false one no member is used, since the
    // window may have gone with its contraption.
    if (!RunNestedLoop([&] { chosen = dialog_.Execute(this); }) || !chosen)
        return;  // cancelled, or the contraption was deleted meanwhile
    SetLastSoundfileDirectory(dialog_.FileName);
    const std::string path = dialog_.FileName.toStdString();
    // The new name and the call that makes the processor act on it share one lock, so nothing else
    // holding the graph lock finds one without the other.
    pf::UnderGraphLock(soundIn_, [&] {
        soundIn_.inputFile.SetValue(path);
        soundIn_.PropertiesChanged();
    });
    refusalFile_.reset();  // the same name may now be another file
    UpdateFromContraption();
    PresetModified();
}

void TSoundInForm::FileCloseButtonClick()
{
    // Closing is the same as choosing a file, but with an empty name. The cached refusal needs no
    // reset, because FileRefusal returns an empty text for an empty name.
    pf::UnderGraphLock(soundIn_, [&] {
        soundIn_.inputFile.SetValue(std::string_view());
        soundIn_.PropertiesChanged();
    });
    UpdateFromContraption();
    PresetModified();
}
