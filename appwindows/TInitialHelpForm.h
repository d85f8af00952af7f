#pragma once
// The offer of the introduction, after the splash window of a start ("Welcome to Pebblefuzz"):
// "&Yes" opens help topic 2000 and closes the dialog as accepted, "&No" (also Escape and the close
// box) closes it as rejected. "Don't display this message in the future" is read by the caller
// afterwards, whichever button closed the dialog.
//
// User-interface thread only.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TInitialHelpForm : public QDialog {
    Q_OBJECT

public:
    // The help topic of the introduction.
    static constexpr int kIntroductionTopic = 2000;

    explicit TInitialHelpForm(QWidget* parent = nullptr);
    ~TInitialHelpForm() override;

    void Button1Click();
    void Button2Click();

    QLabel* Picture() const { return picture_; }
    QPlainTextEdit* Memo1() const { return memo_; }
    QCheckBox* NoFutureCheckBox() const { return noFuture_; }
    QPushButton* Button1() const { return yes_; }
    QPushButton* Button2() const { return no_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* picture_;
    QPlainTextEdit* memo_;
    QCheckBox* noFuture_;
    QPushButton* yes_;
    QPushButton* no_;
};
