/*
 * Measures a window's texts against the room their widgets give them and returns one record for
 * each text found cut. CutTexts gathers the window and its descendants, drops those out of sight,
 * and hands each remaining one to the checker for its class. A checker works out two pixel counts,
 * what the text needs and what is shown, and passes them to Check, which appends to the one result
 * vector when the first is larger. Single-line labels and buttons go on through TextSpan and
 * CheckInsideParent, since their parent may cut them too. Geometry is read as it stands, so the
 * window must be laid out before the call.
 */
#pragma once
// Finds the texts a window cuts off: every label, push button, check box, radio button, group box
// title, item view cell and header section, combo box item (any of them may come to be shown in
// the box), and read-only memo without scroll bars, whose text
// is wider (or, for wrapped texts and memos, higher) than the room its widget and the style give
// it, measured with the widget's own font. Widgets hidden or lying outside the window are passed
// over, as are labels that show a picture.

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

namespace apptest {

// One finding. Both counts are pixels, widths or heights depending on the check that made it, and
// needs is greater than shows. The text may carry a note of where it was found, such as "cell 0,2:
// " in front. shows can be negative when a text lies wholly past its parent's edge: a span from
// 120 to 160 in a parent 100 wide gives 100 - 120 = -20.
struct CutText {
    std::string widget;
    std::string text;
    int needs;
    int shows;
};

// The class name comes from the meta object, so it is the widget's run-time class even through a
// base pointer. A label named "title" reads "QLabel title".
inline std::string WidgetName(const QWidget* w)
{
    std::string name = w->metaObject()->className();
    if (!w->objectName().isEmpty())
        name += " " + w->objectName().toStdString();
    return name;
}

// Measures line by line and keeps the widest, as a line break starts again at the left. The
// mnemonic flag leaves out the "&" that marks a shortcut, so "&File" is as wide as "File". An
// empty text gives 0.
inline int TextWidth(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.size(Qt::TextShowMnemonic, line).width());
    return widest;
}

namespace textroom_detail {

// The comparison is strict: a text that needs exactly the room it has is whole.
inline void Check(std::vector<CutText>& cuts, const QWidget* w, const QString& text, int needs, int shows)
{
    if (needs > shows)
        cuts.push_back({WidgetName(w), text.toStdString(), needs, shows});
}

// Where a text of that width lies within the room, in the parent's coordinates (left and right).
inline std::pair<int, int> TextSpan(const QWidget* w, const QRect& room, int textWidth, Qt::Alignment alignment)
{
    // The room comes in the widget's own coordinates; adding its position makes it comparable with
    // the parent's rectangle.
    const QRect r = room.translated(w->pos());
    int left = r.left();
    // Centred, a text 60 wide in a room from 10 with width 100 starts at 10 + 20 = 30 and spans 30
    // to 90.
    if (alignment & Qt::AlignHCenter)
        left = r.left() + (r.width() - textWidth) / 2;
    else if (alignment & Qt::AlignRight)
        left = r.right() + 1 - textWidth;
    // The right end is one past the last pixel, so right minus left is the width. QRect::right()
    // is the last pixel itself, hence the + 1 wherever it is used here.
    return {left, left + textWidth};
}

// A text that runs past its parent's edge is cut there.
inline void CheckInsideParent(std::vector<CutText>& cuts, const QWidget* w, const QString& text,
                              std::pair<int, int> span)
{
    const QWidget* parent = w->parentWidget();
    // A window is not clipped by its parent, even when it has one.
    if (!parent || w->isWindow())
        return;
    const QRect inside = parent->rect();
    // The overlap of the span with the parent's width: a span from 80 to 130 in a parent 100 wide
    // needs 50 and shows 100 - 80 = 20.
    const int shows = std::min(span.second, inside.right() + 1) - std::max(span.first, inside.left());
    Check(cuts, w, text + " (at the parent's edge)", span.second - span.first, shows);
}

inline void CheckLabel(std::vector<CutText>& cuts, const QLabel* label)
{
    if (label->text().isEmpty() || !label->pixmap().isNull())
        return;
    // contentsRect() leaves out the frame but not the label's own margin, which has to come off
    // separately.
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    const QFontMetrics fm(label->font());
    // Font metrics know neither markup nor wrapping, so these texts are laid out in a document of
    // their own.
    if (rich || label->wordWrap()) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        // A text document has a margin by default, which would count as text size.
        doc.setDocumentMargin(0);
        if (rich)
            doc.setHtml(label->text());
        else
            doc.setPlainText(label->text());
        // With the width fixed, a wrapped text that is too long grows in height; without wrapping
        // it grows in width. So only one of the two is compared.
        if (label->wordWrap()) {
            doc.setTextWidth(room.width());
            Check(cuts, label, label->text(), static_cast<int>(doc.size().height()), room.height());
        } else {
            Check(cuts, label, label->text(), static_cast<int>(doc.idealWidth()), room.width());
        }
        return;
    }
    Check(cuts, label, label->text(), TextWidth(fm, label->text()), room.width());
    // Only the part the label itself shows is placed in the parent, so that an overlong text,
    // already reported above, is not counted again for the part the label cuts.
    const int shown = std::min(TextWidth(fm, label->text()), room.width());
    CheckInsideParent(cuts, label, label->text(),
                      TextSpan(label, room, shown, QStyle::visualAlignment(label->layoutDirection(), label->alignment())));
    // One line in a label lower than the line: its lower half is cut.
    Check(cuts, label, label->text(), fm.ascent() + fm.descent() - 1, room.height());
}

