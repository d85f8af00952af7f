/*
 * Lays out the about box at fixed positions and runs it modally. The text is a plain text edit
 * with its editing, focus, selection and menu switched off, so that it behaves like a label.
 * ShowAboutBox builds the form on the stack, so it is made anew for each call and gone when the
 * call returns.
 */
#include "appwindows/TAboutForm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "appwindows/ProgramPictures.h"

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Pebblefuzz"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(338, 293);

    icon_ = new QLabel(this);
    icon_->setGeometry(12, 12, 32, 32);
    icon_->setPixmap(pf::ProgramIcon(32));

    memo_ = new QPlainTextEdit(this);
    memo_->setGeometry(56, 12, 270, 232);
    memo_->setReadOnly(true);
    memo_->setFrameShape(QFrame::NoFrame);
    memo_->setFocusPolicy(Qt::NoFocus);
    // Read-only text could still be selected with the mouse; this stops that. The arrow cursor
    // goes on the viewport, because that is the widget under the mouse.
    memo_->setTextInteractionFlags(Qt::NoTextInteraction);
    memo_->viewport()->setCursor(Qt::ArrowCursor);
    memo_->setContextMenuPolicy(Qt::NoContextMenu);
    QPalette pal = memo_->palette();
    // Base is the colour a text edit paints behind its text; the window's own colour makes the
    // field blend into the box.
    pal.setColor(QPalette::Base, palette().color(QPalette::Window));
    memo_->setPalette(pal);
    const QString subtitle = QStringLiteral("A real-time modular audio studio. ");
    memo_->setPlainText(QStringLiteral("Pebblefuzz\n") + subtitle + QString::fromLatin1(kVersion) +
                        QStringLiteral("\n\n"
                                       "Copyright (c) Larkspurworks. All rights reserved.\n\n"
                                       "Patch sound sources, granulators, effects and mixers together, "
                                       "play them live at 44100 Hz, automate them on a tempo timeline "
                                       "and render them to WAVE files.\n\n"
                                       "Built with the Qt toolkit and the PortAudio and RtMidi "
                                       "libraries. Thanks to their authors."));

    button_ = new QPushButton(QStringLiteral("OK"), this);
    button_->setGeometry(131, 256, 75, 25);
    button_->setDefault(true);
    connect(button_, &QPushButton::clicked, this, [this] { accept(); });
}

TAboutForm::~TAboutForm() = default;

// QDialog's own handler would end the dialog through reject. It is not called, so the result is
// Accepted here as well.
void TAboutForm::closeEvent(QCloseEvent* event)
{
    // The close box closes it as OK does.
    event->accept();
    accept();
}

namespace pf {
void ShowAboutBox(QWidget* parent)
{
    TAboutForm about(parent);
    about.exec();
}
} // namespace pf
