/*
 * Lets the user choose wave files in a file dialog that describes the selected file and can play
 * it. The dialog's selection signal drives a panel, which reads the file's header, fills its
 * labels and starts or stops the program's current previewer. On acceptance the panel checks the
 * chosen files before the dialog may close. PFSoundfileDialog runs such a dialog modally, copies
 * the result into its own fields and keeps the finished dialog for the next run, so Configure must
 * renew whatever an earlier run left.
 */
#include "appwindows/PFSoundfileDialog.h"

#include <cmath>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include "appwindows/MessageBoxes.h"
#include "appwindows/SoundIoFormSupport.h"
#include "appwindows/SoundfilePreview.h"
#include "controls/FileDialogs.h"
#include "controls/ScreenGeometry.h"
#include "platform/NumberText.h"

namespace pf {

namespace {

// One and two channels have words of their own; six channels give "6 channels".
QString FormatLine(double sampleRate, const std::string& samples, int channels)
{
    const std::string layout = channels == 1   ? std::string("mono")
                               : channels == 2 ? std::string("stereo")
                                               : FormatInt(channels) + " channels";
    return QString::fromStdString(FormatFixed(sampleRate, 2) + " Hz, " + samples + ", " + layout + ".");
}

} // namespace

QString SoundfileFormatText(const WaveFileStats& stats)
{
    if (!stats.ok)
        return QStringLiteral("Unknown");
    const char* bits = stats.sampleFormat == 1 ? "8 bit" : stats.sampleFormat == 2 ? "16 bit" : "?";
    return FormatLine(stats.sampleRate, bits, stats.channels);
}

QString SoundfileFormatText(const WaveRefusalDetail& refused)
{
    // A refused file may still have told its format. The line is built only when all three numbers
    // were filled in, since a partial one would mislead.
    if (refused.bits <= 0 || refused.channels <= 0 || refused.sampleRate == 0)
        return QStringLiteral("Unknown");
    return FormatLine(static_cast<double>(refused.sampleRate),
                      FormatInt(refused.bits) + (refused.floating ? " bit float" : " bit"), refused.channels);
}

QString SoundfileRefusalText(WaveRefusal refusal, const WaveRefusalDetail& detail)
{
    switch (refusal) {
    case WaveRefusal::None:
        return QString();
    case WaveRefusal::NotWave:
        return QString::fromLatin1(PFSoundfilePanel::kNotWaveText);
    case WaveRefusal::Unreadable:
        return QString::fromLatin1(PFSoundfilePanel::kUnreadableText);
    case WaveRefusal::SampleSize:
        return QString::fromLatin1(PFSoundfilePanel::kSampleSizeText).arg(QString::fromStdString(detail.samples));
    // QString::arg replaces the lowest-numbered marker still present, so the channels have to be
    // given before the sample rate.
    case WaveRefusal::Layout:
        return QString::fromLatin1(PFSoundfilePanel::kLayoutText)
            .arg(detail.channels == 1 ? QStringLiteral("1 channel")
                                      : QString::number(detail.channels) + QStringLiteral(" channels"))
            .arg(detail.sampleRate);
    // An unsupported encoding shares the general text below the switch.
    case WaveRefusal::Encoding:
        break;
    }
    return QString::fromLatin1(PFSoundfilePanel::kUnsupportedText);
}

QString SoundfileDurationText(const WaveFileStats& stats)
{
    // Written as a negated comparison so that a rate that is not a number is turned away along
    // with zero and negative ones, before the division.
    if (!stats.ok || !(stats.sampleRate > 0.0))
        return QString();
    // For 3725.5 seconds, s is 3725, m is 62 and h is 1, which gives "01:02:05.500". Below one
    // hour the hours are left out: 65.25 seconds give "01:05.250".
    const double t = stats.frameCount / stats.sampleRate;
    const long long s = static_cast<long long>(t);
    const long long m = s / 60;
    const long long h = m / 60;
    // The fraction is cut, not rounded: 59.9996 seconds show 999 milliseconds, and the value
    // cannot reach 1000 and need a carry into the seconds.
    const long long ms = static_cast<long long>((t - static_cast<double>(s)) * 1000.0);
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QString minutesAndSeconds =
        two(m - h * 60) + ':' + two(s - m * 60) + '.' + QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0'));
    return h > 0 ? two(h) + ':' + minutesAndSeconds : minutesAndSeconds;
}

} // namespace pf

