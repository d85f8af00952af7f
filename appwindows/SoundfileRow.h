#pragma once
// The file row of the editor windows that name a soundfile (their "FilePanel"): an icon that says
// whether the file can be used, the file's path shortened to the row's width (the whole path as
// its tool tip), and an open button, with a close button beside it where the window has one (the
// SoundIn and SoundOut windows: "Open File" and "Close File"; the loop player and bubble blower
// windows: "Select File" alone). The owner window connects the buttons.
//
// The SoundIn and SoundOut windows set the icon themselves. A window whose processor keeps its
// soundfile in a SoundfileSlot lets the row follow the file instead (Follow): the row shows the
// stored name and marks it with the exclamation icon both when the name finds no file and when the
// file was found but could not be loaded (not PCM, unreadable), and it looks again four times a
// second while it is shown, since the loader thread finishes on its own time.
//
// User-interface thread only.

#include <QFrame>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>
#include <string_view>

#include "engine/SoundfileLoader.h"

class QLabel;

namespace pf {

class GlyphButton;
class IconLabel;

// Whether a stored soundfile name is to be marked as unusable: it finds no file, or the file's load
// failed (not PCM, unreadable). An empty name is not marked.
bool SoundfileMarked(std::string_view storedName, SoundfileStatus status);

// The icon for a stored soundfile name: "ZBLANK" for no name, "SMALLEXCLAMATION" when the name
// finds no file or the file's load failed, else "SMALLWAVEFILE".
QString SoundfileIconFor(std::string_view storedName, SoundfileStatus status);

class SoundfileRow : public QFrame {
    Q_OBJECT

public:
    enum class Buttons { OpenAndClose, OpenOnly };

    explicit SoundfileRow(QWidget* parent = nullptr, Buttons buttons = Buttons::OpenAndClose,
                          const QString& openHint = QStringLiteral("Open File"));

    // Shows the stored name the first function gives and the icon its load status calls for, now
    // and whenever they differ from what is shown (looked at every 250 ms while the row is shown).
    void Follow(std::function<std::string()> storedName, std::function<SoundfileStatus()> status);
    // Shows what the followed functions give now.
    void Refresh();

    // Shows the path, shortened with "..." where the label is too narrow.
    void SetPath(const QString& path);
    const QString& Path() const { return path_; }

    IconLabel* FileIcon() const { return icon_; }
    QLabel* FileName() const { return name_; }
    GlyphButton* OpenButton() const { return open_; }
    GlyphButton* CloseButton() const { return close_; }  // null for Buttons::OpenOnly

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowPath();

    QString path_;
    IconLabel* icon_;
    QLabel* name_;
    GlyphButton* open_;
    GlyphButton* close_ = nullptr;
    std::function<std::string()> storedName_;
    std::function<SoundfileStatus()> status_;
    QTimer watch_;
};

} // namespace pf
