#pragma once
// The file row of the SoundIn and SoundOut editor windows (their "FilePanel"): an icon that says
// whether the file can be used, the file's path shortened to the row's width (the whole path as
// its tool tip), and the "Open File" and "Close File" buttons. The owner window connects the
// buttons and sets the icon.
//
// User-interface thread only.

#include <QFrame>
#include <QString>

class QLabel;

namespace pf {

class GlyphButton;
class IconLabel;

class SoundfileRow : public QFrame {
    Q_OBJECT

public:
    explicit SoundfileRow(QWidget* parent = nullptr);

    // Shows the path, shortened with "..." where the label is too narrow.
    void SetPath(const QString& path);
    const QString& Path() const { return path_; }

    IconLabel* FileIcon() const { return icon_; }
    QLabel* FileName() const { return name_; }
    GlyphButton* OpenButton() const { return open_; }
    GlyphButton* CloseButton() const { return close_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowPath();

    QString path_;
    IconLabel* icon_;
    QLabel* name_;
    GlyphButton* open_;
    GlyphButton* close_;
};

} // namespace pf
