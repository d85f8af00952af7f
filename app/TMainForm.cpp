#include "app/TMainForm.h"

#include <QFile>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ContentArea.h"
#include "app/PebbleDocAppData.h"
#include "app/PebbleDocDialogs.h"
#include "app/Prompter.h"
#include "app/QtClipboard.h"
#include "app/QtUiPost.h"
#include "app/SettingsPort.h"
#include "app/TConfigLevelMetersForm.h"
#include "app/TNotesForm.h"
#include "app/WaitCursor.h"
#include "appwindows/TSplashForm.h"
#include "controls/FileDialogs.h"
#include "controls/KSMeter.h"
#include "controls/PFEditorWindows.h"
#include "controls/TPatternedScrollBox.h"
#include "engine/RealTimeEng.h"
#include "engine/RealTimeEngDocumentLink.h"
#include "engine/SoundfileSearchPaths.h"
#include "patch/PFDocument.h"
#include "patch/PFUiPorts.h"
#include "toolbars/Dock.h"
#include "toolbars/Toolbar.h"
#include "toolbars/ToolbarPositions.h"

namespace {

constexpr const char* kMetersKey = "Meters";

pf::UiWindowId WindowId(const TMainForm* window)
{
    return reinterpret_cast<pf::UiWindowId>(window);
}

} // namespace

// A contraption's help topic goes to the program's help, when there is one.
class TMainForm::ContraptionHelp final : public PFHelp {
public:
    explicit ContraptionHelp(pf::HelpViewer& viewer) : viewer_(viewer) {}
    void ShowHelpContext(int context) override { viewer_.ShowTopic(context); }

private:
    pf::HelpViewer& viewer_;
};

void TMainForm::Guarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        pf::CurrentPrompter().Inform(this, QStringLiteral("Pebblefuzz"), QString::fromUtf8(e.what()),
                                     pf::PromptIcon::Error);
    }
}

TMainForm::TMainForm(TRealTimeEngine& engine, pf::SettingsPort& settings, pf::ShellServices services,
                     const QStringList& arguments, const QString& workingDirectory, pf::QtUiPost* post)
    : TMainForm(engine, settings, std::move(services), pf::ArgumentBytes(arguments),
                QFile::encodeName(workingDirectory).toStdString(), post)
{
}

