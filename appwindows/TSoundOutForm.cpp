/*
 * Shows and drives the recording and playback of one PFSoundOut's file. The processor's
 * CurrentState decides which controls are enabled: UpdateFromContraption sets the whole window
 * from it, while the button handlers change only what a click affects and start timer_. Each tick
 * then follows the processor, which can leave a state by itself, and resets the buttons once it
 * has stopped. Requests go through the action property under the graph lock, and armed_ remembers
 * that a synchronised recording is still waiting to begin.
 */
#include "appwindows/TSoundOutForm.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <QComboBox>
#include <QLabel>
#include <QHideEvent>
#include <QSlider>

#include "appwindows/MessageBoxes.h"
#include "appwindows/SoundIoFormSupport.h"
#include "appwindows/SoundIoGlyphs.h"
#include "appwindows/SoundfileRow.h"
#include "controls/FileDialogs.h"
#include "controls/FormParts.h"
#include "controls/KSNumberEdit.h"
#include "controls/TextFit.h"
#include "engine/PFSoundOut.h"
#include "engine/PFWaveOutFile.h"
#include "platform/FileLimits.h"
#include "platform/NoteText.h"

TSoundOutForm::TSoundOutForm(PFContraption& contraption)
    : TContraptionForm(contraption), soundOut_(ProcessorAs<PFSoundOut>())
{
    SetClientSize(340, 148);

    pf::AddCaption(*this, 8, 25, 30, "File:");
    filePanel_ = Add<pf::SoundfileRow>(40, 22, 292, 24);
    connect(filePanel_->OpenButton(), &QToolButton::clicked, this, [this] { FileOpenButtonClick(); });
    connect(filePanel_->CloseButton(), &QToolButton::clicked, this, [this] { FileCloseButtonClick(); });

    // The track bar only shows the place: the file is not sought from here.
    trackBar_ = Add<QSlider>(8, 50, 190, 20, Qt::Horizontal);
    // No handler hangs on this slider, so ShowPlace can set it without a guard against seeking.
    trackBar_->setRange(0, 10000);
    trackBar_->setFocusPolicy(Qt::NoFocus);
    trackBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    durationLabel_ = Add<QLabel>(204, 52, 130, 16);

    QLabel* recModeCaption = pf::AddCaption(*this, 8, 78, 82, "Record mode:");
    recMode_ = Add<QComboBox>(92, 74, 100, 21);
    // The position in the list is itself the value stored in fileMode, so the order of the items
    // must not change on its own.
    recMode_->addItems({QStringLiteral("Append"), QStringLiteral("Overwrite")});
    // activated is emitted for the user's choices only, so setCurrentIndex during an update does
    // not write back or mark the preset as modified.
    connect(recMode_, &QComboBox::activated, this, [this] { RecModeComboBoxChange(); });

    QLabel* punchModeCaption = pf::AddCaption(*this, 8, 102, 82, "Punch mode:");
    punchMode_ = Add<QComboBox>(92, 98, 100, 21);
    // The order must match the values of punchMode: the index is stored as it is, and compared
    // with PFSoundOut::kTimed.
    punchMode_->addItems({QStringLiteral("Manual"), QStringLiteral("SoundIn Sync"), QStringLiteral("Timed")});
    connect(punchMode_, &QComboBox::activated, this, [this] { PunchModeComboBoxChange(); });
    recDuration_ = Add<KSNumberEdit>(198, 98, 64, 21);
    recDuration_->SetMin(0.1);
    recDuration_->SetMax(10000.0);
    // Set before OnChange is assigned, so this first value cannot reach the processor as an edit.
    recDuration_->SetValue(1.0);
    recDuration_->SetIncrement(1.0);
    recDuration_->OnChange = [this](KSNumberEdit*, double seconds) { RecDurationNumberEditChange(seconds); };
    secsLabel_ = pf::AddCaption(*this, 266, 102, 40, "(sec)");
    // The two captions as wide as the wider of them needs at the window's font, the fields after
    // them moved along, the last one widened to its text.
    pf::FitColumnToText({recModeCaption, punchModeCaption}, {recMode_, punchMode_, recDuration_, secsLabel_});
    // Measured after the column has been fitted, because that moves the fields this row is made
    // of.
    const int right = pf::FitRowToText({punchMode_, recDuration_, secsLabel_});
    if (right + 4 > width())
        SetClientSize(right + 4, height());

    recordStop_ = Add<pf::GlyphButton>(8, 124, 24, 22, QStringLiteral("RECORD"));
    // Takes its width from the window, so it has to be created after the widening above.
    stopReason_ = Add<QLabel>(66, 120, width() - 70, 28);
    stopReason_->setObjectName(QStringLiteral("StopReasonLabel"));
    stopReason_->setWordWrap(true);
    stopReason_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(recordStop_, &QToolButton::clicked, this, [this] { RecordStopButtonClick(); });
    playStop_ = Add<pf::GlyphButton>(36, 124, 24, 22, QStringLiteral("PLAY"));
    connect(playStop_, &QToolButton::clicked, this, [this] { PlayStopButtonClick(); });

    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { Timer1Timer(); });

    dialog_.Options = {ofHideReadOnly, ofPathMustExist};
    dialog_.OnCheckFormat = [this](const WaveFileStats& stats) { return CheckFormat(stats); };
}

