#pragma once
// The progress dialog of long operations (the export of the patch to a WAVE file): an animation,
// two lines of text the caller fills (what is being done, and on which file), a bar of blocks and
// a Cancel button. The caller sets the caption and the labels, calls StartProgress, adds its
// increments to Progress through SetProgress, polls Cancelled between its steps (letting the
// event loop run; the export does so every few milliseconds while its own thread renders and
// writes), and calls EndProgress at the end. Cancel, Escape, the close box and a quit asked from
// outside (QuitRequest.h) only set Cancelled: the dialog stays until the caller ends it.
//
// The dialog is application-modal while shown, so the patch cannot be edited while it is being
// rendered, yet StartProgress returns at once.
//
// TProgressFormPort adapts the dialog to a progress interface of the caller's, such as the
// render core's progress port of the export:
//
//     TProgressFormPort<pf::ExportProgress> port(progressForm);
//     pf::ExportAsWave(document, pool, request, port);
//
// User-interface thread only.

#include <string>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>

class QFrame;
class QPushButton;
class TAnimate;

class TProgressForm : public QDialog {
    Q_OBJECT

public:
    explicit TProgressForm(QWidget* parent = nullptr);
    ~TProgressForm() override;

    // Progress 0, not cancelled; the dialog shown and painted, its animation running.
    void StartProgress();
    // 0 .. 1; the bar is painted at once while the dialog shows; 1 or more stops the animation.
    void SetProgress(float value);
    // The animation stopped, the dialog hidden.
    void EndProgress();

    float Progress() const { return progress_; }
    bool Cancelled() const { return cancelled_; }

    // Blocks of the bar drawn in a box of that width: block i (from 0) is drawn while
    // i < (width / 8) x progress, never more than fit.
    static int FilledBlocks(int boxWidth, float progress);

    // The Cancel button.
    void Button1Click();

    TAnimate* Animate1() const { return animate_; }
    QLabel* Label1() const { return label1_; }
    QLabel* Label2() const { return label2_; }
    QWidget* PaintBox1() const { return paintBox_; }
    QPushButton* Button1() const { return button_; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Bar;
    friend class Bar;

    float progress_ = 0.0f;
    bool cancelled_ = false;
    TAnimate* animate_;
    QLabel* label1_;
    QLabel* label2_;
    QFrame* barPanel_;
    QWidget* paintBox_;
    QPushButton* button_;
};

// The dialog behind a progress interface with Start (caption, two labels), SetLabels, SetProgress
// (a fraction), ProcessMessages, Cancelled and End.
template <class Port>
class TProgressFormPort final : public Port {
public:
    explicit TProgressFormPort(TProgressForm& form) : form_(form) {}

    void Start(const std::string& caption, const std::string& label1, const std::string& label2) override
    {
        form_.setWindowTitle(QString::fromStdString(caption));
        SetLabels(label1, label2);
        form_.StartProgress();
    }
    void SetLabels(const std::string& label1, const std::string& label2) override
    {
        form_.Label1()->setText(QString::fromStdString(label1));
        form_.Label2()->setText(QString::fromStdString(label2));
    }
    void SetProgress(double fraction) override { form_.SetProgress(static_cast<float>(fraction)); }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    bool Cancelled() override { return form_.Cancelled(); }
    void End() override { form_.EndProgress(); }

private:
    TProgressForm& form_;
};