TMainForm::TMainForm(TRealTimeEngine& engine, pf::SettingsPort& settings, pf::ShellServices services,
                     const std::vector<std::string>& arguments, const std::string& workingDirectory,
                     pf::QtUiPost* post)
    : QMainWindow(nullptr), engine_(engine), settings_(settings), services_(std::move(services)), post_(post)
{
    setObjectName("MainForm");

    // The window as designed.
    auto* central = new QWidget(this);
    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    topDock_ = new TDockKS(central, dpTop);
    topDock_->setObjectName("TopDock");
    topDock_->SetBoundLines(blTop | blBottom);
    bottomDock_ = new TDockKS(central, dpBottom);
    bottomDock_->setObjectName("BottomDock");
    leftDock_ = new TDockKS(central, dpLeft);
    leftDock_->setObjectName("LeftDock");
    rightDock_ = new TDockKS(central, dpRight);
    rightDock_->setObjectName("RightDock");
    content_ = new ContentArea(central);
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(leftDock_);
    middle->addWidget(content_, 1);
    middle->addWidget(rightDock_);
    rows->addWidget(topDock_);
    rows->addLayout(middle, 1);
    rows->addWidget(bottomDock_);
    setCentralWidget(central);
    notes_ = new TNotesForm(this);
    notes_->OnCloseBox = [this] { TogglePane(3); };
    notes_->OnChanged = [this] { MarkModified(); };
    notes_->OnTextChanged = [this] {
        MarkModified();
        UpdateEditControls();
    };
    notes_->OnMemoInput = [this] { UpdateEditControls(); };
    content_->OnPaneSized = [this] { MarkModified(); };
    meterTimer_ = new QTimer(this);
    meterTimer_->setObjectName("MeterAndClockUpdate");
    meterTimer_->setInterval(50);
    connect(meterTimer_, &QTimer::timeout, this, [this] { Guarded([&] { MeterUpdateTimerTimer(); }); });
    deviceWatchTimer_ = new QTimer(this);
    deviceWatchTimer_->setObjectName("DeviceWatch");
    deviceWatchTimer_->setInterval(250);
    connect(deviceWatchTimer_, &QTimer::timeout, this, [this] { Guarded([&] { DeviceWatchTimer(); }); });
    deviceWatchTimer_->start();
    cpuTimer_ = new QTimer(this);
    cpuTimer_->setObjectName("CPULoadUpdate");
    cpuTimer_->setInterval(1000);
    connect(cpuTimer_, &QTimer::timeout, this, [this] { Guarded([&] { CPULoadUpdateTimer(); }); });
    levelMetersForm_ = std::make_unique<TConfigLevelMetersForm>(this);
    BuildStatusBar();
    BuildMenus();
    BuildToolbars();
    BuildPatcherPopups();
    for (QAction* item : findChildren<QAction*>()) {
        if (!item->objectName().isEmpty())
            items_.emplace(item->objectName().toStdString(), item);
    }

    // The model's ports to this window: editor windows open in the properties pane.
    editorWindows_ = std::make_unique<PFEditorWindows>(*PropertiesScrollBox());
    clipboardPort_ = std::make_unique<pf::QtClipboard>();
    if (services_.help)
        contraptionHelp_ = std::make_unique<ContraptionHelp>(*services_.help);
    pf::SetUiPorts(pf::UiPorts{clipboardPort_.get(), contraptionHelp_.get(), editorWindows_.get()});
    // The window sees every key before the control that has the focus (Space, Enter).
    qApp->installEventFilter(this);

    // 1. The command line; a bad argument is reported and ends the parsing.
    const pf::ParsedCommandLine parsed = pf::ParseCommandLine(arguments, workingDirectory);
    commandLine_ = parsed.options;
    if (parsed.error)
        pf::CurrentPrompter().Inform(nullptr, pf::CommandLineErrorTitle(), pf::CommandLineErrorText(*parsed.error),
                                     pf::PromptIcon::Error);
    // 2.-4. The recent documents load with their service; the desktop learns the document type
    // and the help; the soundfile search paths are read.
    if (services_.desktop) {
        Guarded([&] { services_.desktop->RegisterDocumentType(); });
        Guarded([&] { services_.desktop->SetHelpFile(); });
    }
    if (services_.soundfilePaths)
        Guarded([&] { services_.soundfilePaths->Load(); });
    // 5. The one document.
    CreateDocument();
    // 6. The automation window in its pane.
    if (services_.automation) {
        automationView_ = services_.automation->CreateWidget(AutomationPanel());
        if (automationView_) {
            auto* fill = new QVBoxLayout(AutomationPanel());
            fill->setContentsMargins(0, 0, 0, 0);
            fill->addWidget(automationView_);
            automationView_->show();
        }
    }
    FormCreate();
}

TMainForm::~TMainForm()
{
    // Focus changes and keys while the children go must not reach this half-destroyed window.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    qApp->removeEventFilter(this);
    if (!closed_) {
        // Destroyed without closing (start-up failed, or a test): the document still goes first.
        Guarded([&] {
            engine_.DisableMidiControllers();
            engine_.DisableChaseSync();
            engine_.DisableAudio();
        });
        TearDownDocument();
    }
    FormDestroy();
    if (post_)
        post_->Unregister(WindowId(this));
    engine_.SetMainWindow(pf::kNoWindow);
    const pf::UiPorts& ports = pf::GetUiPorts();
    if (ports.forms == editorWindows_.get())
        pf::SetUiPorts(pf::UiPorts{});
}

PFDocument* TMainForm::Document() const
{
    return closed_ ? nullptr : PFDocument::Instance();
}

KSPatcherPanel* TMainForm::PatcherPanel() const
{
    return content_->PatcherPanel();
}

TPatternedScrollBox* TMainForm::PropertiesScrollBox() const
{
    return content_->PropertiesScrollBox();
}

QWidget* TMainForm::AutomationPanel() const
{
    return content_->AutomationPanel();
}

