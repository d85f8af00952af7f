#include "appwindows/TInitialHelpForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "appwindows/ProgramPictures.h"
#include "patch/PFUiPorts.h"

TInitialHelpForm::TInitialHelpForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Welcome to Pebblefuzz"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(434, 141);

    picture_ = new QLabel(this);
    picture_->setGeometry(12, 12, 48, 48);
    picture_->setPixmap(pf::ProgramIcon(48));

    memo_ = new QPlainTextEdit(this);
    memo_->setGeometry(72, 10, 350, 84);
    memo_->setReadOnly(true);
    memo_->setFrameShape(QFrame::NoFrame);
    memo_->setFocusPolicy(Qt::NoFocus);
    memo_->setTextInteractionFlags(Qt::NoTextInteraction);
    memo_->setContextMenuPolicy(Qt::NoContextMenu);
    memo_->viewport()->setCursor(Qt::ArrowCursor);
    memo_->viewport()->installEventFilter(this);
    QPalette pal = memo_->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Window));
    memo_->setPalette(pal);
    memo_->setPlainText(QStringLiteral("Welcome to Pebblefuzz!\n"
                                       "\n"
                                       "The help file contains an introductory section to help you get started \n"
                                       "using  Pebblefuzz. Would you like to view the introduction now?"));

    noFuture_ = new QCheckBox(QStringLiteral("Don't display this message in the future"), this);
    yes_ = new QPushButton(QStringLiteral("&Yes"), this);
    yes_->setGeometry(270, 104, 72, 25);
    yes_->setDefault(true);
    no_ = new QPushButton(QStringLiteral("&No"), this);
    no_->setGeometry(350, 104, 72, 25);
    noFuture_->setGeometry(12, 108, 250, 20);
    connect(yes_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(no_, &QPushButton::clicked, this, [this] { Button2Click(); });
}

TInitialHelpForm::~TInitialHelpForm() = default;

void TInitialHelpForm::Button1Click()
{
    if (PFHelp* help = pf::GetUiPorts().help)
        help->ShowHelpContext(kIntroductionTopic);
    accept();
}

void TInitialHelpForm::Button2Click() { reject(); }

void TInitialHelpForm::closeEvent(QCloseEvent* event)
{
    // The close box answers No.
    event->accept();
    reject();
}

bool TInitialHelpForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == memo_->viewport() && event->type() == QEvent::MouseButtonPress) {
        yes_->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