TSoundOutForm::~TSoundOutForm() = default;

// Gives an empty text when there was no error, which ShowPlace uses to go on to the error of
// opening. Only the case of a slow disk names the file.
QString TSoundOutForm::WriteErrorText(pf::WaveWriteError error, const std::string& path)
{
    switch (error) {
    case pf::WaveWriteError::DiskFull:
        return QStringLiteral("Recording stopped: the disk is full.");
    case pf::WaveWriteError::FileSizeLimit:
        return QStringLiteral("Recording stopped: the file reached the file size limit.");
    case pf::WaveWriteError::Io:
        return QStringLiteral("Recording stopped: the disk reported an error while the file was written.");
    case pf::WaveWriteError::SizeLimit:
        return QStringLiteral("Recording stopped: the file is as long as a WAVE file can be.");
    case pf::WaveWriteError::DiskBehind:
        return QStringLiteral("Recording stopped: the disk did not keep up with ") +
               QString::fromStdString(pf::QuotedFileName(path)) + QLatin1Char('.');
    case pf::WaveWriteError::None:
        // There is no default case, so a compiler that checks enum switches can point out an error
        // value added later.
        break;
    }
    return QString();
}

// The number is either an errno value or the file class's own kOtherFormat, and 0 gives an empty
// text. kOtherFormat has to differ from 0 and from the errno values listed here, or the switch
// would not compile.
QString TSoundOutForm::OpenErrorText(int error)
{
    QString why;
    switch (error) {
    case 0:
        return QString();
    case PFWaveOutFile::kOtherFormat:
        why = QStringLiteral("it is not a 44100 Hz 16-bit stereo WAVE file.");
        break;
    case EACCES:
    case EPERM:
        why = QStringLiteral("Pebblefuzz may not write to it or to its folder.");
        break;
    case EROFS:
        why = QStringLiteral("its disk is read-only.");
        break;
    case ENOENT:
        why = QStringLiteral("its folder does not exist.");
        break;
    case ENOTDIR:
        why = QStringLiteral("a part of its path is not a folder.");
        break;
    case EISDIR:
        why = QStringLiteral("it is a folder.");
        break;
    default:
        // The fixed reasons end with a full stop of their own; here it is added.
        why = QString::fromLocal8Bit(pf::WriteFailureReason(error).c_str()) + QLatin1Char('.');
        break;
    }
    return QStringLiteral("The file could not be opened: ") + why;
}

// The file dialog calls this through OnCheckFormat. All three values must match exactly, so a mono
// file at 44100 Hz is refused with a message.
bool TSoundOutForm::CheckFormat(const WaveFileStats& stats)
{
    if (stats.sampleRate == 44100.0 && stats.sampleFormat == 2 && stats.channels == 2)
        return true;
    // While the file dialog is open it becomes the parent of the message, so the box belongs to
    // the dialog and not to the window behind it.
    pf::ShowMessageBox(dialog_.RunningDialog() ? static_cast<QWidget*>(dialog_.RunningDialog()) : this,
                       QString::fromLatin1(kFormatTitle), QString::fromLatin1(kFormatText),
                       pf::MessageIcon::Exclamation);
    return false;
}

