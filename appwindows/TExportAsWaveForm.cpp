/*
 * Runs the export dialog from choosing a range to the finished WAVE file. Execute shows the dialog
 * in a loop: pressing Export only closes it, then RunExport checks the lengths, asks for the file
 * and renders, and a refusal shows the dialog again. FormShow refreshes the SoundIn choice at each
 * showing and then calls PatternRadioButtonClick, which keeps the units and both numbers in line
 * with barMode_. The numbers live in the controls, so they last from one showing to the next.
 */
#include "appwindows/TExportAsWaveForm.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include "appwindows/MessageBoxes.h"
#include "appwindows/TProgressForm.h"
#include "controls/FileDialogs.h"
#include "controls/KSNumberEdit.h"
#include "engine/PFIOContraptionPool.h"
#include "patch/PFDocument.h"
#include "patch/PFUiPorts.h"
#include "platform/SGMutex.h"

namespace {

QLabel* ExportCaption(QWidget* parent, const char* text)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    // The constructor reads the caption widths to place the columns; until it is sized, a new
    // label has only Qt's default size.
    label->adjustSize();
    return label;
}

QPushButton* Button(QWidget* parent, const char* text)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    // In a dialog, a push button is auto-default and takes over the Enter key when it gets the
    // focus. With that off, Enter stays with Export, even while Cancel or Help has the focus.
    button->setAutoDefault(false);
    return button;
}

KSNumberEdit* Number(QWidget* parent)
{
    auto* edit = new KSNumberEdit(parent);
    edit->SetAutoIncrement(false);
    edit->SetIncrement(1.0);
    return edit;
}

int TextWidth(const QWidget* w, const QString& text) { return w->fontMetrics().horizontalAdvance(text); }

// There is no default case, so the compiler can warn when a new status is not handled; until it
// is, such a status gets no icon.
pf::MessageIcon IconFor(pf::ExportStatus status)
{
    switch (status) {
    case pf::ExportStatus::TooLong:
    case pf::ExportStatus::NotEnoughSpace:
        return pf::MessageIcon::Stop;
    case pf::ExportStatus::NoSoundOut:
    case pf::ExportStatus::NoSoundInFile:
    case pf::ExportStatus::BadLength:
    case pf::ExportStatus::CannotCreate:  // as a failed save's box
    case pf::ExportStatus::WriteFailed:
        return pf::MessageIcon::Exclamation;
    case pf::ExportStatus::Done:
    case pf::ExportStatus::Cancelled:
        break;
    }
    return pf::MessageIcon::None;
}

} // namespace

