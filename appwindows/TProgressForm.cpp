/*
 * Shows the progress of work that runs in the caller, and records a wish to cancel without acting
 * on it. StartProgress resets the state and shows the dialog, SetProgress stores the fraction and
 * repaints the bar, and EndProgress hides it. The nested Bar widget keeps no value of its own: it
 * reads progress_ from the form whenever it paints.
 */
#include "appwindows/TProgressForm.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QFrame>
#include <QPainter>
#include <QPushButton>

#include "controls/Animate.h"

// The bar: blocks 6 pixels wide at a pitch of 8, in the highlight colour, over the background.
class TProgressForm::Bar : public QWidget {
public:
    Bar(TProgressForm& form, QWidget* parent) : QWidget(parent), form_(form) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor fill = palette().color(QPalette::Highlight);
        const int blocks = FilledBlocks(width(), form_.progress_);
        for (int i = 0; i < blocks; ++i)
            p.fillRect(QRect(QPoint(1 + 8 * i, 1), QPoint(6 + 8 * i, height() - 2)), fill);
    }

private:
    TProgressForm& form_;
};

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(374, 136);

    animate_ = new TAnimate(this);
    animate_->setGeometry(0, 0, 256, 32);
    animate_->SetRepetitions(-1);
    label1_ = new QLabel(this);
    label1_->setGeometry(16, 40, 342, 16);
    label2_ = new QLabel(this);
    label2_->setGeometry(16, 58, 342, 16);
    barPanel_ = new QFrame(this);
    barPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    barPanel_->setLineWidth(1);
    barPanel_->setGeometry(16, 84, 285, 13);
    paintBox_ = new Bar(*this, barPanel_);
    paintBox_->setGeometry(barPanel_->contentsRect());
    button_ = new QPushButton(QStringLiteral("Cancel"), this);
    button_->setGeometry(148, 104, 78, 24);
    button_->setDefault(true);
    connect(button_, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TProgressForm::~TProgressForm() = default;

// A started block counts as a whole one: a box 283 wide fits 35 blocks, and at 0.5 the limit of
// 17.5 is rounded up to 18. Progress above 1 still gives 35.
int TProgressForm::FilledBlocks(int boxWidth, float progress)
{
    const int fit = std::max(0, boxWidth / 8);
    // Written as a negation so that a NaN, which fails every comparison, gives an empty bar too.
    if (!(progress > 0.0f))
        return 0;
    const double limit = static_cast<double>(fit) * progress;
    return static_cast<int>(std::min<double>(fit, std::ceil(limit)));
}

void TProgressForm::StartProgress()
{
    progress_ = 0.0f;
    // Cleared on each start, or a cancel of the previous run would end the next one at its first
    // poll.
    cancelled_ = false;
    show();
    raise();
    // Paints at once, since the caller may start its work before the event loop runs again.
    repaint();
    animate_->SetResName(QStringLiteral("FileGenerationAvi"));
    animate_->SetStopFrame(27);
    animate_->SetActive(true);
}

void TProgressForm::SetProgress(float value)
{
    progress_ = value;
    if (isVisible())
        paintBox_->repaint();
    if (value >= 1.0f)
        animate_->SetActive(false);
}

void TProgressForm::EndProgress()
{
    animate_->SetActive(false);
    hide();
}

void TProgressForm::Button1Click() { cancelled_ = true; }

// QDialog::reject is not called, because it would hide the dialog while the caller is still
// working.
void TProgressForm::reject()
{
    // Escape: as Cancel; the caller ends the dialog.
    cancelled_ = true;
}

void TProgressForm::closeEvent(QCloseEvent* event)
{
    cancelled_ = true;
    // An ignored close event leaves the window open.
    event->ignore();
}