inline void CheckButton(std::vector<CutText>& cuts, const QAbstractButton* button)
{
    if (button->text().isEmpty())
        return;
    // The style works out the contents from this option and not from the button alone, so it must
    // hold the same text and icon as the button.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QFontMetrics fm(button->font());
    int needs = TextWidth(fm, button->text());
    // The icon stands beside the text and takes its width plus a gap of 4.
    if (!button->icon().isNull())
        needs += button->iconSize().width() + 4;
    QStyle* style = button->style();
    QRect room;
    if (qobject_cast<const QCheckBox*>(button))
        room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    else if (qobject_cast<const QRadioButton*>(button))
        room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    else if (qobject_cast<const QPushButton*>(button))
        room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    else if (auto* tool = qobject_cast<const QToolButton*>(button)) {
        // No text is drawn in these cases, so there is nothing to cut.
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly ||
            (tool->toolButtonStyle() == Qt::ToolButtonFollowStyle && !tool->icon().isNull()))
            return;
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // Half the margin comes off each side: a margin of 6 leaves the button's width less 6.
        room = button->rect().adjusted(margin / 2, 0, -margin / 2, 0);
    } else {
        return; // a button of its own drawing
    }
    Check(cuts, button, button->text(), needs, room.width());
    // Check boxes and radio buttons start their text at the left of the room; the other two centre
    // it.
    const bool centred = qobject_cast<const QPushButton*>(button) || qobject_cast<const QToolButton*>(button);
    CheckInsideParent(cuts, button, button->text(),
                      TextSpan(button, room, std::min(needs, room.width()), centred ? Qt::AlignHCenter : Qt::AlignLeft));
}

inline void CheckGroupBox(std::vector<CutText>& cuts, const QGroupBox* box)
{
    if (box->title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The check box stands before the title and moves it, so the style must know of it to place
    // the label.
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // A blank at the end of a title shows nothing; the style gives it no room either.
    QString shown = box->title();
    // A title of blanks alone ends up empty, needs 0 and is not reported.
    while (shown.endsWith(QLatin1Char(' ')))
        shown.chop(1);
    const int needs = TextWidth(QFontMetrics(box->font()), shown);
    // The title's room: from where the style puts it to the box's right edge.
    Check(cuts, box, box->title(), needs, std::min(label.width(), box->rect().right() + 1 - label.left()));
}

inline void CheckItemView(std::vector<CutText>& cuts, const QAbstractItemView* view)
{
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    // The space kept on each side of a cell's text. A style margin of 2 gives 3, so a cell needs
    // its text plus 6.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QFontMetrics fm(view->font());
    const QRect viewport = view->viewport()->rect();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data(Qt::DisplayRole).toString();
            // The rectangle is in viewport coordinates. A cell from 150 to 249 in a viewport 200
            // wide shows 199 + 1 - 150 = 50.
            const QRect cell = view->visualRect(index);
            if (text.isEmpty() || !cell.intersects(viewport))
                continue;
            // A cell that reaches past the view's right edge shows only what lies inside it.
            const int shows = std::min(cell.right(), viewport.right()) + 1 - cell.left();
            int needs = TextWidth(fm, text) + 2 * margin;
            // A decoration adds its width and margins of its own. 16 stands in when the view has
            // no icon size set.
            if (!index.data(Qt::DecorationRole).isNull())
                needs += view->iconSize().isValid() ? view->iconSize().width() + 2 * margin : 16 + 2 * margin;
            Check(cuts, view, QStringLiteral("cell %1,%2: %3").arg(row).arg(column).arg(text), needs, shows);
        }
    }
}