void TSoundOutForm::showEvent(QShowEvent* event)
{
    TContraptionForm::showEvent(event);
    FormShow();
}

// Reads both modes again each time the window is shown, as they may have changed while it was
// hidden.
void TSoundOutForm::FormShow()
{
    recMode_->setCurrentIndex(soundOut_.fileMode.Get());
    punchMode_->setCurrentIndex(soundOut_.punchMode.Get());
}

// Brings the duration, the slider and the reason line up to date without touching the buttons, so
// the timer can call it on every tick.
void TSoundOutForm::ShowPlace()
{
    if (soundOut_.CurrentState() == PFSoundOut::kNoFile) {
        durationLabel_->clear();
        const QString stopped = WriteErrorText(soundOut_.WriteError(), soundOut_.outputFile.Get());
        // An error of writing comes before one of opening: the reason a recording ended is shown
        // even if there is an opening error too.
        ShowStopReason(stopped.isEmpty() ? OpenErrorText(soundOut_.OpenError()) : stopped);
        trackBar_->setValue(0);
        return;
    }
    // A recording stopped because the disk did not keep up keeps its file: the reason shows until
    // the next recording, as a playback's missed time shows until the next playback.
    const pf::WaveWriteError error = soundOut_.WriteError();
    // A file still opening comes first, then a recording the slow disk stopped, then playback that
    // missed frames. The last text may be empty, which clears the line.
    ShowStopReason(soundOut_.FileOpening() ? QString::fromStdString(pf::OpeningText(soundOut_.outputFile.Get()))
                   : error == pf::WaveWriteError::DiskBehind
                       ? WriteErrorText(error, soundOut_.outputFile.Get())
                       : QString::fromStdString(
                             pf::MissedPlaybackText(soundOut_.MissedPlaybackFrames(), soundOut_.outputFile.Get())));
    const double length = soundOut_.length.Get();
    // length is in milliseconds, so 90000 is passed on as 90 seconds.
    durationLabel_->setText(QStringLiteral("duration: ") + QString::fromStdString(SecondsToText(length * 0.001)));
    trackBar_->setValue(pf::TrackPosition(soundOut_.position.Get(), length));
}

// The label and the window only grow here: a text needing 42 in a label 28 high at y 120 asks for
// a window of 120 + 42 + 2 = 164. A shorter text later leaves that height as it is.
void TSoundOutForm::ShowStopReason(const QString& text)
{
    if (stopReason_->text() == text)
        return;
    stopReason_->setText(text);
    stopReason_->setToolTip(text);
    // Wrapped to the room beside the buttons; a longer text (a larger font) makes the window taller
    // (which is no edit of the document).
    const int needs = text.isEmpty() ? 0 : stopReason_->heightForWidth(stopReason_->width());
    if (needs > stopReason_->height()) {
        stopReason_->resize(stopReason_->width(), needs);
        resize(width(), std::max(height(), stopReason_->y() + needs + 2));
    }
}

void TSoundOutForm::EnableDuration()
{
    // Depends on whether the punch mode box is enabled, so SetTransport has to run before this;
    // with no file, the duration is disabled even in timed mode.
    const bool timed = punchMode_->isEnabled() && punchMode_->currentIndex() == PFSoundOut::kTimed;
    recDuration_->setEnabled(timed);
    secsLabel_->setEnabled(timed);
}

void TSoundOutForm::SetTransport(bool play, bool record, bool recMode, bool punchMode)
{
    playStop_->setEnabled(play);
    recordStop_->setEnabled(record);
    recMode_->setEnabled(recMode);
    punchMode_->setEnabled(punchMode);
}

void TSoundOutForm::hideEvent(QHideEvent* event)
{
    TContraptionForm::hideEvent(event);
    if (!Contraption())
        dialog_.Close();  // the contraption is being deleted: its file dialog ends too
}

