#pragma once
// "Select A Directory...": the modal dialog in which the settings dialog's "Add..." picks a
// soundfile directory. A tree of the file system's directories (from "/") with the current
// directory written above it, "OK" and "Cancel". The directory is the one current in the tree when
// OK is pressed.
//
// User-interface thread only.

#include <optional>

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

class TDirectorySelectionForm : public QDialog {
    Q_OBJECT

public:
    explicit TDirectorySelectionForm(QWidget* parent = nullptr);

    // The current directory (a full path), or none while no directory is current.
    std::optional<QString> Directory() const;
    // Makes the directory current and shows it; false when it is not a directory.
    bool SetDirectory(const QString& path);

    // Runs the dialog modally (through the current dialog runner), starting at start (the home
    // folder when it is no directory); the chosen directory, or none on Cancel.
    static std::optional<QString> Choose(QWidget* parent, const QString& start);

    QTreeView* DirectoryListBox1() const { return tree_; }
    QLabel* Label1() const { return label_; }
    QPushButton* OkButton() const { return ok_; }

private:
    void CurrentChanged();

    QFileSystemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
