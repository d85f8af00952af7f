#pragma once
// The report of a document that uses contraption types no maker provides: a warning, a short
// explanation (the rest of the document was loaded into a new untitled document; the missing types
// are likely plug-ins to install), and a list of the types with the number of times the document
// uses each, sorted by name. One OK button closes it.
//
// The shell makes it once and keeps it hidden between reports. User-interface thread only.

#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class TUnknownContraptionsForm : public QDialog {
    Q_OBJECT

public:
    explicit TUnknownContraptionsForm(QWidget* parent = nullptr);
    ~TUnknownContraptionsForm() override;

    // Each name once with the number of its entries (names compared exactly, case counting), in
    // the order of the user's language.
    static std::vector<std::pair<QString, int>> GroupUnknown(const std::vector<std::string>& names);

    // Fills the list with the names (one entry per use) and runs the dialog; its modal result.
    int ShowUnknownContraptions(const std::vector<std::string>& names);
    // The list filled, without showing the dialog.
    void Fill(const std::vector<std::string>& names);

    QPlainTextEdit* Memo1() const { return memo_; }
    QTreeWidget* ListView1() const { return list_; }
    QPushButton* Button1() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* memo_;
    QTreeWidget* list_;
    QPushButton* ok_;
};
