// The main window's transport: the Transport toolbar and the Control menu, Space and Enter, the
// meter and CPU-load timers, the clock display, the status bar's audio panels, the meter and
// transport toolbars' changes of dock, and the level-meter dialog.

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include "app/CpuLoadPanel.h"
#include "app/Glyphs.h"
#include "app/MainFormItems.h"
#include "app/Prompter.h"
#include "app/TConfigLevelMetersForm.h"
#include "app/TMainForm.h"
#include "app/StatusTextPanel.h"
#include "app/TransportText.h"
#include "app/WaitCursor.h"
#include "controls/KSMeter.h"
#include "controls/KSNumberEdit.h"
#include "controls/SpaceKey.h"
#include "controls/TContraptionForm.h"
#include "engine/RealTimeEng.h"
#include "patch/PFDocument.h"
#include "toolbars/Dock.h"
#include "toolbars/Toolbar.h"
#include "toolbars/ToolbarButton.h"

using pf::AddButton;
using pf::AddItem;

namespace {

// A two-state button: down while its state is on. Its own group, so that the state set from code
// can also be released.
TToolbarButtonKS* AddTwoState(TToolbarKS* bar, const char* name, pf::Glyph glyph, const QString& hint, int group)
{
    TToolbarButtonKS* b = AddButton(bar, name, glyph, hint);
    b->SetGroupIndex(group);
    b->SetAllowAllUp(true);
    return b;
}

// A glyph as a picture: its transparent colour (the bottom-left pixel) see-through.
QPixmap GlyphPicture(pf::Glyph glyph)
{
    QImage image = pf::MakeGlyph(glyph).convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == transparent)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    return QPixmap::fromImage(image);
}

bool IsTransportKey(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

// Controls that take typed text keep Space and Enter to themselves.
bool TakesText(const QWidget* w)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(w))
        return !rich->isReadOnly();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    return false;
}