QAction* TMainForm::Item(const char* name) const
{
    // From the table made with the menus: a search through the window's children would also walk
    // into a window being destroyed (a focus change while an editor window goes calls here).
    const auto found = items_.find(name);
    if (found != items_.end())
        return found->second;
    // While the window is being built.
    QAction* item = findChild<QAction*>(QString::fromLatin1(name));
    if (item)
        items_.emplace(name, item);
    return item;
}

void TMainForm::CreateDocument()
{
    if (PFDocument::Instance())
        throw std::logic_error("The program's document exists already.");
    docDialogs_ = std::make_unique<PebbleDocDialogs>(this, [] {
        PFDocument* doc = PFDocument::Instance();
        return doc ? doc->GetPath() : std::nullopt;
    });
    PFDocument* doc = PFDocument::CreateInstance(*docDialogs_, std::make_unique<PebbleDocAppData>(*this));
    engineLink_ = std::make_unique<pf::PatchDocumentLink>(*doc);
    engine_.SetDocument(engineLink_.get());
    engine_.SetMainWindow(WindowId(this));
    if (post_) {
        post_->Register(WindowId(this), [this](const pf::UiPostMessage& message) {
            if (message.code == pf::kUiChaseStarted || message.code == pf::kUiChaseStopped)
                UpdateTransportControls();
        });
    }
    AttachPatcherHandlers();
}

void TMainForm::FormCreate()
{
    // 1. Where the window stands; without a saved place it starts maximised.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1024, 768);
    resize(screen.width() * 4 / 5, screen.height() * 4 / 5);
    move(screen.x() + screen.width() / 10, screen.y() + screen.height() / 10);
    if (services_.windowPlacement)
        Guarded([&] { services_.windowPlacement->Load(*this); });
    else
        setWindowState(windowState() | Qt::WindowMaximized);
    // 2. Which meters are shown.
    ReadMeterChoice();
    // 3. Where the toolbars are.
    Guarded([&] { pf::LoadToolbarPositions(this, "Toolbars", &settings_.Settings()); });
    // 4. The Edit commands follow the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) { UpdateEditControls(); });
    // 5. (The Toolbars submenu is built with the View menu.) 6. The contraption menus.
    BuildContraptionMenus();
    // 7.
    UpdateCaption();
    UpdateTransportControls();
    UpdateEditControls();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
        ReportSettingsProblems();
    }
}

void TMainForm::ReportSettingsProblems()
{
    QStringList problems;
    if (!settings_.Notice().isEmpty())
        problems.append(settings_.Notice());
    QString error;
    if (!settings_.CanWrite(&error))
        problems.append(error);
    if (!problems.isEmpty())
        pf::CurrentPrompter().Inform(this, QStringLiteral("Pebblefuzz"), problems.join(QStringLiteral("\n\n")),
                                     pf::PromptIcon::Warning);
}