TExportAsWaveForm::TExportAsWaveForm(TProgressForm& progress, QWidget* parent) : QDialog(parent), progress_(progress)
{
    setWindowTitle(QStringLiteral("Export as Wave File"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    QLabel* exportCaption = ExportCaption(this, "Export:");
    pattern_ = new QRadioButton(QStringLiteral("&Clock Syncronised Pattern"), this);
    // Matches the initial barMode_ of true and the "(bars)" captions, so the first showing
    // converts nothing.
    pattern_->setChecked(true);
    timedSegment_ = new QRadioButton(QStringLiteral("&Timed Segment"), this);
    inputFile_ = new QRadioButton(QStringLiteral("&Processed SoundIn File"), this);
    soundInDuration_ = new QLabel(this);
    // clicked is not emitted by setChecked, so code that checks a button itself has to call the
    // handler afterwards, as FormShow does.
    for (QRadioButton* choice : {pattern_, timedSegment_, inputFile_})
        connect(choice, &QRadioButton::clicked, this, [this] { PatternRadioButtonClick(); });

    QLabel* preRollCaption = ExportCaption(this, "Pre-roll:");
    preRoll_ = Number(this);
    preRoll_->SetMax(1000.0);
    preRoll_->ShowValue();
    preRollUnits_ = ExportCaption(this, "(bars)");

    QLabel* recordCaption = ExportCaption(this, "Record:");
    record_ = Number(this);
    record_->SetMax(10000.0);
    record_->SetMin(0.1);
    record_->SetValue(1.0);
    recordUnits_ = ExportCaption(this, "(bars)");

    exportButton_ = Button(this, "Export");
    exportButton_->setDefault(true);
    cancelButton_ = Button(this, "Cancel");
    helpButton_ = Button(this, "&Help");
    connect(exportButton_, &QPushButton::clicked, this, [this] { ExportButtonClick(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    connect(helpButton_, &QPushButton::clicked, this, [this] { HelpButtonClick(); });

    // As designed (client 359 x 175), the columns moved apart where the desktop's font needs more
    // room than the design's: no caption runs into its control, no text is cut.
    int captionWidth = 0;
    for (QLabel* caption : {exportCaption, preRollCaption, recordCaption})
        captionWidth = std::max(captionWidth, caption->width());
    // Each column takes its design position unless the text needs more. Captions up to 38 pixels
    // wide leave left at 57 (13 + 38 + 6); a 50-pixel caption moves it to 69, and the units then
    // move from 145 to 157 (69 + 1 + 78 + 9).
    const int left = std::max(57, 13 + captionWidth + 6);
    int choiceWidth = 197;
    for (QRadioButton* choice : {pattern_, timedSegment_, inputFile_})
        choiceWidth = std::max(choiceWidth, choice->sizeHint().width());
    const int unitsLeft = std::max(145, left + 1 + 78 + 9);
    const int unitsWidth = std::max(TextWidth(this, QStringLiteral("(seconds)")), 60) + 4;
    // Measured from a long sample text, because the real text is only set in FormShow, after the
    // window's size has been fixed.
    const int durationWidth = TextWidth(this, QStringLiteral("SoundIn file duration is 99999.99 seconds")) + 4;
    // The buttons go right of the widest row. With left at 57, the duration text pushes them past
    // 271 once it is wider than 188 pixels (57 + 18 + 188 + 8). At 271 with 81-pixel buttons the
    // window is 359 wide.
    const int buttonsLeft =
        std::max({271, left + choiceWidth + 8, unitsLeft + unitsWidth + 8, left + 18 + durationWidth + 8});

    exportCaption->move(13, 14);
    pattern_->setGeometry(left, 13, choiceWidth, 17);
    timedSegment_->setGeometry(left, 37, choiceWidth, 17);
    inputFile_->setGeometry(left, 61, choiceWidth, 17);
    soundInDuration_->setGeometry(left + 18, 86, durationWidth, 16);
    preRollCaption->move(13, 117);
    preRoll_->setGeometry(left + 1, 114, 78, 21);
    preRollUnits_->setGeometry(unitsLeft, 117, unitsWidth, preRollUnits_->height());
    recordCaption->move(13, 147);
    record_->setGeometry(left + 1, 144, 78, 21);
    recordUnits_->setGeometry(unitsLeft, 147, unitsWidth, recordUnits_->height());
    const int buttonWidth = std::max({81, exportButton_->sizeHint().width(), cancelButton_->sizeHint().width(),
                                      helpButton_->sizeHint().width()});
    exportButton_->setGeometry(buttonsLeft, 10, buttonWidth, 23);
    cancelButton_->setGeometry(buttonsLeft, 38, buttonWidth, 23);
    helpButton_->setGeometry(buttonsLeft, 66, buttonWidth, 23);
    setFixedSize(buttonsLeft + buttonWidth + 7, 175);

    setTabOrder(pattern_, timedSegment_);
    setTabOrder(timedSegment_, inputFile_);
    // The tab chain is given the inner edit of each number control, not the control around it.
    setTabOrder(inputFile_, preRoll_->Edit());
    setTabOrder(preRoll_->Edit(), record_->Edit());
    setTabOrder(record_->Edit(), exportButton_);
    setTabOrder(exportButton_, cancelButton_);
    setTabOrder(cancelButton_, helpButton_);
}

TExportAsWaveForm::~TExportAsWaveForm() = default;

void TExportAsWaveForm::Execute(QWidget* owner)
{
    for (;;) {
        // exec returns with the dialog hidden, so the file dialog and the progress dialog do not
        // appear on top of it.
        if (exec() != QDialog::Accepted)
            return;  // Cancel, Escape or the close box
        if (RunExport(owner) == Outcome::Closed)
            break;
    }
    // Reached only through Outcome::Closed; leaving the dialog itself by Cancel returns above and
    // does not raise the main window.
    if (owner) {
        QWidget* main = owner->window();
        main->show();
        main->raise();
        main->activateWindow();
    }
}

void TExportAsWaveForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimised window is
    // restored. Only a showing by the program reads the SoundIn state again.
    if (!event->spontaneous())
        FormShow();
}

void TExportAsWaveForm::FormShow()
{
    pf::SoundInExportChoice choice;
    if (PFDocument* doc = PFDocument::Instance()) {
        // The graph lock covers only the reading of the contraption pool. choice is declared
        // outside the block so that the widgets are updated after the lock has been released.
        SGLock lock(doc->GraphLock());
        choice = pf::SoundInFileForExport(PFIOContraptionPool::Instance());
    }
    inputFile_->setEnabled(choice.available);
    soundInDuration_->setText(QString::fromStdString(choice.durationText));
    // The SoundIn file chosen last time is gone: its seconds stay, as a timed segment.
    if (!choice.available && inputFile_->isChecked())
        timedSegment_->setChecked(true);
    // Needed even when the choice has not changed: it shows or hides the duration label and, after
    // the switch to a timed segment above, stands in for the click that setChecked does not send.
    PatternRadioButtonClick();
}

// Converts only when the unit really changes, which barMode_ records. Going from pattern to timed
// segment converts both numbers once; going on to the SoundIn file leaves them alone, as both of
// those use seconds. Calling it again for the same choice is therefore harmless to the numbers.
void TExportAsWaveForm::PatternRadioButtonClick()
{
    const PFDocument* doc = PFDocument::Instance();
    const double spt = doc ? doc->SamplesPerTick() : 0.0;
    // Without a document or a tempo there is no rate to convert by: captions and barMode_ still
    // change, but the numbers stay as they are.
    const bool convert = spt > 0.0;
    if (pattern_->isChecked()) {
        preRollUnits_->setText(QStringLiteral("(bars)"));
        recordUnits_->setText(QStringLiteral("(bars)"));
        soundInDuration_->hide();
        if (!barMode_ && convert) {
            preRoll_->SetValue(pf::ExportSecondsToBars(preRoll_->Value(), spt));
            record_->SetValue(pf::ExportSecondsToBars(record_->Value(), spt));
        }
        barMode_ = true;
    } else {
        preRollUnits_->setText(QStringLiteral("(seconds)"));
        recordUnits_->setText(QStringLiteral("(seconds)"));
        soundInDuration_->show();
        if (barMode_ && convert) {
            preRoll_->SetValue(pf::ExportPreRollBarsToSeconds(preRoll_->Value(), spt));
            record_->SetValue(pf::ExportRecordBarsToSeconds(record_->Value(), spt));
        }
        barMode_ = false;
    }
}

void TExportAsWaveForm::ExportButtonClick()
{
    // The dialog closes; Execute asks for the file and exports.
    accept();
}

void TExportAsWaveForm::CancelButtonClick() { reject(); }

void TExportAsWaveForm::HelpButtonClick()
{
    // Without a help port the button does nothing.
    if (PFHelp* help = pf::GetUiPorts().help)
        help->ShowHelpContext(kHelpContext);
}

pf::ExportKind TExportAsWaveForm::Kind() const
{
    if (pattern_->isChecked())
        return pf::ExportKind::Pattern;
    return inputFile_->isChecked() ? pf::ExportKind::SoundInFile : pf::ExportKind::TimedSegment;
}

// ShowAgain makes Execute open the dialog again; Closed ends it. A missing document and a
// cancelled file dialog both count as Closed.
TExportAsWaveForm::Outcome TExportAsWaveForm::RunExport(QWidget* owner)
{
    PFDocument* doc = PFDocument::Instance();
    if (!doc)
        return Outcome::Closed;
    const pf::ExportKind kind = Kind();
    const bool bars = kind == pf::ExportKind::Pattern;

    // A length that no WAVE file can hold (many bars at a slow tempo) is refused before a file is
    // chosen.
    for (double value : {preRoll_->Value(), record_->Value()}) {
        // Pre-roll and record length are each tested on their own, in the unit of the chosen kind.
        // The result is built by hand so that this refusal gets the same message box as one from
        // the render core.
        if (!pf::ExportLengthFrames(value, bars, doc->SamplesPerTick())) {
            ShowMessage(owner, pf::ExportResult{pf::ExportStatus::TooLong, 0, {}});
            return Outcome::ShowAgain;
        }
    }

    pf::FileRequest fileRequest;
    fileRequest.mode = pf::FileRequest::Save;
    fileRequest.caption = QString::fromLatin1(kSaveTitle);
    // The start directory and the proposed name travel in one path: a start directory of /music
    // gives /music/Untitled.wav.
    fileRequest.directory = QDir(pf::DialogStartDirectory(pf::FileKind::WaveOutput)).filePath(kUntitled);
    fileRequest.filter = QString::fromLatin1(kSaveFilter);
    fileRequest.defaultSuffix = QStringLiteral("wav");
    const std::optional<QString> chosen = pf::CurrentFileChooser().Choose(owner, fileRequest);
    if (!chosen || chosen->isEmpty())
        return Outcome::Closed;
    // Remembered before the export runs, so the next file dialog starts there even if this export
    // is refused or fails.
    pf::RememberDirectory(pf::FileKind::WaveOutput, *chosen);

    pf::ExportRequest request;
    // The render core takes a narrow string, so the name goes through Qt's file-name encoding.
    request.path = QFile::encodeName(*chosen).toStdString();
    request.kind = kind;
    request.preRoll = preRoll_->Value();
    request.record = record_->Value();
    request.freeSpace = freeSpace_;
    TProgressFormPort<pf::ExportProgress> port(progress_);
    const pf::ExportResult result = pf::ExportAsWave(*doc, PFIOContraptionPool::Instance(), request, port);
    lastResult_ = result;
    ShowMessage(owner, result);
    // Only a refusal brings the dialog back; every other result ends Execute's loop, after any
    // message has been shown.
    return result.Refused() ? Outcome::ShowAgain : Outcome::Closed;
}

void TExportAsWaveForm::ShowMessage(QWidget* owner, const pf::ExportResult& result)
{
    const std::optional<pf::ExportMessage> message = pf::ExportMessageFor(result);
    // Some results have nothing to tell the user, and then no box appears.
    if (!message)
        return;
    QString text = QString::fromStdString(message->text);
    // The message texts may break lines with a carriage return, and the box needs line feeds:
    // "A\rB" becomes two lines. A "\r\n" pair would turn into two breaks, so the texts should use
    // one or the other.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    pf::ShowMessageBox(owner, QString::fromStdString(message->title), text, IconFor(result.status));
}
