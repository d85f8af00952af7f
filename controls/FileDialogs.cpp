/*
 * Remembers the folder last used for each kind of file, runs the file dialog from there, and can
 * turn a path shown as text back into the bytes the file system uses. In ChooseFile,
 * DialogStartDirectory picks a folder, the current chooser asks the user, and RememberDirectory
 * stores where the choice was made. The folders, the chooser in force and the pending
 * mouse-release filter live in function-level statics shared by the whole program. Shortening a
 * path for display stands apart and works purely from measured widths.
 */
#include "controls/FileDialogs.h"

#include <dirent.h>
#include <memory>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "controls/Canvas.h"

namespace {

// nullopt means that nothing is remembered for that kind, and the getters then fall back to
// another folder.
struct RememberedDirectories {
    std::optional<QString> document;
    std::optional<QString> soundfile;
    std::optional<QString> waveOutput;
    std::optional<QString> program;
};

RememberedDirectories& Remembered()
{
    static RememberedDirectories dirs;
    return dirs;
}

const QString& ProgramDirectory()
{
    InitProgramDirectory();
    // InitProgramDirectory leaves program set on every path, so the dereference is valid.
    return *Remembered().program;
}

constexpr int kFlushWindowMs = 500;

// Drops the first left-button release that comes before any left press, then goes; it also goes
// when its time is up.
class ReleaseSwallower : public QObject {
public:
    // The timer removes the filter when no event arrives at all; the clock lets eventFilter notice
    // that the time is up even if the timer fires late.
    ReleaseSwallower()
    {
        since_.start();
        QTimer::singleShot(kFlushWindowMs, this, [this] { Finish(); });
    }

    void Finish()
    {
        // Finish can be reached from the timer, from an event and from a newer
        // FlushMouseUpAfterDialog; only the first call acts.
        if (done_)
            return;
        done_ = true;
        if (qApp)
            qApp->removeEventFilter(this);
        // Deferred, because Finish also runs from inside eventFilter, where deleting the object at
        // once would pull it from under its own call.
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (done_)
            return QObject::eventFilter(watched, event);
        if (since_.elapsed() > kFlushWindowMs) {
            Finish();
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                Finish(); // a new click: its release is its own
            return false;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
                return false;
            Finish();
            // Returning true keeps the release from its receiver. Finish has already run, so no
            // second release is dropped.
            return true;
        default:
            return false;
        }
    }

private:
    QElapsedTimer since_;
    bool done_ = false;
};

// The QPointer turns null when the swallower deletes itself, so a later dialog does not call
// Finish on a dead object.
QPointer<ReleaseSwallower>& CurrentSwallower()
{
    static QPointer<ReleaseSwallower> current;
    return current;
}

pf::FileChooser*& ChosenChooser()
{
    static pf::FileChooser* chooser = nullptr;
    return chooser;
}

} // namespace

std::optional<QString> ExtractDirectory(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // The result has no trailing separator: "songs/a.wav" gives "songs".
    const qsizetype sep = path.lastIndexOf(QLatin1Char('/'));
    return sep < 0 ? QString(QLatin1String("")) : path.left(sep);
}

void SetLastDocumentDirectory(const QString& path)
{
    // An empty path resets the entry to nullopt, which forgets the folder.
    Remembered().document = ExtractDirectory(path);
}

void SetLastSoundfileDirectory(const QString& path)
{
    Remembered().soundfile = ExtractDirectory(path);
}

void SetLastWaveOutputDirectory(const QString& path)
{
    Remembered().waveOutput = ExtractDirectory(path);
}

QString GetLastDocumentDirectory()
{
    const auto& r = Remembered();
    return r.document ? *r.document : ProgramDirectory();
}

QString GetLastSoundfileDirectory()
{
    const auto& r = Remembered();
    // Sound files and wave output fall back to the document folder, and that one to the program's.
    // Whether the folder still exists is not checked here, unlike in DialogStartDirectory.
    return r.soundfile ? *r.soundfile : GetLastDocumentDirectory();
}

QString GetLastWaveOutputDirectory()
{
    const auto& r = Remembered();
    return r.waveOutput ? *r.waveOutput : GetLastDocumentDirectory();
}

void InitProgramDirectory()
{
    auto& r = Remembered();
    if (r.program)
        return;
    // applicationFilePath needs the application object, and the first call settles the value for
    // good, so that call belongs after the application is created.
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    r.program = ExtractDirectory(exe).value_or(QString(QLatin1String("")));
}