inline void CheckHeader(std::vector<CutText>& cuts, const QHeaderView* header)
{
    const QAbstractItemModel* model = header->model();
    if (!model || !header->isVisible())
        return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QFontMetrics fm(header->font());
    // The section numbers are logical ones, as the hidden test, the model and sectionSize() all
    // take them, so sections moved by the user still match their texts.
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const QString text = model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
        if (text.trimmed().isEmpty())
            continue;
        Check(cuts, header, QStringLiteral("section %1: %2").arg(section).arg(text),
              TextWidth(fm, text.trimmed()) + 2 * margin, header->sectionSize(section));
    }
}

inline void CheckComboBox(std::vector<CutText>& cuts, const QComboBox* combo)
{
    // An editable box holds its text in a line edit, which scrolls.
    if (combo->isEditable())
        return;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    // The edit field leaves out the frame and the arrow, which depend on the style.
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const QFontMetrics fm(combo->font());
    for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        int needs = TextWidth(fm, text);
        if (!combo->itemIcon(i).isNull())
            needs += combo->iconSize().width() + 4;
        Check(cuts, combo, text, needs, field.width() - 2); // the style draws the text 1 pixel in
    }
}

// A read-only memo that cannot scroll shows only what fits its viewport.
inline void CheckMemo(std::vector<CutText>& cuts, const QPlainTextEdit* memo)
{
    if (!memo->isReadOnly())
        return;
    const QTextDocument* doc = memo->document();
    const int docMargin = static_cast<int>(doc->documentMargin());
    const QFontMetrics fm(memo->font());
    const QRect room = memo->viewport()->rect().adjusted(docMargin, docMargin, -docMargin, -docMargin);
    // Width matters only without wrapping; a wrapped line goes on below and counts in the height
    // check instead.
    if (memo->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && memo->lineWrapMode() == QPlainTextEdit::NoWrap) {
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            Check(cuts, memo, block.text(), TextWidth(fm, block.text()), room.width());
    }
    if (memo->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
        int lines = 0;
        // A block counts as the lines it wraps into, and as at least one when it has no laid-out
        // lines. Blocks of 1, 3 and 0 lines make 5, which at a line spacing of 15 need 75 pixels.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        Check(cuts, memo, QStringLiteral("%1 lines").arg(lines), lines * fm.lineSpacing(), room.height());
    }
}

} // namespace textroom_detail

// The cut texts of window (itself and everything in it that is shown).
inline std::vector<CutText> CutTexts(const QWidget& window)
{
    using namespace textroom_detail;
    std::vector<CutText> cuts;
    // findChildren() does not return the window itself, so it is put in first.
    std::vector<const QWidget*> widgets{&window};
    for (const QWidget* w : window.findChildren<QWidget*>())
        widgets.push_back(w);
    const QRect inside = window.rect();
    for (const QWidget* w : widgets) {
        // Visibility is asked relative to the window, so the window need not be on screen itself.
        // Child dialogs are windows of their own and are left out.
        if (w != &window && (!w->isVisibleTo(&window) || w->isWindow()))
            continue;
        if (!QRect(w->mapTo(&window, QPoint(0, 0)), w->size()).intersects(inside))
            continue; // moved out of sight
        // The first matching class wins. The header test must come before the item view test,
        // because QHeaderView is itself a QAbstractItemView and would be measured as cells.
        if (auto* label = qobject_cast<const QLabel*>(w))
            CheckLabel(cuts, label);
        else if (auto* button = qobject_cast<const QAbstractButton*>(w))
            CheckButton(cuts, button);
        else if (auto* box = qobject_cast<const QGroupBox*>(w))
            CheckGroupBox(cuts, box);
        else if (auto* header = qobject_cast<const QHeaderView*>(w))
            CheckHeader(cuts, header);
        else if (auto* view = qobject_cast<const QAbstractItemView*>(w))
            CheckItemView(cuts, view);
        else if (auto* combo = qobject_cast<const QComboBox*>(w))
            CheckComboBox(cuts, combo);
        else if (auto* memo = qobject_cast<const QPlainTextEdit*>(w))
            CheckMemo(cuts, memo);
    }
    return cuts;
}

} // namespace apptest