// ---------------------------------------------------------------------------------------------
// The panel

PFSoundfilePanel::PFSoundfilePanel(std::function<QString()> selectedPath, QWidget* parent)
    : QWidget(parent), selectedPath_(std::move(selectedPath))
{
    setObjectName(QStringLiteral("PFLOADSOUNDFILECHILD"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 4, 0, 0);
    formatCaption_ = new QLabel(QStringLiteral("File format:"), this);
    formatText_ = new QLabel(this);
    durationCaption_ = new QLabel(QStringLiteral("File duration:"), this);
    durationText_ = new QLabel(this);
    autoPlay_ = new QCheckBox(QStringLiteral("Auto play"), this);
    playStop_ = new QPushButton(QStringLiteral("Play"), this);
    // Buttons in a QDialog are auto-default unless told otherwise; without this, Enter could press
    // Play instead of accepting the file.
    playStop_->setAutoDefault(false);
    // Stays off until SelectionChanged has read a usable file.
    playStop_->setEnabled(false);
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->hide();
    grid->addWidget(formatCaption_, 0, 0);
    grid->addWidget(formatText_, 0, 1);
    grid->addWidget(durationCaption_, 1, 0);
    grid->addWidget(durationText_, 1, 1);
    grid->addWidget(autoPlay_, 1, 2);
    grid->addWidget(playStop_, 1, 3);
    grid->addWidget(problem_, 2, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    connect(playStop_, &QPushButton::clicked, this, [this] { PlayStopClicked(); });
    // Looks once a second for playback that was missed. It runs only between a successful start
    // and the end of a preview.
    missedTimer_ = new QTimer(this);
    missedTimer_->setInterval(1000);
    connect(missedTimer_, &QTimer::timeout, this, [this] { ShowMissed(); });
}

// The flag goes down before the preview is stopped, so an end callback that arrives during or
// after the stop no longer reaches this panel.
PFSoundfilePanel::~PFSoundfilePanel()
{
    *alive_ = false;
    StopPreview();
}

void PFSoundfilePanel::ShowPlay() { playStop_->setText(QStringLiteral("Play")); }

// The time the preview played as silence, on the problem line (which a started preview cleared).
void PFSoundfilePanel::ShowMissed()
{
    const pf::SoundfilePreviewer* previewer = pf::CurrentSoundfilePreviewer();
    if (!previewer)
        return;
    // Uses the path the preview was started with, which need not be the one selected now. An empty
    // text means there is nothing to tell, and an unchanged one is not set again.
    const QString text = QString::fromStdString(pf::MissedPlaybackText(previewer->MissedFrames(), previewPath_));
    if (text.isEmpty() || problem_->text() == text)
        return;
    problem_->setText(text);
    problem_->show();
}

void PFSoundfilePanel::StopPreview()
{
    missedTimer_->stop();
    // The previewer is reached through a global function, so it is stopped only when this panel
    // started it. The flag is cleared first, so that anything called from Stop finds the panel
    // already out of its preview.
    if (previewing_) {
        previewing_ = false;
        if (pf::SoundfilePreviewer* previewer = pf::CurrentSoundfilePreviewer())
            previewer->Stop();
    }
    ShowPlay();
}

void PFSoundfilePanel::StartPreview(const QString& path, const WaveFileStats* stats)
{
    pf::SoundfilePreviewer* previewer = pf::CurrentSoundfilePreviewer();
    if (!previewer)
        return;
    std::string why;
    // The callback may outlive the panel. It holds the flag weakly and calls PreviewEnded only
    // when the flag still exists and is true.
    std::weak_ptr<bool> alive = alive_;
    const bool started = previewer->Start(
        path.toStdString(), stats,
        [this, alive] {
            if (auto flag = alive.lock(); flag && *flag)
                PreviewEnded();
        },
        why);
    if (started) {
        previewing_ = true;
        previewPath_ = path.toStdString();
        playStop_->setText(QStringLiteral("Stop"));
        problem_->clear();
        problem_->hide();
        missedTimer_->start();
    } else {
        // A failed start leaves the button on Play and shows the reason, if there is one; an empty
        // reason hides the line.
        ShowPlay();
        problem_->setText(QString::fromStdString(why));
        problem_->setVisible(!why.empty());
    }
}

// Stops the old preview before anything is read, so a sound never plays on beside the details of
// another file.
void PFSoundfilePanel::SelectionChanged(const QString& path)
{
    StopPreview();
    problem_->clear();
    problem_->hide();
    if (path.isEmpty())
        return;
    WaveFileStats stats;
    pf::WaveRefusalDetail refused;
    pf::ReadWaveFileStatsWhy(QFile::encodeName(path).constData(), stats, &refused);
    // A refused file still shows whatever format its header gave, but it gets no duration and
    // cannot be played.
    formatText_->setText(stats.ok ? pf::SoundfileFormatText(stats) : pf::SoundfileFormatText(refused));
    if (!stats.ok) {
        durationText_->clear();
        playStop_->setEnabled(false);
        return;
    }
    durationText_->setText(pf::SoundfileDurationText(stats));
    // Auto play passes on the statistics just read, while a click on Play passes none.
    if (autoPlay_->isChecked())
        StartPreview(path, &stats);
    playStop_->setEnabled(pf::CurrentSoundfilePreviewer() != nullptr);
}

// Goes through the paths in order and ends at the first that fails: if the second of three files
// is refused, one box appears and the third is not read. A false answer keeps the dialog open.
bool PFSoundfilePanel::FileOk(const QStringList& paths, const SoundfileFormatCheck& check)
{
    StopPreview();
    for (const QString& path : paths) {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;  // a new name, or a folder the dialog opens
        WaveFileStats stats;
        pf::WaveRefusalDetail detail;
        const pf::WaveRefusal refusal = pf::ReadWaveFileStatsWhy(QFile::encodeName(path).constData(), stats, &detail);
        if (refusal != pf::WaveRefusal::None) {
            const QString text = pf::SoundfileRefusalText(refusal, detail);
            pf::ShowMessageBox(window(), QString::fromLatin1(kUnsupportedTitle), text, pf::MessageIcon::Exclamation);
            return false;
        }
        // The caller's check sees only files whose header was accepted. When it refuses one, no
        // box is shown from here.
        if (check && !check(stats))
            return false;
    }
    return true;
}

void PFSoundfilePanel::PlayStopClicked()
{
    // The button's caption is also its state: "Play" starts and anything else stops. A caption
    // changed in ShowPlay or StartPreview has to keep this first letter in step.
    if (playStop_->text().startsWith('P')) {
        const QString path = selectedPath_ ? selectedPath_() : QString();
        if (!path.isEmpty())
            StartPreview(path, nullptr);
    } else {
        StopPreview();
        // StopPreview has stopped the timer, so what was missed since its last tick is shown here.
        ShowMissed();
    }
}

// The preview ended by itself, so the previewer is not told to stop; the rest of the panel's state
// is put back as StopPreview does, with a last look at the missed time.
void PFSoundfilePanel::PreviewEnded()
{
    missedTimer_->stop();
    previewing_ = false;
    ShowPlay();
    ShowMissed();
}

// ---------------------------------------------------------------------------------------------
// The file dialog

namespace {

bool Has(const TOpenOptions& options, TOpenOption option) { return options.count(option) != 0; }

bool HasWildcards(const QString& name) { return name.contains('*') || name.contains('?'); }

} // namespace

PFSoundfileFileDialog::PFSoundfileFileDialog(QWidget* parent, bool saveDialog, const QString& title,
                                             const TOpenOptions& options, const QString& fileName,
                                             SoundfileFormatCheck check)
    : QFileDialog(parent), panel_(nullptr), pathMustExist_(false)
{
    // The panel is put into the grid layout of Qt's own dialog, which a native dialog would not
    // show.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setNameFilter(QStringLiteral("Wave file (*.wav)"));
    setDefaultSuffix(QStringLiteral("wav"));
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
        // On the first Configure, setting the folder or the name may already signal a selection,
        // before a panel exists.
        if (panel_ != nullptr)
            panel_->SelectionChanged(path);
    });
    Configure(saveDialog, title, options, fileName, std::move(check));
}