// At one unit per character and a width of 20, "/home/usr/songs/old/take.wav" (28) starts as
// "/.../take.wav" (13). Adding "home/" and "old/" together would make 22, so only the tail grows,
// to "/.../old/take.wav" (17). The next steps need 28, 23 and 22, so that is the result. The width
// must be in the unit textWidth returns.
QString ShortenPathToWidth(const QString& path, const std::function<int(const QString&)>& textWidth, int width)
{
    if (path.isEmpty() || textWidth(path) <= width)
        return path;
    const QString dots = QStringLiteral("...");
    const QString dotsSep = QStringLiteral(".../");
    const int ellipsis = textWidth(QStringLiteral("... "));
    const qsizetype lastSep = path.lastIndexOf(QLatin1Char('/'));
    const QString name = lastSep < 0 ? path : path.mid(lastSep + 1);

    if (textWidth(name) > width) {
        // "..." and the longest end of the name that fits with the width of "... ", cut by at
        // least one character, keeping at least one.
        qsizetype start = name.size() > 1 ? 1 : 0;
        // At one unit per character, "recording.wav" in a width of 10 leaves 6 beside the 4 of the
        // ellipsis and becomes "...ng.wav". The last character stays even if it does not fit.
        while (start < name.size() - 1 && textWidth(name.mid(start)) + ellipsis > width)
            ++start;
        return dots + name.mid(start);
    }
    if (textWidth(dotsSep + name) > width)
        return name;

    // There is a separator here: without one the name is the whole path, which was too wide and
    // has already returned.
    const qsizetype firstSep = path.indexOf(QLatin1Char('/'));
    qsizetype headEnd = firstSep + 1;  // head = path.left(headEnd)
    qsizetype tailStart = lastSep + 1; // tail = path.mid(tailStart)
    auto joined = [&](qsizetype h, qsizetype t) { return path.left(h) + dotsSep + path.mid(t); };
    if (textWidth(joined(headEnd, tailStart)) > width)
        return dotsSep + name;

    // Head and tail grow a directory at a time, both together when they can, else the tail, else
    // the head, while the result fits.
    for (;;) {
        const qsizetype nextSep = path.indexOf(QLatin1Char('/'), headEnd);
        // The separator just before the tail is at tailStart - 1; a head reaching it would leave
        // nothing for the dots to replace.
        if (nextSep < 0 || nextSep >= tailStart - 1)
            break;
        const qsizetype nextHeadEnd = nextSep + 1;
        if (tailStart < 2)
            break;
        // Starting at tailStart - 2 skips the separator that ends the directory about to be added.
        const qsizetype prevSep = path.lastIndexOf(QLatin1Char('/'), tailStart - 2);
        const qsizetype nextTailStart = prevSep + 1;
        if (prevSep < 0 || nextTailStart <= nextHeadEnd)
            break;
        if (textWidth(joined(nextHeadEnd, nextTailStart)) <= width) {
            headEnd = nextHeadEnd;
            tailStart = nextTailStart;
        } else if (textWidth(joined(headEnd, nextTailStart)) <= width) {
            tailStart = nextTailStart;
        } else if (textWidth(joined(nextHeadEnd, tailStart)) <= width) {
            headEnd = nextHeadEnd;
        } else {
            break;
        }
    }
    return joined(headEnd, tailStart);
}

QString ShortenPathToWidth(const QString& path, const pf::Canvas& canvas, int width)
{
    return ShortenPathToWidth(path, [&canvas](const QString& s) { return canvas.TextWidth(s); }, width);
}

void FlushMouseUpAfterDialog()
{
    if (!qApp)
        return;
    // A swallower still waiting from an earlier dialog is ended first, so two dialogs in a row
    // cannot drop two releases.
    if (auto& current = CurrentSwallower(); current)
        current->Finish();
    // It has no parent and deletes itself through Finish.
    auto* swallower = new ReleaseSwallower;
    CurrentSwallower() = swallower;
    qApp->installEventFilter(swallower);
}