// Whether the focused control keeps a transport key: typed text keeps both, and a control that
// edits with its space bar (a step grid) keeps Space.
bool KeepsKey(const QWidget* w, int key) { return TakesText(w) || (key == Qt::Key_Space && pf::KeepsSpaceKey(*w)); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Building

void TMainForm::BuildControlMenu()
{
    controlMenu_ = menuBar()->addMenu(QStringLiteral("&Control"));
    controlMenu_->setObjectName("ControlMenu");
    QAction* audio = AddItem(controlMenu_, "EnableAudioItem", QStringLiteral("Enable &Audio"));
    audio->setCheckable(true);
    connect(audio, &QAction::triggered, this, [this] { EnableAudioItemClick(); });
    QAction* midi = AddItem(controlMenu_, "EnableMIDIControllersItem", QStringLiteral("Enable &MIDI Controllers"));
    midi->setCheckable(true);
    connect(midi, &QAction::triggered, this, [this] { EnableMidiControllersItemClick(); });
    controlMenu_->addSeparator();
    QAction* modulation = AddItem(controlMenu_, "ConfigureModulationItem", QStringLiteral("Parameter Mo&dulation..."));
    modulation->setShortcut(QKeySequence(Qt::Key_F3));
    modulation->setEnabled(services_.modulation != nullptr);
    connect(modulation, &QAction::triggered, this, [this] { ConfigureModulationItemClick(); });
    controlMenu_->addSeparator();
    QAction* play = AddItem(controlMenu_, "PlayItem", QStringLiteral("&Play"));
    play->setCheckable(true);
    connect(play, &QAction::triggered, this, [this] { PlayFromStartCommand(); });
    connect(AddItem(controlMenu_, "StopItem", QStringLiteral("&Stop")), &QAction::triggered, this,
            [this] { StopCommand(); });
    QAction* loop = AddItem(controlMenu_, "LoopItem", QStringLiteral("&Loop"));
    loop->setCheckable(true);
    loop->setEnabled(false);  // its check follows the loop; the Loop button switches it
    controlMenu_->addSeparator();
    QAction* chase = AddItem(controlMenu_, "ChaseSyncItem", QStringLiteral("&Chase Sync"));
    chase->setCheckable(true);
    connect(chase, &QAction::triggered, this, [this] { ChaseSyncItemClick(); });
    AddItem(controlMenu_, "GenerateSyncItem", QStringLiteral("&Generate Sync"))->setEnabled(false);
    connect(controlMenu_, &QMenu::aboutToShow, this, [this] { ControlMenuAboutToShow(); });
}

void TMainForm::BuildTransportToolbar()
{
    TToolbarKS* bar = transportToolbar_ = new TToolbarKS(this);
    bar->setObjectName("TransportToolbar");
    bar->SetCaption("Transport");
    bar->SetDefaultDock(topDock_);
    AddButton(bar, "PlayFromStartToolButton", pf::Glyph::PlayFromStart, "Play From Start")->OnClick =
        [this](TToolbarButtonKS*) { PlayFromStartCommand(); };
    playButton_ = AddTwoState(bar, "PlayToolButton", pf::Glyph::Play, "Play", 1);
    playButton_->OnClick = [this](TToolbarButtonKS*) { PlayCommand(); };
    AddButton(bar, "StopToolButton", pf::Glyph::Stop, "Stop")->OnClick = [this](TToolbarButtonKS*) {
        StopCommand();
    };
    new TToolbarSepKS(bar);
    AddButton(bar, "RecordToolButton", pf::Glyph::Record, "Record")->setEnabled(false);
    new TToolbarSepKS(bar);
    AddButton(bar, "GTSToolButton", pf::Glyph::GoToStart, "Go to Start")->OnClick = [this](TToolbarButtonKS*) {
        GoToStartCommand();
    };
    AddButton(bar, "GTEToolButton", pf::Glyph::GoToEnd, "Go to End")->setEnabled(false);
    new TToolbarSepKS(bar);
    loopButton_ = AddTwoState(bar, "LoopToolButton", pf::Glyph::Loop, "Loop", 2);
    loopButton_->OnClick = [this](TToolbarButtonKS*) { LoopCommand(); };
    timecodeSeparators_[0] = new TToolbarSepKS(bar);

    timecodePanel_ = new QLabel(QStringLiteral("1 \u00B7 1"), bar);
    timecodePanel_->setObjectName("TimecodePanel");
    timecodePanel_->setFixedSize(54, 15);
    timecodePanel_->setAlignment(Qt::AlignCenter);
    QFont bold = timecodePanel_->font();
    bold.setBold(true);
    timecodePanel_->setFont(bold);
    timecodePanel_->setToolTip(QStringLiteral("Bar Number \u00B7 Beat"));
    timecodeSeparators_[1] = new TToolbarSepKS(bar);

    tempoImage_ = new QLabel(bar);
    tempoImage_->setObjectName("Image1");
    tempoImage_->setFixedSize(16, 16);
    tempoImage_->setPixmap(GlyphPicture(pf::Glyph::Tempo));
    tempoEdit_ = new KSNumberEdit(bar);
    tempoEdit_->setObjectName("TempoNumberEdit");
    tempoEdit_->setToolTip(QStringLiteral("Tempo"));
    tempoEdit_->resize(64, 21);
    tempoEdit_->SetMin(1.0);
    tempoEdit_->SetMax(240.0);
    tempoEdit_->SetValue(120.0);
    tempoEdit_->SetIncrement(1.0);
    tempoEdit_->OnChange = [this](KSNumberEdit*, double value) { TempoNumberEditChange(value); };
    new TToolbarSepKS(bar);

    audioButton_ = AddTwoState(bar, "EnableAudioToolButton", pf::Glyph::EnableAudio, "Enable Audio", 4);
    audioButton_->OnClick = [this](TToolbarButtonKS*) { EnableAudioItemClick(); };
    midiButton_ = AddTwoState(bar, "EnableMidiControllersToolButton", pf::Glyph::EnableMidi,
                              "Enable MIDI Controllers", 5);
    midiButton_->OnClick = [this](TToolbarButtonKS*) { EnableMidiControllersItemClick(); };

    bar->OnDockChangingHidden = [this](TCustomToolWindowKS* sender, TDockKS* to) {
        ToolbarDockChangingHidden(sender, to);
    };
    bar->OnDockChanged = [this](TCustomToolWindowKS*) { ToolbarDockChanged(); };
    bar->SetDockRow(0);
    bar->SetDockPos(200);
    bar->SetDockedTo(topDock_);
}

TToolbarButtonKS* TMainForm::ToolButton(const char* name) const
{
    return findChild<TToolbarButtonKS*>(QString::fromLatin1(name));
}

// ---------------------------------------------------------------------------------------------
// The state of the controls

void TMainForm::UpdateTransportControls()
{
    PFDocument* doc = Document();
    playButton_->SetDown(doc && doc->IsPlaying());
    Item("PlayItem")->setChecked(playButton_->Down());
    loopButton_->SetDown(doc && doc->IsLooping());
    Item("LoopItem")->setChecked(loopButton_->Down());

    const bool audio = doc && engine_.IsAudioEnabled();
    const bool midi = doc && engine_.IsMidiControllersEnabled();
    if (audio) {
        Item("EnableAudioItem")->setChecked(true);
        audioButton_->SetDown(true);
        if (!cpuTimer_->isActive())
            cpuTimer_->start();
        if (!meterTimer_->isActive())
            meterTimer_->start();
        cpuPanel_->SetOwnerDrawn(true);
    } else {
        if (midi && !meterTimer_->isActive())
            meterTimer_->start();
        else if (!midi)
            meterTimer_->stop();
        Item("EnableAudioItem")->setChecked(false);
        audioButton_->SetDown(false);
        cpuTimer_->stop();
        for (KSMeter* m : meters_)
            m->Reset();
        cpuPanel_->clear();
        cpuPanel_->SetAlarm(false);
        cpuPanel_->SetOwnerDrawn(false);
    }
    midiButton_->SetDown(midi);
    Item("EnableMIDIControllersItem")->setChecked(midiButton_->Down());
    Item("ChaseSyncItem")->setChecked(engine_.IsChaseSyncEnabled());

    // The document's own tempo, unless the chase sets it (the meter timer shows that one).
    if (doc && !engine_.IsChasing() && tempoEdit_->Value() != doc->Tempo())
        tempoEdit_->SetValue(doc->Tempo());
    // A stopped clock shows where the song stands (a new or opened document starts at 0).
    if (doc && !doc->IsPlaying())
        UpdateTimecode();
    UpdateAudioStatus();
}

void TMainForm::UpdateAudioStatus()
{
    QString text;
    if (Document() && engine_.IsAudioEnabled()) {
        std::array<std::string, TRealTimeEngine::kPairs> missing;
        for (int pair = 0; pair < TRealTimeEngine::kPairs; ++pair)
            missing[static_cast<std::size_t>(pair)] = engine_.MissingOutputDevice(pair);
        text = !deviceFailure_.isEmpty() ? deviceFailure_
               : !goneDevices_.isEmpty()
                   ? goneDevices_
                   : pf::SilentAudioText(engine_.UsedOutputPairs(), engine_.Routing().out.mask != 0, missing);
    } else if (Document() && engine_.IsAudioWaiting()) {
        // Asked for, and waiting for a device to play on.
        text = QStringLiteral("Audio waits for a sound device. ") +
               QString::fromStdString(engine_.WaitingText());
        if (!goneDevices_.isEmpty())
            text += QStringLiteral(" ") + goneDevices_;
    } else if (Document()) {
        // Why audio turned itself off, and a MIDI input in use that went away.
        text = audioOffReason_;
        if (!goneDevices_.isEmpty())
            text = text.isEmpty() ? goneDevices_ : text + QStringLiteral(" ") + goneDevices_;
    }
    statusText_->SetFullText(text);
}

void TMainForm::UpdateTimecode()
{
    if (PFDocument* doc = Document())
        timecodePanel_->setText(pf::TimecodeText(doc->SongPosition()));
}

void TMainForm::SongPositionMoved()
{
    engine_.MarkTransportChange();
    UpdateTimecode();
}

// ---------------------------------------------------------------------------------------------
// Commands

void TMainForm::SwitchAudio(bool on)
{
    pf::WaitCursor wait;
    deviceFailure_.clear();
    audioOffReason_.clear();
    try {
        if (on)
            engine_.EnableAudio();
        else
            engine_.DisableAudio();
    } catch (const std::exception& e) {
        // A device that does not start leaves audio off; one that fails while closing is closed.
        const QString what = on ? QStringLiteral("Audio could not be started.") : QStringLiteral("Audio was stopped, "
                                                                                                "but a sound device "
                                                                                                "reported an error.");
        // The status bar keeps saying why audio is off (the server that does not run, say).
        if (on)
            audioOffReason_ = what + QStringLiteral(" ") + QString::fromUtf8(e.what());
        pf::CurrentPrompter().Inform(this, QStringLiteral("Pebblefuzz"),
                                     what + QStringLiteral("\n\n") + QString::fromUtf8(e.what()),
                                     pf::PromptIcon::Error);
    }
}

// The outputs stopped for good (their sound server went away, or they stopped returning buffers):
// audio turns itself off, letting the devices go without waiting for them, and the status bar says
// why. No box: the program must stay free to quit.
void TMainForm::AudioStoppedByItself()
{
    // The cause, even where the CPU-load timer has taken the failure and shown it already.
    engine_.WaveStream().TakeDeviceFailure();
    const std::string failure = engine_.WaveStream().OutputsFailedText();
    SwitchAudio(false);
    // The transport plays only while the devices run: Play does not stay down.
    if (PFDocument* doc = Document(); doc && doc->IsPlaying()) {
        doc->Stop();
        engine_.MarkTransportChange();
    }
    audioOffReason_ = QStringLiteral("Audio turned itself off. ") + QString::fromStdString(failure);
    UpdateTransportControls();
    UpdateAudioStatus();
}

void TMainForm::StartPlaying()
{
    PFDocument* doc = Document();
    if (!doc)
        return;
    // Audio first: the transport plays only when the devices run as it does.
    if (!engine_.IsAudioEnabled())
        SwitchAudio(true);
    if (engine_.IsAudioEnabled()) {
        doc->Play();
        engine_.MarkTransportChange();
    }
}

void TMainForm::PlayCursorToStart()
{
    if (services_.automation)
        services_.automation->SetPlayPosition(0.0, Item("ScrollAutomationWithPlaybackItem")->isChecked());
}

void TMainForm::EnableAudioCommand()
{
    if (Document() && !engine_.IsAudioEnabled())
        SwitchAudio(true);
    UpdateTransportControls();
}

void TMainForm::PlayFromStartCommand()
{
    if (PFDocument* doc = Document()) {
        doc->SetSongPosition(0.0);
        engine_.MarkTransportChange();
        UpdateTimecode();
        PlayCursorToStart();
        StartPlaying();
    }
    UpdateTransportControls();
}

void TMainForm::PlayCommand()
{
    StartPlaying();
    UpdateTransportControls();
}

void TMainForm::StopCommand()
{
    if (PFDocument* doc = Document()) {
        doc->Stop();
        engine_.MarkTransportChange();
    }
    UpdateTransportControls();
}

void TMainForm::GoToStartCommand()
{
    if (PFDocument* doc = Document()) {
        doc->Stop();
        doc->SetSongPosition(0.0);
        engine_.MarkTransportChange();
        UpdateTimecode();
        PlayCursorToStart();
    }
    UpdateTransportControls();
}

void TMainForm::LoopCommand()
{
    if (PFDocument* doc = Document()) {
        if (doc->IsLooping())
            doc->DisableLoop();
        else
            doc->EnableLoop();
        if (services_.automation)
            services_.automation->RefreshLoopRange();
    }
    UpdateTransportControls();
}

void TMainForm::EnableAudioItemClick()
{
    // Audio that waits for a device is asked for: the click ends the wait.
    if (Document())
        SwitchAudio(!engine_.IsAudioEnabled() && !engine_.IsAudioWaiting());
    UpdateTransportControls();
}

void TMainForm::EnableMidiControllersItemClick()
{
    if (Document()) {
        if (engine_.IsMidiControllersEnabled())
            Guarded([&] { engine_.DisableMidiControllers(); });
        else
            Guarded([&] {
                if (!engine_.EnableMidiControllers())
                    pf::CurrentPrompter().Inform(this, QStringLiteral("Pebblefuzz"),
                                                 QStringLiteral("MIDI controllers could not be enabled.\n\n") +
                                                     QString::fromStdString(engine_.MidiEnableError(true)),
                                                 pf::PromptIcon::Error);
            });
    }
    UpdateTransportControls();
}

void TMainForm::ChaseSyncItemClick()
{
    if (Document()) {
        if (engine_.IsChaseSyncEnabled())
            Guarded([&] { engine_.DisableChaseSync(); });
        else
            Guarded([&] {
                if (!engine_.EnableChaseSync())
                    pf::CurrentPrompter().Inform(this, QStringLiteral("Pebblefuzz"),
                                                 QStringLiteral("Chase Sync could not be enabled.\n\n") +
                                                     QString::fromStdString(engine_.MidiEnableError(false)),
                                                 pf::PromptIcon::Error);
            });
    }
    UpdateTransportControls();
}

void TMainForm::ControlMenuAboutToShow()
{
    // The MIDI lists as they are now, where a source chosen is missing.
    Guarded([&] { engine_.TakeArrivedMidiSources(); });
    // What is on can always be switched off.
    Item("EnableAudioItem")->setEnabled(engine_.CanEnableAudio() || engine_.IsAudioEnabled());
    Item("EnableMIDIControllersItem")
        ->setEnabled(engine_.CanEnableMidiControllers() || engine_.IsMidiControllersEnabled());
    Item("ChaseSyncItem")->setEnabled(engine_.CanChaseSync() || engine_.IsChaseSyncEnabled());
}

void TMainForm::ConfigureModulationItemClick()
{
    if (services_.modulation)
        Guarded([&] { services_.modulation->Run(this); });
}

void TMainForm::TempoNumberEditChange(double beatsPerMinute)
{
    if (PFDocument* doc = Document())
        doc->SetTempo(beatsPerMinute);
}

void TMainForm::ConfigureLevelMetersItemClick()
{
    if (levelMetersForm_->Execute(meters_)) {
        inputMetersToolbar_->ArrangeControls();
        outputMetersToolbar_->ArrangeControls();
    }
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TMainForm::FormKeyDown(int key)
{
    PFDocument* doc = Document();
    if (!doc)
        return false;
    if (key == Qt::Key_Space) {
        if (doc->IsPlaying()) {
            doc->Stop();
            engine_.MarkTransportChange();
        } else {
            StartPlaying();
        }
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        doc->Stop();
        doc->SetSongPosition(0.0);
        engine_.MarkTransportChange();
        UpdateTimecode();
        PlayCursorToStart();
    } else {
        return false;
    }
    UpdateTransportControls();
    return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    // A key goes first to the focused control and then, when that lets it pass, to its parents:
    // the window looks at it once, as it arrives. Other keys pass on to the control. Space and
    // Enter drive the transport and stop here: passed on, they would also tick a focused check
    // box or press a focused button, changing a parameter unseen. Their auto-repeats stop here
    // too, without acting again.
    auto* receiver = static_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    const bool arriving = focus ? receiver == focus : receiver == this;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!arriving || receiver->window() != this || !Document() || !IsTransportKey(key->key()) ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0 ||
        KeepsKey(receiver, key->key()))
        return QMainWindow::eventFilter(watched, event);
    if (!key->isAutoRepeat())
        Guarded([&] { FormKeyDown(key->key()); });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Timers

void TMainForm::MeterUpdateTimerTimer()
{
    PFDocument* doc = Document();
    if (!doc)
        return;
    if (engine_.IsAudioEnabled() && engine_.WaveStream().OutputsFailed()) {
        AudioStoppedByItself();
        return;
    }
    // A device or MIDI input that went away, or came back.
    if (const QString gone = QString::fromStdString(engine_.GoneDevicesText()); gone != goneDevices_) {
        goneDevices_ = gone;
        UpdateAudioStatus();
    }
    // The snapshot takes the stream's lock, which the audio thread holds while it waits for the
    // graph lock: never while this thread holds the graph lock (a box shown during an edit).
    if (engine_.IsAudioEnabled() && !doc->GraphLock().HeldByCurrentThread()) {
        // Controllers armed to record get room for what the audio thread records next.
        if (doc->IsAutomationRecordEnabled())
            doc->KeepRecordingRoom();
        const pf::MeterAndClockSnapshot snapshot = engine_.GetMeterSnapshot();
        for (int i = 0; i < kMeters / 2; ++i) {
            const pf::MeterPair& in = snapshot.in[static_cast<std::size_t>(i)];
            const pf::MeterPair& out = snapshot.out[static_cast<std::size_t>(i)];
            KSMeter* inMeter = meters_[static_cast<std::size_t>(i)];
            KSMeter* outMeter = meters_[static_cast<std::size_t>(i + kMeters / 2)];
            inMeter->SetValues(0, in.left);
            inMeter->SetValues(1, in.right);
            outMeter->SetValues(0, out.left);
            outMeter->SetValues(1, out.right);
        }
        // A snapshot stored before the last transport change shows a clock that is no longer so
        // (the position before Go to Start): its meters only.
        const bool current = snapshot.transport == engine_.TransportChanges();
        if (current && snapshot.playing) {
            timecodePanel_->setText(pf::TimecodeText(snapshot.songPosition));
            if (snapshot.chasing)
                tempoEdit_->SetValue(snapshot.tempo);
            if (services_.automation) {
                services_.automation->SetPlayPosition(snapshot.songPosition,
                                                      Item("ScrollAutomationWithPlaybackItem")->isChecked());
                if (!playCursorShown_)
                    services_.automation->ShowPlayCursor();
            }
            playCursorShown_ = true;
        } else if (current && playCursorShown_) {
            if (services_.automation)
                services_.automation->HidePlayCursor();
            playCursorShown_ = false;
        }
    }
    if (engine_.IsMidiControllersEnabled() || (services_.automation && services_.automation->HasChannels()))
        RefreshContraptionForms();
}

// The watch for devices: one chosen for a pair in use that was not there and is now is taken
// (audio that waits for it starts), and so is a MIDI source chosen by name.
void TMainForm::DeviceWatchTimer()
{
    // Audio neither starts nor stops while this thread holds the graph lock (a box shown during
    // an edit): the next tick looks again.
    PFDocument* doc = Document();
    if (!doc || doc->GraphLock().HeldByCurrentThread())
        return;
    try {
        if (engine_.TakeArrivedDevices()) {
            audioOffReason_.clear();
            UpdateTransportControls();
        }
    } catch (const std::exception& e) {
        audioOffReason_ = QStringLiteral("Audio could not be started. ") + QString::fromUtf8(e.what());
        UpdateTransportControls();
    }
}

void TMainForm::CPULoadUpdateTimer()
{
    if (!Document() || !engine_.IsAudioEnabled())
        return;
    cpuPanel_->setText(pf::CpuLoadText(engine_.WaveStream().GetCpuLoad()));
    // A dropout since the last figure shows red until the next one.
    cpuPanel_->SetAlarm(engine_.TakeDropoutFlag());
    std::string failure;
    if (engine_.WaveStream().TakeDeviceFailure(&failure)) {
        deviceFailure_ = QStringLiteral("A sound device stopped: ") + QString::fromStdString(failure);
        UpdateAudioStatus();
    }
}

// ---------------------------------------------------------------------------------------------
// Toolbars changing docks

void TMainForm::ToolbarDockChangingHidden(TCustomToolWindowKS* bar, TDockKS* to)
{
    if (dockInUpdate_)
        dockInUpdate_->EndUpdate();
    dockInUpdate_ = bar->DockedTo();
    if (dockInUpdate_)
        dockInUpdate_->BeginUpdate();
    // Along a top or bottom dock the bars run across; beside the content, and floating, down.
    const bool across = to && !to->Vertical();
    if (bar == inputMetersToolbar_ || bar == outputMetersToolbar_) {
        const int first = bar == inputMetersToolbar_ ? 0 : kMeters / 2;
        for (int i = first; i < first + kMeters / 2; ++i) {
            KSMeter* m = meters_[static_cast<std::size_t>(i)];
            m->SetOrientation(across ? trHorizontal : trVertical);
            m->resize(across ? 77 : 22, across ? 22 : 77);
        }
    } else if (bar == transportToolbar_) {
        const bool wide = !to || !to->Vertical();
        for (QWidget* w : {timecodeSeparators_[0], static_cast<QWidget*>(timecodePanel_), timecodeSeparators_[1],
                           static_cast<QWidget*>(tempoImage_), static_cast<QWidget*>(tempoEdit_)}) {
            if (w)
                w->setVisible(wide);
        }
    }
}

void TMainForm::ToolbarDockChanged()
{
    if (dockInUpdate_)
        dockInUpdate_->EndUpdate();
    dockInUpdate_ = nullptr;
}