// Sets the window from the processor's state, starting from the resting glyphs, which the switch
// then replaces where something is running. It may be called at any time, since it uses nothing
// the handlers leave behind.
void TSoundOutForm::UpdateFromContraption()
{
    filePanel_->SetPath(QString::fromStdString(soundOut_.outputFile.Get()));
    const int state = soundOut_.CurrentState();
    filePanel_->FileIcon()->SetIcon(filePanel_->Path().isEmpty()     ? QStringLiteral("ZBLANK")
                                    : state == PFSoundOut::kNoFile ? QStringLiteral("SMALLEXCLAMATION")
                                                                   : QStringLiteral("SMALLWAVEFILE"));
    ShowPlace();
    playStop_->SetGlyph(QStringLiteral("PLAY"));
    recordStop_->SetGlyph(QStringLiteral("RECORD"));
    switch (state) {
    case PFSoundOut::kNoFile:
        SetTransport(false, false, false, false);
        // Stopping comes before the check for a file still opening further down, which starts the
        // timer again if it is needed.
        timer_.stop();
        armed_ = false;
        break;
    case PFSoundOut::kStopped:
        // A timer still running is left alone: its next tick finds the stopped state and ends it.
        SetTransport(true, true, true, true);
        break;
    case PFSoundOut::kRecording:
    case PFSoundOut::kArmed:
        // While recording or armed, only the record button, now a stop button, and the punch mode
        // can be used; playing and changing the record mode have to wait.
        SetTransport(false, true, false, true);
        recordStop_->SetGlyph(QStringLiteral("STOP"));
        timer_.start();
        break;
    case PFSoundOut::kPlaying:
        SetTransport(true, false, false, true);
        playStop_->SetGlyph(QStringLiteral("STOP"));
        timer_.start();
        break;
    default:
        break;
    }
    // A file still opening is taken up by the timer once its disk answers (no block may run).
    if (soundOut_.FileOpening())
        timer_.start();
    recDuration_->SetValue(soundOut_.recordDuration.Get());
    recMode_->setCurrentIndex(soundOut_.fileMode.Get());
    punchMode_->setCurrentIndex(soundOut_.punchMode.Get());
    // Comes last, because it reads both the enabled state and the index of the punch mode box set
    // above.
    EnableDuration();
}

// One button both starts and stops. The state is read and the action written under the same lock,
// so the choice between the two still holds when the request is made.
void TSoundOutForm::RecordStopButtonClick()
{
    pf::UnderGraphLock(soundOut_, [&] {
        const int state = soundOut_.CurrentState();
        if (state == PFSoundOut::kRecording || state == PFSoundOut::kArmed) {
            // The glyph is not changed here; the timer started with the recording resets the
            // buttons once the processor reports that it has stopped.
            soundOut_.action.SetValue(PFSoundOut::kStop);
        } else if (state != PFSoundOut::kNoFile) {
            soundOut_.action.SetValue(PFSoundOut::kRecord);
            // In this mode the recording waits for its start, so the button shows the paused glyph
            // until a tick finds the processor recording.
            if (soundOut_.punchMode.Get() == PFSoundOut::kSoundInSync) {
                recordStop_->SetGlyph(QStringLiteral("REC_PAUSED"));
                armed_ = true;
            } else {
                recordStop_->SetGlyph(QStringLiteral("STOP"));
            }
            // The record mode is locked along with Play until the processor has stopped; the punch
            // mode stays open to changes.
            playStop_->setEnabled(false);
            recMode_->setEnabled(false);
            timer_.start();
        }
    });
}

// Unlike the record button, a stop here resets the glyph and frees the other button at once. The
// timer is left to end itself on its next tick.
void TSoundOutForm::PlayStopButtonClick()
{
    pf::UnderGraphLock(soundOut_, [&] {
        const int state = soundOut_.CurrentState();
        if (state == PFSoundOut::kPlaying) {
            soundOut_.action.SetValue(PFSoundOut::kStop);
            playStop_->SetGlyph(QStringLiteral("PLAY"));
            recordStop_->setEnabled(true);
        } else if (state != PFSoundOut::kNoFile) {
            soundOut_.action.SetValue(PFSoundOut::kPlay);
            playStop_->SetGlyph(QStringLiteral("STOP"));
            recordStop_->setEnabled(false);
            timer_.start();
        }
    });
}