void TMainForm::FormShow()
{
    PFDocument* doc = Document();
    if (doc && commandLine_.documentPath) {
        const std::string& path = *commandLine_.documentPath;
        // A document that cannot be opened is reported by the reader; the switches still act.
        // Its soundfiles are looked for beside it while it is read.
        SetDocumentDirectory(path);
        Guarded([&] { doc->Open(path); });
        FollowDocumentDirectory();
        SetLastDocumentDirectory(pf::PathText(path));
        RebuildPatcherFromDocument();
        // The patch read: the routing and "Export as Wave File..." follow it.
        UpdateDeviceRouting();
        UpdateCaption();
        UpdateTransportControls();
        UpdateEditControls();
        if (commandLine_.startDacs)
            EnableAudioCommand();
        // Audio that did not start was reported once; playing would try (and report) again.
        if (commandLine_.startClock && engine_.IsAudioEnabled())
            PlayFromStartCommand();
    }
    SyncPaneControls();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (closed_) {
        event->accept();
        return;
    }
    PFDocument* doc = Document();
    // A question that fails keeps the window open: nothing is lost.
    bool mayClose = false;
    Guarded([&] { mayClose = !doc || doc->CanClose(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    if (services_.recentDocuments && doc && doc->GetPath())
        services_.recentDocuments->Add(*doc->GetPath());
    {
        pf::WaitCursor wait;
        Guarded([&] { engine_.DisableMidiControllers(); });
        Guarded([&] { engine_.DisableChaseSync(); });
        Guarded([&] { engine_.DisableAudio(); });
    }
    if (services_.soundfilePaths)
        Guarded([&] { services_.soundfilePaths->Save(); });
    TearDownDocument();
    closed_ = true;
    notes_->hide();
    // Closed while the splash still shows: the program ends without offering the introduction.
    pf::CloseSplashWithoutOffer();
    event->accept();
}

void TMainForm::TearDownDocument()
{
    if (!PFDocument::Instance())
        return;
    // Nothing may point into the document once it goes: the timers stop (a tick refreshes editor
    // windows and reads the transport), the automation window's channels and the patcher's boxes
    // go first.
    meterTimer_->stop();
    cpuTimer_->stop();
    if (services_.automation)
        services_.automation->RemoveAllChannels();
    ClearPatcherPane();
    DetachPatcherHandlers();
    // Audio that waits for a device stops waiting with its document.
    if (engine_.IsAudioEnabled() || engine_.IsAudioWaiting())
        Guarded([&] { engine_.DisableAudio(); });
    engine_.SetDocument(nullptr);
    PFDocument::DestroyInstance();
    engineLink_.reset();
}

void TMainForm::FormDestroy()
{
    if (services_.windowPlacement)
        Guarded([&] { services_.windowPlacement->Save(*this); });
    QString error;
    if (!pf::TrySaveToolbarPositions(this, "Toolbars", &settings_.Settings(), &error))
        pf::CurrentPrompter().Inform(nullptr, QStringLiteral("Pebblefuzz"), error, pf::PromptIcon::Warning);
    WriteMeterChoice();
    if (services_.recentDocuments)
        Guarded([&] { services_.recentDocuments->Save(); });
}

void TMainForm::ReadMeterChoice()
{
    if (!settings_.HasKey(kMetersKey))
        return;  // the designed choice: SoundIn and SoundOut
    const std::optional<long long> inputs = settings_.TryInteger(kMetersKey, "InputMeters");
    const std::optional<long long> outputs = settings_.TryInteger(kMetersKey, "OutputMeters");
    for (int i = 0; i < kMeters / 2; ++i) {
        if (inputs)
            meters_[static_cast<std::size_t>(i)]->setVisible(((*inputs >> i) & 1) != 0);
        if (outputs)
            meters_[static_cast<std::size_t>(i + kMeters / 2)]->setVisible(((*outputs >> i) & 1) != 0);
    }
    inputMetersToolbar_->ArrangeControls();
    outputMetersToolbar_->ArrangeControls();
}

void TMainForm::WriteMeterChoice()
{
    long long inputs = 0;
    long long outputs = 0;
    for (int i = 0; i < kMeters / 2; ++i) {
        if (!meters_[static_cast<std::size_t>(i)]->isHidden())
            inputs |= 1LL << i;
        if (!meters_[static_cast<std::size_t>(i + kMeters / 2)]->isHidden())
            outputs |= 1LL << i;
    }
    settings_.WriteInteger(kMetersKey, "InputMeters", inputs);
    settings_.WriteInteger(kMetersKey, "OutputMeters", outputs);
}

void TMainForm::UpdateCaption()
{
    PFDocument* doc = Document();
    std::optional<std::string> title = doc ? doc->GetTitle() : std::nullopt;
    const QString name = title && !title->empty() ? QString::fromStdString(*title) : QStringLiteral("Untitled");
    setWindowTitle(name + QStringLiteral(" - Pebblefuzz"));
}

void TMainForm::MarkModified()
{
    if (PFDocument* doc = Document())
        doc->SetModified();
}

void TMainForm::UpdateDeviceRouting()
{
    Guarded([&] { engine_.UpdateDeviceRouting(); });
    // A SoundOut came or went: "Export as Wave File..." follows now, so that its shortcut works
    // before the File menu has been opened.
    bool canExport = false;
    if (services_.exportWave)
        Guarded([&] { canExport = engine_.CanExportAsWave(); });
    Item("ExportAsWaveItem")->setEnabled(canExport);
}
