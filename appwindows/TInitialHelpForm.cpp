/*
 * Builds a small question box whose size follows the font, and turns the answer into a dialog
 * result. The constructor creates the controls, measures the text and the size hints, and only
 * then places everything, because each position depends on the widths and heights found before it.
 * The buttons and the close box end in accept or reject, and Yes asks the help port for the
 * introduction first. The text box only displays: it takes no focus, and an event filter keeps
 * mouse presses from it.
 */
#include "appwindows/TInitialHelpForm.h"

#include <algorithm>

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
    // CustomizeWindowHint drops the default title-bar hints, so only the title named here is asked
    // for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    picture_ = new QLabel(this);
    picture_->setGeometry(12, 12, 48, 48);
    picture_->setPixmap(pf::ProgramIcon(48));

    memo_ = new QPlainTextEdit(this);
    memo_->setReadOnly(true);
    memo_->setFrameShape(QFrame::NoFrame);
    memo_->setFocusPolicy(Qt::NoFocus);
    memo_->setTextInteractionFlags(Qt::NoTextInteraction);
    memo_->setContextMenuPolicy(Qt::NoContextMenu);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->viewport()->setCursor(Qt::ArrowCursor);
    // Mouse events of a scroll area arrive at its viewport, so a filter on memo_ itself would not
    // see the presses.
    memo_->viewport()->installEventFilter(this);
    QPalette pal = memo_->palette();
    // Base is the colour behind the text; the window's own colour makes the box look like a plain
    // label.
    pal.setColor(QPalette::Base, palette().color(QPalette::Window));
    memo_->setPalette(pal);
    const QStringList lines = {
        QStringLiteral("Welcome to Pebblefuzz!"), QString(),
        QStringLiteral("The help file contains an introductory section to help you get started "),
        QStringLiteral("using  Pebblefuzz. Would you like to view the introduction now?")};
    memo_->setPlainText(lines.join(QLatin1Char('\n')));

    noFuture_ = new QCheckBox(QStringLiteral("Don't display this message in the future"), this);
    yes_ = new QPushButton(QStringLiteral("&Yes"), this);
    yes_->setDefault(true);
    no_ = new QPushButton(QStringLiteral("&No"), this);

    // As designed (434 x 141), grown where the desktop's font needs more room: every line of the
    // text and the whole check box show, nothing wraps or scrolls.
    const QFontMetrics metrics(memo_->font());
    int textWidth = 0;
    for (const QString& line : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    // The document margin counts on both sides, plus 4 spare pixels: a margin of 4 gives 2 * 4 + 4
    // = 12.
    const int pad = 2 * static_cast<int>(memo_->document()->documentMargin()) + 4;
    const int memoWidth = std::max(350, textWidth + pad);
    // Four lines count, the blank one included. With a line spacing of 16 and a pad of 12 they
    // need 76, so the 84 holds; with 20 they need 92 and the box grows.
    const int memoHeight = std::max(84, static_cast<int>(lines.size()) * metrics.lineSpacing() + pad);
    memo_->setGeometry(72, 10, memoWidth, memoHeight);
    const int buttonWidth = std::max(72, std::max(yes_->sizeHint().width(), no_->sizeHint().width()));
    const int buttonHeight = std::max(25, yes_->sizeHint().height());
    const int tickWidth = noFuture_->sizeHint().width();
    // The wider of two rows decides: picture and text (72 + 350 + 12 = 434 at the least), or the
    // check box and both buttons with their gaps.
    const int width = std::max(72 + memoWidth + 12, 12 + tickWidth + 8 + 2 * buttonWidth + 8 + 12);
    // The button row starts 10 below the text: 10 + 84 + 10 = 104 at the smallest, and 104 + 25 +
    // 12 gives the height of 141.
    const int row = std::max(104, 10 + memoHeight + 10);
    no_->setGeometry(width - 12 - buttonWidth, row, buttonWidth, buttonHeight);
    yes_->setGeometry(width - 12 - 2 * buttonWidth - 8, row, buttonWidth, buttonHeight);
    noFuture_->setGeometry(12, row + (buttonHeight - noFuture_->sizeHint().height()) / 2, tickWidth,
                           noFuture_->sizeHint().height());
    setFixedSize(width, std::max(141, row + buttonHeight + 12));
    connect(yes_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(no_, &QPushButton::clicked, this, [this] { Button2Click(); });
}

TInitialHelpForm::~TInitialHelpForm() = default;

void TInitialHelpForm::Button1Click()
{
    // Without a help port the answer still counts as Yes, only no topic opens.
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
    // The press is swallowed and the focus goes to Yes, so a click on the text leaves the keyboard
    // on a button.
    if (watched == memo_->viewport() && event->type() == QEvent::MouseButtonPress) {
        yes_->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