// Follows the processor in three steps: take up a file that has finished opening, rebuild the
// window if there is no file any more, and otherwise show the place and adjust the buttons. While
// an opening goes on it falls through, so the line naming the file stays up to date.
void TSoundOutForm::Timer1Timer()
{
    if (soundOut_.FileOpening()) {
        // Taken up under the graph lock, since it changes what the processor works with.
        pf::UnderGraphLock(soundOut_, [&] { soundOut_.TakeUpOpenedFile(); });
        if (!soundOut_.FileOpening()) {
            timer_.stop();  // started again for a recording or playback under way
            UpdateFromContraption();
            return;
        }
    }
    const int state = soundOut_.CurrentState();
    if (state == PFSoundOut::kNoFile) {
        // The file took no more frames: say so, and offer nothing until another file is chosen.
        UpdateFromContraption();
        // The update has already shown the reason and stopped the timer, unless a file is still
        // opening.
        return;
    }
    ShowPlace();
    // The awaited start has come: the paused glyph gives way to STOP, and clearing armed_ makes
    // this happen once per recording.
    if (armed_ && state == PFSoundOut::kRecording) {
        recordStop_->SetGlyph(QStringLiteral("STOP"));
        armed_ = false;
    }
    // Covers a recording or playback that ended by itself, such as a timed one. A file still
    // opening keeps the timer alive, or nothing would take it up later.
    if (state == PFSoundOut::kStopped && !soundOut_.FileOpening()) {
        playStop_->SetGlyph(QStringLiteral("PLAY"));
        recordStop_->SetGlyph(QStringLiteral("RECORD"));
        recordStop_->setEnabled(true);
        playStop_->setEnabled(true);
        recMode_->setEnabled(true);
        timer_.stop();
        armed_ = false;
    }
}

void TSoundOutForm::RecModeComboBoxChange()
{
    soundOut_.fileMode.SetValue(recMode_->currentIndex());
    PresetModified();
}

void TSoundOutForm::PunchModeComboBoxChange()
{
    soundOut_.punchMode.SetValue(punchMode_->currentIndex());
    // Choosing or leaving the timed mode switches the duration field and its unit on or off.
    EnableDuration();
    PresetModified();
}

// The fraction is cut off, not rounded: 2.9 is stored as 2. The field shows the stored value at
// the next UpdateFromContraption.
void TSoundOutForm::RecDurationNumberEditChange(double seconds)
{
    // The duration is kept in whole seconds.
    soundOut_.recordDuration.SetValue(static_cast<int32_t>(std::trunc(seconds)));
    PresetModified();
}

void TSoundOutForm::FileOpenButtonClick()
{
    const std::string current = soundOut_.outputFile.Get();
    // With no file yet, a name in the last output folder is proposed; otherwise the present file
    // is the starting point.
    dialog_.FileName = current.empty() ? GetLastWaveOutputDirectory() + QStringLiteral("/Untitled.wav")
                                       : QString::fromStdString(current);
    bool chosen = false;
    // A false result of the loop ends the handler before any member is used, as the window may be
    // gone by then.
    if (!RunNestedLoop([&] { chosen = dialog_.Execute(this); }) || !chosen)
        return;  // cancelled, or the contraption was deleted meanwhile
    SetLastWaveOutputDirectory(dialog_.FileName);
    const std::string path = dialog_.FileName.toStdString();
    // Name and reaction stay under one lock, so nothing else that takes the graph lock finds the
    // new name with the old file.
    pf::UnderGraphLock(soundOut_, [&] {
        soundOut_.outputFile.SetValue(path);
        soundOut_.PropertiesChanged();
    });
    UpdateFromContraption();
    PresetModified();
}

// Closing writes an empty name and lets the processor react. The update that follows then sets the
// buttons, the icon and the reason line from the state it finds.
void TSoundOutForm::FileCloseButtonClick()
{
    pf::UnderGraphLock(soundOut_, [&] {
        soundOut_.outputFile.SetValue(std::string_view());
        soundOut_.PropertiesChanged();
    });
    UpdateFromContraption();
    PresetModified();
}
