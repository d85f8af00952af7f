/*
 * Builds a fixed-size modal dialog in code and reuses it for successive reports. The constructor
 * lays the widgets out from top to bottom, each placed from the bottom edge of the one above.
 * ShowUnknownContraptions refills the list through Fill, which takes its rows from GroupUnknown,
 * and then hands the dialog to the current dialog runner. The two event overrides centre the
 * window when it is shown and keep the focus on OK.
 */
#include "app/TUnknownContraptionsForm.h"

#include <algorithm>
#include <map>

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

#include "app/DialogRunner.h"

namespace {

const char* const kExplanation[] = {
    "The selected Pebblefuzz document could not be opened successfully as ",
    "it makes use of contraptions that are unavailable. The available portions of ",
    "the document will be loaded into a new untitled document.",
    "",
    "Unavailable contraptions used by this document are listed below, these are ",
    "likely to be third-party plugins. To open the document successfully, exit ",
    "Pebblefuzz and install the listed plugins.",
};

} // namespace

TUnknownContraptionsForm::TUnknownContraptionsForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("UnknownContraptionsForm");
    setWindowTitle(QStringLiteral("Document Contains Unavailable Contraptions"));

    // No member keeps the label: the dialog is its parent and deletes it.
    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    picture->setGeometry(12, 12, 32, 32);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo1");
    memo_->setReadOnly(true);
    memo_->setFrameStyle(QFrame::NoFrame);
    // With no wrapping and no scroll bars, text outside the memo's rectangle could not be reached,
    // so the geometry below is measured from the text.
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = memo_->palette();
    // The text area takes the window's colour, so the read-only memo looks like a label.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    memo_->setPalette(palette);
    QStringList lines;
    for (const char* line : kExplanation)
        lines << QString::fromLatin1(line);
    memo_->setPlainText(lines.join(QLatin1Char('\n')));
    // As designed, or as wide and high as the explanation needs at the dialog's font; the list and
    // OK keep their places below it and the dialog grows around them.
    const QFontMetrics metrics(memo_->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The document margin counts on both sides, plus 4 pixels to spare: a margin of 4 gives 12.
    const int textMargin = 2 * static_cast<int>(memo_->document()->documentMargin()) + 4;
    const int memoWidth = std::max(370, widest + textMargin);
    const int memoHeight = std::max(112, static_cast<int>(lines.size()) * metrics.lineSpacing() + textMargin);
    // 56 is the memo's left edge, clear of the picture, and 8 the right margin: the minimum memo
    // width of 370 gives a dialog 434 wide.
    const int dialogWidth = 56 + memoWidth + 8;
    memo_->setGeometry(56, 8, memoWidth, memoHeight);
    // Mouse events of a scroll area arrive at its viewport, so the filter goes there and not on
    // the memo itself.
    memo_->viewport()->installEventFilter(this);

    list_ = new QTreeWidget(this);
    list_->setObjectName("ListView1");
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Contraption "), QStringLiteral("Times Used")});
    list_->setColumnWidth(0, 248);
    list_->setColumnWidth(1, 100);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // QRect::bottom() is top + height - 1, hence the + 1 before each gap. With a memo 112 high the
    // list starts at 128, OK at 270, and the dialog is 307 high.
    list_->setGeometry(12, memo_->geometry().bottom() + 1 + 8, dialogWidth - 24, 132);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName("Button1");
    ok_->setDefault(true);
    ok_->setGeometry((dialogWidth - 75) / 2, list_->geometry().bottom() + 1 + 10, 75, 25);
    setFixedSize(dialogWidth, ok_->geometry().bottom() + 1 + 12);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

TUnknownContraptionsForm::~TUnknownContraptionsForm() = default;

std::vector<std::pair<QString, int>> TUnknownContraptionsForm::GroupUnknown(const std::vector<std::string>& names)
{
    // The map counts each distinct name: "b", "a", "b" gives a 1, b 2.
    std::map<std::string, int> counts;
    for (const std::string& name : names)
        ++counts[name];
    std::vector<std::pair<QString, int>> rows;
    rows.reserve(counts.size());
    for (const auto& [name, count] : counts)
        rows.emplace_back(QString::fromStdString(name), count);
    // The stable sort leaves names that the locale holds equal in the map's byte order, so the
    // same input gives the same rows.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.first, b.first) < 0;
    });
    return rows;
}

void TUnknownContraptionsForm::Fill(const std::vector<std::string>& names)
{
    // Painting is held back until all rows are in. The list owns its items, and clear() deletes
    // those of the previous report.
    list_->setUpdatesEnabled(false);
    list_->clear();
    for (const auto& [name, count] : GroupUnknown(names))
        new QTreeWidgetItem(list_, {name, QString::number(count)});
    list_->setUpdatesEnabled(true);
}

int TUnknownContraptionsForm::ShowUnknownContraptions(const std::vector<std::string>& names)
{
    Fill(names);
    // The dialog is reused, so the focus is put on OK again for each report.
    ok_->setFocus();
    return pf::CurrentDialogRunner().Run(*this);
}

void TUnknownContraptionsForm::showEvent(QShowEvent* event)
{
    // Centred on the screen.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The size is fixed in the constructor, so width() and height() are final here: a 434 by
        // 307 dialog is moved up and left of the centre by 217 and 153.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}

bool TUnknownContraptionsForm::eventFilter(QObject* watched, QEvent* event)
{
    // A click in the explanation gives the focus back to OK.
    if (watched == memo_->viewport() && event->type() == QEvent::MouseButtonPress) {
        ok_->setFocus();
        // The press is consumed, so the memo does not start a selection or place its cursor.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
