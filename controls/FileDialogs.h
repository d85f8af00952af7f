#pragma once
// What every window that runs a file dialog or shows a file path shares:
//  - the directory last used, per kind of file (documents, soundfiles, wave output), so that each
//    dialog opens where the user last was; soundfile and wave-output dialogs fall back to the
//    document directory, and every kind to the program's own directory;
//  - a path shortened with "..." to fit a label's width, keeping the file name;
//  - the file dialog itself behind a small chooser interface (QFileDialog in the program, a fake
//    that answers in tests), after which the stray button release of a double-click that closed
//    the dialog is swallowed, so it cannot act on the window below.
//
// Paths use '/' between directories. Directories are remembered without a trailing '/'.
// User-interface thread only; the remembered directories are not locked.

#include <functional>
#include <optional>
#include <string>

#include <QString>

class QWidget;

namespace pf {
class Canvas;
}

// The path cut before its last '/' (a path without one gives the empty text); nothing for an
// empty path.
std::optional<QString> ExtractDirectory(const QString& path);

// Remember the directory of a chosen file (nothing remembered for an empty path).
void SetLastDocumentDirectory(const QString& path);
void SetLastSoundfileDirectory(const QString& path);
void SetLastWaveOutputDirectory(const QString& path);

// The remembered directory, else its fallbacks. A remembered empty text counts as remembered.
QString GetLastDocumentDirectory();   // else the program directory
QString GetLastSoundfileDirectory();  // else the document directory, else the program directory
QString GetLastWaveOutputDirectory(); // else the document directory, else the program directory

// The directory of the program file, taken once, on first need.
void InitProgramDirectory();

// The path as it stands when it fits the width, else shortened: "head/.../tail" with as much of
// the front and of the back as fits, the file name alone, or "..." and the end of the file name.
QString ShortenPathToWidth(const QString& path, const std::function<int(const QString&)>& textWidth, int width);
// Widths measured in the canvas's font.
QString ShortenPathToWidth(const QString& path, const pf::Canvas& canvas, int width);

// After a file dialog closed: the next left-button release that arrives within half a second
// without a press before it is dropped, whichever window it is meant for.
void FlushMouseUpAfterDialog();

namespace pf {

enum class FileKind { Document, Soundfile, WaveOutput };

QString LastDirectory(FileKind kind);
void RememberDirectory(FileKind kind, const QString& path);
// Where a dialog for this kind of file opens: the remembered directory of the kind when it still
// exists, else the first of its fallbacks that exists, else the program directory.
QString DialogStartDirectory(FileKind kind);
// Every remembered directory forgotten (the program directory stays).
void ForgetRememberedDirectories();

struct FileRequest {
    enum Mode { Open, Save };
    Mode mode = Open;
    QString caption;
    QString directory;
    // Qt's filter text: "Documents (*.pfz);;All files (*)".
    QString filter;
    // Added to a saved name typed without one ("pfz").
    QString defaultSuffix;
};

// Runs one file dialog: the chosen path, or nothing when the user cancelled.
class FileChooser {
public:
    virtual ~FileChooser();
    virtual std::optional<QString> Choose(QWidget* parent, const FileRequest& request) = 0;
};

// The system's file dialog; the stray release is flushed after it, whatever the outcome.
class QtFileChooser : public FileChooser {
public:
    std::optional<QString> Choose(QWidget* parent, const FileRequest& request) override;
};

// The chooser the windows use: the Qt one unless another was set (null sets the Qt one back).
FileChooser& CurrentFileChooser();
void SetFileChooser(FileChooser* chooser);

// Runs the current chooser for this kind of file, starting in DialogStartDirectory(kind) (the
// request's directory is replaced), and remembers the directory of the chosen file.
std::optional<QString> ChooseFile(QWidget* parent, FileKind kind, FileRequest request);

// A path kept as the file system's bytes, as text to show (bytes that are not valid text show as
// replacement characters).
QString PathText(const std::string& path);
// The bytes of a path a file dialog chose. The dialog shows names as text, and a name that is not
// valid text comes back changed: each part of the path that does not exist as written is taken
// for the one entry of its folder that shows as it does. A part that matches none (a new name to
// save under) or more than one stays as written.
std::string ChosenPathBytes(const QString& path);

} // namespace pf