// Serves new and kept dialogs alike. Options are therefore set to true or false each time, not
// merely switched on, so that a kept dialog does not carry them over from its last run.
void PFSoundfileFileDialog::Configure(bool saveDialog, const QString& title, const TOpenOptions& options,
                                      const QString& fileName, SoundfileFormatCheck check)
{
    check_ = std::move(check);
    pathMustExist_ = Has(options, ofPathMustExist);
    placed_ = false;
    if (saveDialog) {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setOption(QFileDialog::DontConfirmOverwrite, !Has(options, ofOverwritePrompt));
    } else {
        setAcceptMode(QFileDialog::AcceptOpen);
        // Choosing several files takes precedence over ofFileMustExist, and that mode accepts only
        // existing files anyway. With neither option, a name that does not exist can be entered.
        if (Has(options, ofAllowMultiSelect))
            setFileMode(QFileDialog::ExistingFiles);
        else
            setFileMode(Has(options, ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    // Set each time: a title set once would otherwise stay.
    setWindowTitle(!title.isEmpty() ? title : saveDialog ? QStringLiteral("Save As") : QStringLiteral("Open"));
    setOption(QFileDialog::DontResolveSymlinks, Has(options, ofNoDereferenceLinks));

    // Clears the name left in a kept dialog before the new one is set.
    selectFile(QString());
    if (!fileName.isEmpty()) {
        const QFileInfo info(fileName);
        if (info.isDir()) {
            setDirectory(fileName);
        } else {
            // "/home/me/take.wav" splits into "/home/me" and "take.wav". Without a slash the index
            // is -1, so the whole text is the name and the folder stays as it was. In "/take.wav"
            // the part before the slash is empty, so the root is set explicitly.
            const int slash = fileName.lastIndexOf('/');
            const QString dir = slash >= 0 ? fileName.left(slash) : QString();
            const QString name = fileName.mid(slash + 1);
            if (!dir.isEmpty() || slash == 0)
                setDirectory(slash == 0 ? QStringLiteral("/") : dir);
            // A pattern such as "*.wav" is no file to select, so only its folder is used.
            if (!name.isEmpty() && !HasWildcards(name))
                selectFile(name);
        }
    }

    // A fresh panel for each run: texts, the problem line and the Auto play box start over.
    delete panel_;
    panel_ = new PFSoundfilePanel([this] { return SelectedPath(); }, this);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // The row is remembered the first time. A grid does not give rows back when a widget is
        // deleted, so asking again would move the panel one row down at each run.
        if (panelRow_ < 0)
            panelRow_ = grid->rowCount();
        grid->addWidget(panel_, panelRow_, 0, 1, -1);
    }
}

PFSoundfileFileDialog::~PFSoundfileFileDialog() { panel_->StopPreview(); }

// Gives an empty string when nothing is selected, which the panel takes as nothing to play.
QString PFSoundfileFileDialog::SelectedPath() const { return selectedFiles().value(0); }

void PFSoundfileFileDialog::accept()
{
    const QStringList paths = selectedFiles();
    // The file checks come before the base class, so a refused file leaves the dialog open before
    // any question about overwriting is asked.
    if (!panel_->FileOk(paths, check_))
        return;
    if (pathMustExist_) {
        for (const QString& path : paths) {
            const QFileInfo info(path);
            // A new file passes as long as its folder exists: "/home/me/new.wav" needs only
            // "/home/me".
            if (!info.exists() && !info.absoluteDir().exists()) {
                pf::ShowMessageBox(this, windowTitle(),
                                   QStringLiteral("%1\nThe folder does not exist. Check the path and try again.")
                                       .arg(QDir::toNativeSeparators(path)),
                                   pf::MessageIcon::Exclamation);
                return;
            }
        }
    }
    QFileDialog::accept();
}

// Accepting and rejecting both end here, so this one place silences the preview for either.
void PFSoundfileFileDialog::done(int result)
{
    panel_->StopPreview();
    QFileDialog::done(result);
}

void PFSoundfileFileDialog::showEvent(QShowEvent* event)
{
    // The base class goes first, so that the size read below is that of the dialog as shown.
    QFileDialog::showEvent(event);
    if (placed_)
        return;
    placed_ = true;
    const QSize screen = pf::ScreenSize();
    const QSize size = frameGeometry().size();
    // Centred across, with a third of the free height above: a dialog 480 high on a screen of 1080
    // starts at 200. The lower bound of 0 keeps the top left corner in view when the dialog is
    // larger than the screen.
    move(std::max(0, (screen.width() - size.width()) / 2), std::max(0, (screen.height() - size.height()) / 3));
}

// ---------------------------------------------------------------------------------------------
// The dialog object

namespace {
PFSoundfileDialog::ExecuteHook& Hook()
{
    static PFSoundfileDialog::ExecuteHook hook;
    return hook;
}
// The dialogs that finished, for the next runs; never destroyed (see PFSoundfileFileDialog).
std::vector<PFSoundfileFileDialog*>& KeptDialogs()
{
    static auto* kept = new std::vector<PFSoundfileFileDialog*>;
    return *kept;
}
} // namespace

void PFSoundfileDialog::SetExecuteHook(ExecuteHook hook) { Hook() = std::move(hook); }

PFSoundfileDialog::PFSoundfileDialog(bool saveDialog) : saveDialog_(saveDialog) {}

// Execute may still be waiting further up the call stack. The flag is lowered before Close ends
// its loop, so that on its return it leaves the destroyed object's members alone.
PFSoundfileDialog::~PFSoundfileDialog()
{
    *alive_ = false;
    Close();
}

void PFSoundfileDialog::Close()
{
    if (running_)
        running_->reject();
}

bool PFSoundfileDialog::Execute(QWidget* parent)
{
    // Cleared before the hook too, so a cancelled run does not show the files of an earlier one.
    Files.reset();
    if (Hook()) {
        const bool chosen = Hook()(*this, parent);
        FlushMouseUpAfterDialog();
        return chosen;
    }
    // A local share of the flag, which can still be read after this object is gone.
    const std::shared_ptr<bool> alive = alive_;
    // A kept dialog, or a new one when none is free (see PFSoundfileFileDialog).
    std::vector<PFSoundfileFileDialog*>& kept = KeptDialogs();
    QPointer<PFSoundfileFileDialog> dialog;
    if (!kept.empty()) {
        // The dialog leaves the list while it runs, so a second Execute started meanwhile takes
        // another one.
        dialog = kept.back();
        kept.pop_back();
        dialog->Configure(saveDialog_, Title, Options, FileName, OnCheckFormat);
    } else {
        // Made without a parent, because a parent would delete the dialog along with itself and it
        // is meant to be used again.
        dialog = new PFSoundfileFileDialog(nullptr, saveDialog_, Title, Options, FileName, OnCheckFormat);
    }
    QMetaObject::Connection ownerGone;
    if (parent != nullptr) {
        // When the owner goes, the dialog is rejected, which ends exec() below.
        ownerGone = QObject::connect(parent, &QObject::destroyed, dialog, &QDialog::reject);
        if (QWindow* owner = parent->window()->windowHandle()) {
            // Asking for the id creates the native window; before that, windowHandle() could be
            // null.
            dialog->winId();
            dialog->windowHandle()->setTransientParent(owner);
        }
    }
    running_ = dialog;
    const bool chosen = dialog->exec() == QDialog::Accepted;
    // The owner, and this object, may have gone meanwhile: then nothing of this object is touched
    // any more. The dialog stays, for the next run.
    QObject::disconnect(ownerGone);
    QStringList paths;
    if (dialog) {
        paths = dialog->selectedFiles();
        // A kept dialog must not stay tied to the window of this run, which may be gone by the
        // next.
        if (dialog->windowHandle() != nullptr)
            dialog->windowHandle()->setTransientParent(nullptr);
        dialog->hide();
        kept.push_back(dialog);
    }
    if (pf::SoundfilePreviewer* previewer = pf::CurrentSoundfilePreviewer())
        previewer->Stop();
    FlushMouseUpAfterDialog();
    if (!*alive)
        return false;
    running_ = nullptr;
    if (!chosen || paths.isEmpty())
        return false;
    // Written only after a choice, so a cancelled run keeps the caller's name. Files is filled
    // only for two or more paths; a single choice is in FileName alone.
    FileName = paths.front();
    if (Options.count(ofAllowMultiSelect) && paths.size() > 1)
        Files = paths;
    return true;
}