namespace pf {

QString LastDirectory(FileKind kind)
{
    switch (kind) {
    case FileKind::Soundfile:
        return GetLastSoundfileDirectory();
    case FileKind::WaveOutput:
        return GetLastWaveOutputDirectory();
    default:
        return GetLastDocumentDirectory();
    }
}

void RememberDirectory(FileKind kind, const QString& path)
{
    switch (kind) {
    case FileKind::Soundfile:
        SetLastSoundfileDirectory(path);
        break;
    case FileKind::WaveOutput:
        SetLastWaveOutputDirectory(path);
        break;
    default:
        SetLastDocumentDirectory(path);
        break;
    }
}

// A remembered folder that is gone is passed over but not forgotten, so it is used again once it
// is back.
QString DialogStartDirectory(FileKind kind)
{
    auto& r = Remembered();
    auto exists = [](const std::optional<QString>& dir) {
        return dir && !dir->isEmpty() && QFileInfo(*dir).isDir();
    };
    const std::optional<QString>& own = kind == FileKind::Soundfile    ? r.soundfile
                                        : kind == FileKind::WaveOutput ? r.waveOutput
                                                                       : r.document;
    if (exists(own))
        return *own;
    if (kind != FileKind::Document && exists(r.document))
        return *r.document;
    return ProgramDirectory();
}

void ForgetRememberedDirectories()
{
    // The program's folder is kept, as it comes from the executable and not from a choice.
    auto& r = Remembered();
    r.document.reset();
    r.soundfile.reset();
    r.waveOutput.reset();
}

FileChooser::~FileChooser() = default;

namespace {

// Qt's file dialog lists a folder through a model whose file-information thread looks at every
// entry; on a share that stopped answering that thread hangs in the call, and destroying the dialog
// waits for it to end (minutes, or for ever). So the dialog is made once and kept for the rest of
// the program: it hides when it finishes, and the next request sets it up again. It has no parent
// (a parent's end would destroy it); it stands over the asking window as its transient child.
QFileDialog& KeptDialog()
{
    static QFileDialog* kept = new QFileDialog(nullptr);
    return *kept;
}

} // namespace

std::optional<QString> QtFileChooser::Choose(QWidget* parent, const FileRequest& request)
{
    QString chosen;
    QFileDialog* dialog = &KeptDialog();
    // Owns the one-off dialog, which is destroyed on return, unlike the kept one.
    std::unique_ptr<QFileDialog> once;
    if (dialog->isVisible()) {
        // Asked again while it runs (never from a window: it is modal): a dialog for the once.
        once = std::make_unique<QFileDialog>(parent);
        dialog = once.get();
    } else if (parent != nullptr && parent->window()->windowHandle() != nullptr) {
        // windowHandle() is null until winId() has created the native window, so this call must
        // come first.
        dialog->winId();  // the native window, to stand over the asking one
        dialog->windowHandle()->setTransientParent(parent->window()->windowHandle());
    }
    const bool save = request.mode == FileRequest::Save;
    // The kept dialog still holds the previous request's settings, so each one is written again;
    // the suffix is cleared for opening, and so is the selected file.
    dialog->setWindowTitle(request.caption);
    dialog->setNameFilter(request.filter);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(save ? request.defaultSuffix : QString());
    dialog->setDirectory(request.directory);
    dialog->selectFile(QString());
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    // The kept dialog outlives the asking window, so it must not stay tied to it.
    if (dialog->windowHandle() != nullptr)
        dialog->windowHandle()->setTransientParent(nullptr);
    FlushMouseUpAfterDialog();
    // Covers both a cancelled dialog and one accepted without a file.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

FileChooser& CurrentFileChooser()
{
    static QtFileChooser qtChooser;
    FileChooser* chosen = ChosenChooser();
    return chosen ? *chosen : qtChooser;
}

// The chooser is not owned: the caller keeps it alive while it is set. Null brings back the Qt
// dialog.
void SetFileChooser(FileChooser* chooser)
{
    ChosenChooser() = chooser;
}

std::optional<QString> ChooseFile(QWidget* parent, FileKind kind, FileRequest request)
{
    // Replaces whatever directory the caller filled in; request is a copy, so the caller's own
    // stays as it was.
    request.directory = DialogStartDirectory(kind);
    std::optional<QString> chosen = CurrentFileChooser().Choose(parent, request);
    // Cancelling leaves the remembered folder as it was.
    if (chosen)
        RememberDirectory(kind, *chosen);
    return chosen;
}

// Decoding can lose information when the bytes are not valid in the file name encoding, so
// encoding the text again may not give the same name; ChosenPathBytes deals with that.
QString PathText(const std::string& path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link whose target is missing still counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of the folder whose name shows as `name`, when there is exactly one.
std::optional<std::string> EntryShownAs(const std::string& folder, const QString& name)
{
    // The folder is empty for the first part of a relative path, which is looked up in the current
    // directory.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string bytes = entry->d_name;
        if (PathText(bytes) == name) {
            found = bytes;
            ++matches;
        }
    }
    ::closedir(dir);
    // Different byte names can decode to the same text; with two or more matches there is no
    // telling which was meant.
    return matches == 1 ? found : std::nullopt;
}

} // namespace

// Settles the path part by part from the left, looking each one up in the folder whose bytes are
// already known. "/music/take.wav" splits into an empty part, "music" and "take.wav", so the last
// is looked for in "/music/".
std::string ChosenPathBytes(const QString& path)
{
    std::string result;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (i > 0)
            result += '/';
        const std::string written = QFile::encodeName(part).toStdString();
        const std::string folder = result;
        // Empty parts come from a leading or doubled separator. A folder is listed only when the
        // plainly encoded name does not exist in it.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || Exists(folder + written)) {
            result += written;
        } else if (const std::optional<std::string> entry = EntryShownAs(folder, part)) {
            result += *entry;
        } else {
            // No single entry matches, as for a new file about to be saved, so the plain encoding
            // is used.
            result += written;
        }
    }
    return result;
}

} // namespace pf
