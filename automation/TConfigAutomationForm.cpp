/*
 * Lets the user pick a contraption's parameter in a tree and edit what drives it: MIDI sources,
 * automation, limits, smoothing and mapping curve. Prepare rebuilds the tree from the document; a
 * new current row leads to TreeChange, which sets controller_, continuous_ and info_ and fills
 * both pages from them. The field handlers work through these pointers, so an edit goes straight
 * to the selected parameter's controller, and a null pointer makes the handler do nothing. Source
 * and automation edits then refresh the tree pictures. MIDI learn is armed by a row's toggle and
 * disarmed when the dialog hides.
 */
#include "automation/TConfigAutomationForm.h"

#include <algorithm>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "automation/MappingCurveEditor.h"
#include "automation/MappingEdits.h"
#include "automation/MidiLearnPort.h"
#include "automation/MidiSourceRow.h"
#include "appwindows/SoundfilePreview.h"
#include "controls/HelpKey.h"
#include "controls/KSNumberEdit.h"
#include "controls/SysColor.h"
#include "patch/PFContraption.h"
#include "patch/PFDocument.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "patch/PFUiPorts.h"
#include "platform/NumberText.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGPropertyUnits.h"
#include "signal/SGSignalProcessor.h"

namespace pf {

// Packs the two states into bits, mapped as 1 and automated as 2, so that the states of several
// parameters can be combined with OR. Both together give 3.
int ControllerStateImage(bool mapped, bool automated)
{
    return (automated ? 2 : 0) + (mapped ? 1 : 0);
}

// A client may be missing, and one whose kind is MidiSourceNone counts as no source. One real
// source on either client is enough.
bool IsMapped(PFPropertyController& controller)
{
    const PFMidiControlClient* primary = controller.PrimaryClient();
    const PFMidiControlClient* secondary = controller.SecondaryClient();
    return (primary && primary->Kind() != MidiSourceNone) || (secondary && secondary->Kind() != MidiSourceNone);
}

bool IsAutomated(const PFPropertyController& controller) { return controller.Mode() != AutomationOff; }

} // namespace pf

namespace {

// Offset of the knob pictures in images_, and also the number of states per shape: an automated
// but unmapped parameter has picture 4 + 2 = 6.
constexpr int kParameterImage = 4;

// A parameter without a controller has state 0, the same as one that is neither mapped nor
// automated.
int StateOf(PFPropertyController* controller)
{
    return controller ? pf::ControllerStateImage(pf::IsMapped(*controller), pf::IsAutomated(*controller)) : 0;
}

// The eight tree pictures: a box for a contraption (0..3), a knob for a parameter (4..7); a blue
// socket when mapped, a green line when automated.
QIcon StateImage(int index)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QColor(0, 0, 0));
    if (index < kParameterImage) {
        p.setBrush(QColor(192, 192, 192));
        p.drawRect(1, 2, 10, 9);
        p.fillRect(3, 4, 6, 2, QColor(96, 96, 96));
    } else {
        p.setBrush(QColor(224, 224, 224));
        p.drawEllipse(2, 2, 8, 8);
        p.drawLine(6, 6, 6, 3);
    }
    // Takes the shape offset off again: picture 7 gives state 3 and gets both the socket and the
    // line, picture 4 gives 0 and stays plain.
    const int state = index % kParameterImage;
    if (state & 1) {
        p.setPen(QColor(0, 0, 128));
        p.setBrush(QColor(64, 96, 224));
        p.drawEllipse(10, 1, 5, 5);
    }
    if (state & 2) {
        p.setPen(QPen(QColor(0, 128, 0), 2));
        p.drawPolyline(QPolygon({QPoint(2, 14), QPoint(6, 11), QPoint(9, 13), QPoint(14, 9)}));
    }
    return QIcon(QPixmap::fromImage(image));
}

QLabel* FormLabel(QWidget* parent, int x, int y, const QString& text, int width = 90)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, width, 15);
    return label;
}

// The maximum of 100 is a starting value: the smoothing field gets its own limits in the
// constructor, and ShowParameter sets the range of the two limit fields from the parameter.
KSNumberEdit* LimitEdit(QWidget* parent, int x, int y, int width)
{
    auto* edit = new KSNumberEdit(parent);
    edit->setGeometry(x, y, width, 21);
    edit->SetMax(100.0);
    edit->SetIncrement(1.0);
    return edit;
}

// The parameter's name and range stand at kValueX up to the pages' right edge, their captions at
// kCaptionX.
constexpr int kCaptionX = 244;
constexpr int kValueX = 330;
constexpr int kValueRight = 525;
constexpr int kPagesX = 239;

// Sets a value label's text. A text wider than its place (a range in milliseconds or seconds)
// takes the room up to the window's edge and the room its caption leaves; when that is not
// enough, the caption moves left as far as the pages' left edge.
void SetValueText(QLabel* value, QLabel* caption, const QString& text, int windowWidth)
{
    value->setText(text);
    // Measured in the label's own font, with 2 pixels to spare.
    const int needed = value->fontMetrics().size(0, text).width() + 2;
    // The caption goes back to its usual place first, because an earlier long text may have moved
    // it.
    caption->setGeometry(kCaptionX, caption->y(), kValueX - 2 - kCaptionX, caption->height());
    if (needed <= kValueRight - kValueX) {
        value->setGeometry(kValueX, value->y(), kValueRight - kValueX, value->height());
        return;
    }
    // In a window 535 wide, right is 533. A text needing 210 pixels starts at 323 and the caption
    // stays at 244. One needing 240 beside a caption of 70 would start at 293, but is held at 239
    // + 70 = 309; the caption moves to 239 and the text is cut to 224 pixels.
    const int right = windowWidth - 2;
    const int captionWidth = caption->fontMetrics().size(0, caption->text()).width() + 4;
    const int left = std::max(right - needed, kPagesX + captionWidth);
    const int captionX = std::min(kCaptionX, left - captionWidth);
    caption->setGeometry(captionX, caption->y(), left - captionX, caption->height());
    value->setGeometry(left, value->y(), right - left, value->height());
}

// Decides which properties get a tree row: the kinds up to SGKindRange, by the order of the
// enumeration, whose range is not a single value. BuildTree and ContraptionState must both use
// this test, or a contraption's picture would show states that none of its rows has.
bool Listed(const SGPropertyInfo& info)
{
    return info.Kind() <= SGKindRange && info.Minimum() != info.Maximum();
}

} // namespace

// Builds the controls once at fixed places; what they show comes later from Prepare. The learn
// port calls back into MidiLearn with the key it received.
TConfigAutomationForm::TConfigAutomationForm(std::function<bool()> midiControllersEnabled,
                                             pf::UiPostReceivers* receivers, QWidget* parent)
    : QDialog(parent),
      midiEnabled_(std::move(midiControllersEnabled)),
      learn_(std::make_unique<pf::MidiLearnPort>(receivers, [this](int key) { MidiLearn(key); }))
{
    setObjectName(QStringLiteral("ConfigAutomationForm"));
    setWindowTitle(QStringLiteral("Parameter Modulation"));
    setFixedSize(535, 399);
    // The order must match the numbers that SetImage gets: states 0 to 3 for contraptions, then 4
    // to 7 for parameters.
    for (int i = 0; i < 8; ++i)
        images_[static_cast<std::size_t>(i)] = StateImage(i);

    FormLabel(this, 11, 6, QStringLiteral("Parameters:"));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("TreeView1"));
    tree_->setGeometry(10, 22, 217, 344);
    tree_->setHeaderHidden(true);
    tree_->setIndentation(19);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    parameterCaption_ = FormLabel(this, kCaptionX, 25, QStringLiteral("Parameter:"), 84);
    parameterName_ = FormLabel(this, kValueX, 25, {}, kValueRight - kValueX);
    totalRangeCaption_ = FormLabel(this, kCaptionX, 47, QStringLiteral("Total Range:"), 84);
    totalRange_ = FormLabel(this, kValueX, 47, {}, kValueRight - kValueX);

    pages_ = new QTabWidget(this);
    pages_->setGeometry(239, 74, 286, 291);
    // Made without a parent because addTab hands the pages to the tab widget, which then owns
    // them.
    auto* sources = new QWidget;
    auto* mapping = new QWidget;
    pages_->addTab(sources, QStringLiteral("Sources"));
    pages_->addTab(mapping, QStringLiteral("Mapping"));

    automate_ = new QCheckBox(QStringLiteral("Automate"), sources);
    automate_->setGeometry(10, 6, 97, 17);
    // Stays hidden until ShowParameter finds a controller that can have a channel.
    automate_->hide();
    rows_[0] = new pf::MidiSourceRow(sources);
    rows_[0]->move(9, 32);
    rows_[1] = new pf::MidiSourceRow(sources);
    rows_[1]->move(9, 149);

    rangeLabels_[0] = FormLabel(mapping, 11, 11, QStringLiteral("Upper Limit:"), 82);
    upper_ = LimitEdit(mapping, 95, 8, 128);
    upperUnits_ = FormLabel(mapping, 227, 11, {}, 50);
    rangeLabels_[1] = FormLabel(mapping, 11, 38, QStringLiteral("Lower Limit:"), 82);
    lower_ = LimitEdit(mapping, 95, 35, 128);
    lowerUnits_ = FormLabel(mapping, 227, 38, {}, 50);
    rangeLabels_[2] = FormLabel(mapping, 11, 65, QStringLiteral("Smoothing:"), 82);
    smoothing_ = LimitEdit(mapping, 95, 62, 92);
    smoothing_->SetMin(0.0);
    smoothing_->SetMax(60.0);
    rangeLabels_[6] = FormLabel(mapping, 194, 65, QStringLiteral("(seconds)"), 80);
    // Above the graph's frame, which it would reach beside it.
    rangeLabels_[3] = FormLabel(mapping, 11, 84, QStringLiteral("Mapping Curve:"), 100);
    rangeLabels_[4] = FormLabel(mapping, 20, 119, QStringLiteral("Input:"), 44);
    rangeLabels_[5] = FormLabel(mapping, 20, 249, QStringLiteral("Output:"), 66);
    mapInput_ = new QLabel(mapping);
    mapInput_->setGeometry(65, 168, 26, 15);
    mapInput_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mapOutput_ = new QLabel(mapping);
    mapOutput_->setGeometry(89, 249, 79, 15);
    mapOutput_->setAlignment(Qt::AlignCenter);
    QPalette face = mapOutput_->palette();
    face.setColor(QPalette::Window, pf::ColorOf(pf::SysColor::BtnFace));
    mapOutput_->setPalette(face);
    mapOutput_->setAutoFillBackground(true);
    curve_ = new pf::MappingCurveEditor(mapInput_, mapOutput_, mapping);
    curve_->move(95, 100);
    // The curve editor asks for its output text here, so the text follows the limits that the two
    // fields hold at that moment.
    curve_->outputText = [this](double output) { return OutputText(output); };

    // Neither button is the dialog's default: Return in a field must not close it. A focused
    // button still takes Return and Enter as it takes Space (eventFilter).
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setGeometry(444, 372, 81, 23);
    close_->setAutoDefault(false);
    help_ = new QPushButton(QStringLiteral("&Help"), this);
    help_->setGeometry(358, 372, 81, 23);
    help_->setAutoDefault(false);
    for (QPushButton* button : {close_, help_})
        button->installEventFilter(this);
    tree_->installEventFilter(this);
    setTabOrder(tree_, pages_);
    setTabOrder(pages_, close_);
    setTabOrder(close_, help_);
    connect(close_, &QPushButton::clicked, this, &TConfigAutomationForm::CloseClick);
    const auto showHelp = [] {
        // The help port is looked up at the time of the click and may be null; then nothing
        // happens.
        if (PFHelp* help = pf::GetUiPorts().help)
            help->ShowHelpContext(kHelpTopic);
    };
    connect(help_, &QPushButton::clicked, this, showHelp);
    // F1 opens the same page as the Help button, from wherever the focus is in the dialog, the
    // open list of a combo box included.
    pf::AddHelpKey(*this, showHelp);
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                // Only a parameter can be selected: a contraption keeps the old selection (the
                // moving keys pass over contraption rows: MoveByKey).
                if (current && !current->parent()) {
                    // Without the blocker, putting the old row back would raise this signal again
                    // and fill the pages a second time for a parameter that is still shown. With
                    // no previous row the tree is left without a current one.
                    const QSignalBlocker block(tree_);
                    tree_->setCurrentItem(previous);
                    return;
                }
                TreeChange();
            });
    // Connected to clicked, not toggled: setChecked in ShowParameter and AutomateClick does not
    // emit clicked, so showing a state cannot be taken for an edit.
    connect(automate_, &QCheckBox::clicked, this, &TConfigAutomationForm::AutomateClick);
    upper_->OnChange = [this](KSNumberEdit*, double value) { LimitChanged(true, value); };
    lower_->OnChange = [this](KSNumberEdit*, double value) { LimitChanged(false, value); };
    smoothing_->OnChange = [this](KSNumberEdit*, double value) {
        // Null for the preset number and for controllers without limits and smoothing.
        if (continuous_)
            pf::EditMapping(*continuous_, [&] { continuous_->SetSmoothing(static_cast<float>(value)); });
    };
    ConnectRow(0);
    ConnectRow(1);
}

TConfigAutomationForm::~TConfigAutomationForm() = default;

pf::UiWindowId TConfigAutomationForm::WindowId() const { return learn_->WindowId(); }

// ---- Tree

void TConfigAutomationForm::Execute(PFContraption* contraption, int propertyIndex)
{
    // The tree must be filled before exec, which does not return until the dialog is closed.
    Prepare(contraption, propertyIndex);
    exec();
}

// Fills the dialog without opening it. The contraption's row is expanded and the property with
// this table index selected. An index that matches no listed property, such as -1, selects
// nothing.
void TConfigAutomationForm::Prepare(PFContraption* contraption, int propertyIndex)
{
    preselected_ = contraption;
    preselectedIndex_ = propertyIndex;
    BuildTree();
}

void TConfigAutomationForm::SetImage(QTreeWidgetItem* item, int image)
{
    // The icon test is needed for new rows: their missing image number reads as 0, so picture 0
    // would seem to be set already and a contraption with state 0 would get no icon.
    if (item->data(0, kImageRole).toInt() == image && !item->icon(0).isNull())
        return;
    item->setData(0, kImageRole, image);
    item->setIcon(0, images_[static_cast<std::size_t>(image)]);
}

void TConfigAutomationForm::BuildTree()
{
    // Clearing and filling the tree would otherwise send current item changes to TreeChange while
    // the rows are half built. TreeChange is called once by hand at the end instead.
    const QSignalBlocker block(tree_);
    tree_->clear();
    pages_->setCurrentIndex(0);
    QTreeWidgetItem* expand = nullptr;
    QTreeWidgetItem* select = nullptr;
    PFDocument* doc = PFDocument::Instance();
    // Without a document the tree stays empty, and TreeChange then clears both pages.
    const int count = doc ? doc->ContraptionCount() : 0;
    for (int k = 0; k < count; ++k) {
        PFContraption* c = doc->GetContraption(k);
        SGPropertyTable& table = c->Properties();
        if (table.Count() < 1)
            continue;
        auto* root = new QTreeWidgetItem(tree_, {QString::fromStdString(c->Name())});
        // The row holds a plain pointer, which TreeChange and UpdateStateImages use again, so the
        // tree must not be used after the contraption is deleted.
        root->setData(0, kDataRole, QVariant::fromValue(static_cast<void*>(c)));
        // Enabled but not selectable. The row can still become current, which the
        // currentItemChanged handler undoes.
        root->setFlags(Qt::ItemIsEnabled);
        if (c == preselected_)
            expand = root;
        int rootState = 0;
        auto* preset = new QTreeWidgetItem(root, {QStringLiteral("Preset Number")});
        // Index -1 marks the preset number, which is not in the property table; ShowParameter
        // takes a negative index as the preset.
        preset->setData(0, kDataRole, -1);
        const int presetState = StateOf(pf::GetPresetControllerLocked(*c));
        SetImage(preset, kParameterImage + presetState);
        rootState |= presetState;
        for (int i = 0; i < table.Count(); ++i) {
            const SGPropertyInfo& info = table.GetPropertyInfo(i);
            if (!Listed(info))
                continue;
            auto* item = new QTreeWidgetItem(root, {QString::fromStdString(info.Name())});
            item->setData(0, kDataRole, i);
            const int state = StateOf(pf::GetControllerLocked(*c, i));
            SetImage(item, kParameterImage + state);
            // The contraption shows what occurs in any of its rows: one mapped parameter (1) and
            // another automated one (2) give it picture 3, even though no single parameter is
            // both.
            rootState |= state;
            if (c == preselected_ && i == preselectedIndex_)
                select = item;
        }
        SetImage(root, rootState);
    }
    if (expand)
        expand->setExpanded(true);
    // With nothing to select this passes null, which leaves the tree without a current row.
    tree_->setCurrentItem(select);
    if (!select)
        tree_->clearSelection();
    TreeChange();
    tree_->setFocus();
    curve_->Reset();
}

// The rows in the order they stand in the tree, those of collapsed contraptions included.
// MoveByKey counts positions in this list, so moving down goes straight on into the next
// contraption.
std::vector<QTreeWidgetItem*> TConfigAutomationForm::ParameterRows() const
{
    std::vector<QTreeWidgetItem*> rows;
    for (int r = 0; r < tree_->topLevelItemCount(); ++r) {
        QTreeWidgetItem* root = tree_->topLevelItem(r);
        for (int k = 0; k < root->childCount(); ++k)
            rows.push_back(root->child(k));
    }
    return rows;
}

// Works out a target position, then clamps it to the list. Returns true when the key is used up,
// even if the row stays the same, and false when the tree should handle the key itself.
bool TConfigAutomationForm::MoveByKey(int key)
{
    const std::vector<QTreeWidgetItem*> rows = ParameterRows();
    // Signed, so that an empty list gives -1 and is recognised below.
    const long last = static_cast<long>(rows.size()) - 1;
    const auto at = std::find(rows.begin(), rows.end(), tree_->currentItem());
    // With no current parameter this is -1: Down then leads to 0 by itself, while Up and the page
    // keys choose the first row explicitly.
    const long current = at == rows.end() ? -1 : at - rows.begin();
    // A page: the parameter rows the tree shows at once.
    const long page = std::max(1, tree_->viewport()->height() / std::max(1, tree_->sizeHintForRow(0)) - 1);
    long to = 0;
    switch (key) {
    case Qt::Key_Down:
        to = current + 1;
        break;
    case Qt::Key_Up:
        to = current < 0 ? 0 : current - 1;
        break;
    case Qt::Key_Right:
        // With a current parameter the tree handles Right itself; without one the key goes to the
        // first row.
        if (current >= 0)
            return false;
        break;
    case Qt::Key_Left:
        // A contraption row is never current: Left stays on the parameter.
        to = std::max(current, 0L);
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = last;
        break;
    case Qt::Key_PageDown:
        to = current < 0 ? 0 : current + page;
        break;
    case Qt::Key_PageUp:
        to = current < 0 ? 0 : current - page;
        break;
    default:
        return false;
    }
    // Nothing to move to, but the key is still used up.
    if (last < 0)
        return true;
    // Keeps the ends fixed: with 10 rows, a step of 6 from row 8 aims at 14 and lands on 9, and Up
    // on the first row stays there.
    QTreeWidgetItem* item = rows[static_cast<std::size_t>(std::clamp(to, 0L, last))];
    // The target may lie in a collapsed contraption.
    item->parent()->setExpanded(true);
    tree_->setCurrentItem(item);  // current and selected, as a click makes it
    item->setSelected(true);
    tree_->scrollToItem(item);
    return true;
}

// Sees the keys of the tree and the two buttons before they do. Returning true keeps a key from
// them; anything not used here goes on to QDialog.
bool TConfigAutomationForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Arrows and Enter on the number pad carry this modifier and should count as plain keys.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (watched == close_ || watched == help_) {
        // No default button here, so Qt would pass Return on to the dialog, which ignores it.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // Holding the key down clicks once; the repeats are swallowed without a click.
            if (!key->isAutoRepeat())
                static_cast<QPushButton*>(watched)->click();
            return true;
        }
    } else if (watched == tree_ && mods == Qt::NoModifier) {
        // The moving keys go from parameter to parameter (MoveByKey); the rest are the tree's own.
        if (MoveByKey(key->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Finds a row by what it stands for: -2 is the contraption's own row, -1 its preset number, 0 and
// up an index in the property table. Returns null when there is no such row, as for a property
// that is not listed.
QTreeWidgetItem* TConfigAutomationForm::ItemOf(const PFContraption& contraption, int propertyIndex) const
{
    for (int r = 0; r < tree_->topLevelItemCount(); ++r) {
        QTreeWidgetItem* root = tree_->topLevelItem(r);
        if (root->data(0, kDataRole).value<void*>() != &contraption)
            continue;
        if (propertyIndex == -2)
            return root;
        for (int k = 0; k < root->childCount(); ++k) {
            if (root->child(k)->data(0, kDataRole).toInt() == propertyIndex)
                return root->child(k);
        }
    }
    return nullptr;
}

// Collects the state afresh from the controllers. Changing just the edited parameter's bits would
// not do: when its mapping goes, the contraption must stay marked if another parameter is still
// mapped.
int TConfigAutomationForm::ContraptionState(PFContraption& contraption)
{
    int state = StateOf(pf::GetPresetControllerLocked(contraption));
    SGPropertyTable& table = contraption.Properties();
    for (int i = 0; i < table.Count(); ++i) {
        if (Listed(table.GetPropertyInfo(i)))
            state |= StateOf(pf::GetControllerLocked(contraption, i));
    }
    return state;
}

// Refreshes just the current row and its contraption, which is enough because the edits here go to
// the selected parameter. controller_ must still belong to the current row.
void TConfigAutomationForm::UpdateStateImages()
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item || !item->parent())
        return;
    auto* c = static_cast<PFContraption*>(item->parent()->data(0, kDataRole).value<void*>());
    SetImage(item->parent(), ContraptionState(*c));
    SetImage(item, kParameterImage + StateOf(controller_));
    tree_->viewport()->update();
}

// ---- Selected parameter

void TConfigAutomationForm::TreeChange()
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (item && item->parent()) {
        auto* c = static_cast<PFContraption*>(item->parent()->data(0, kDataRole).value<void*>());
        ShowParameter(*c, item->data(0, kDataRole).toInt(), item->parent()->text(0) + "." + item->text(0));
    } else {
        ClearParameter();
    }
    // Runs after the pointers are set; continuous_ is null when the parameter has no mapping curve
    // to edit, and the editor is told so too.
    curve_->SetController(continuous_);
}

// The state with no parameter selected. Nulling the pointers is what makes the field handlers and
// OutputText do nothing.
void TConfigAutomationForm::ClearParameter()
{
    controller_ = nullptr;
    continuous_ = nullptr;
    info_ = nullptr;
    SetValueText(parameterName_, parameterCaption_, {}, width());
    SetValueText(totalRange_, totalRangeCaption_, {}, width());
    rows_[0]->SetCaption(QStringLiteral("MIDI Control Source"));
    rows_[0]->DisableAll();
    rows_[1]->DisableAll();
    rows_[1]->hide();
    automate_->hide();
    EnableMappingPage(false);
}

void TConfigAutomationForm::EnableMappingPage(bool enabled)
{
    for (QLabel* label : rangeLabels_)
        label->setEnabled(enabled);
    for (KSNumberEdit* edit : {upper_, lower_, smoothing_})
        edit->setEnabled(enabled);
    // The unit texts belong to one parameter, so they go when the page is disabled; ShowParameter
    // writes new ones after enabling it.
    if (!enabled) {
        upperUnits_->clear();
        lowerUnits_->clear();
    }
}

void TConfigAutomationForm::ShowParameter(PFContraption& contraption, int index, const QString& name)
{
    SetValueText(parameterName_, parameterCaption_, name, width());
    // Reset before the branches, since the preset branch sets just controller_: info_ and
    // continuous_ must not stay on the parameter shown before.
    controller_ = nullptr;
    continuous_ = nullptr;
    info_ = nullptr;
    if (index < 0) {
        SetValueText(totalRange_, totalRangeCaption_, QStringLiteral("1 to 20"), width());
        controller_ = pf::GetPresetControllerLocked(contraption);
    } else {
        info_ = &contraption.Properties().GetPropertyInfo(index);
        const SGPropertyUnits& units = info_->Units();
        std::string range;
        if (info_->Kind() == SGKindBool) {
            range = "true or false";
        } else if (info_->Kind() == SGKindInt && &units == &SGAbstractUnits::Instance()) {
            range = std::to_string(static_cast<int>(info_->Minimum())) + " to " +
                    std::to_string(static_cast<int>(info_->Maximum()));
        } else if (&units == &SGPanningUnits::Instance()) {
            range = "-100% (left) to 100% (right)";
        } else {
            range = units.Format(info_->Minimum()) + " to " + units.Format(info_->Maximum());
        }
        SetValueText(totalRange_, totalRangeCaption_, QString::fromStdString(range), width());
        controller_ = pf::GetControllerLocked(contraption, index);
        // Gives null for a missing controller and for one of another kind; the mapping page is
        // then disabled.
        continuous_ = dynamic_cast<PFContinuousPropertyController*>(controller_);
    }
    if (continuous_) {
        const SGPropertyUnits& units = info_->Units();
        EnableMappingPage(true);
        // The fields work in display units, so limits are converted on the way in here and on the
        // way back in LimitChanged.
        const double low = units.ToDisplay(info_->Minimum());
        const double high = units.ToDisplay(info_->Maximum());
        for (KSNumberEdit* edit : {upper_, lower_}) {
            edit->SetIntegersOnly(info_->Kind() == SGKindInt);
            edit->SetRange(low, high);
        }
        upper_->SetValue(units.ToDisplay(continuous_->UpperLimit()));
        lower_->SetValue(units.ToDisplay(continuous_->LowerLimit()));
        // Stored in single precision: 0.2 comes back as 0.2, not as the float's 0.200000002980232.
        smoothing_->SetValue(pf::DecimalOfFloat(continuous_->SmoothingTime()));
        for (KSNumberEdit* edit : {upper_, lower_, smoothing_})
            edit->ShowValue();
        upperUnits_->setText(QString::fromStdString(units.UnitName()));
        lowerUnits_->setText(QString::fromStdString(units.UnitName()));
    } else {
        EnableMappingPage(false);
    }
    // Name and total range stay visible, but without a controller there is nothing to edit on
    // either page.
    if (!controller_) {
        rows_[0]->SetCaption(QStringLiteral("MIDI Control Source"));
        rows_[0]->DisableAll();
        rows_[1]->DisableAll();
        rows_[1]->hide();
        automate_->hide();
        return;
    }
    // The automation window has no channels for int parameters.
    const bool automatable = dynamic_cast<PFIntegerPropertyController*>(controller_) == nullptr;
    automate_->setVisible(automatable);
    automate_->setChecked(pf::IsAutomated(*controller_));
    // Both hooks are needed, since the box must be able to undo what it does; AutomateClick makes
    // the same test.
    automate_->setEnabled(channels_.add && channels_.remove);
    const bool learn = midiEnabled_ && midiEnabled_();
    rows_[0]->Fill(*controller_->PrimaryClient(), learn);
    // Raised whether or not this parameter has a second source, so that a toggle pressed for the
    // previous one does not stay down on a row about to be hidden.
    rows_[1]->SetLearnDown(false);
    if (PFMidiControlClient* secondary = controller_->SecondaryClient()) {
        rows_[0]->SetCaption(QStringLiteral("MIDI Control Source ( Center Value ) "));
        rows_[1]->SetCaption(QStringLiteral("MIDI Control Source ( Width ) "));
        rows_[1]->Fill(*secondary, learn);
        rows_[1]->show();
    } else {
        rows_[0]->SetCaption(QStringLiteral("MIDI Control Source"));
        rows_[1]->hide();
    }
}

// Turns a curve output from 0 to 1 into a value between the limits. The interpolation is done in
// display units: limits 20 and 80 with output 0.25 give 35, which is converted back because Format
// takes the parameter's own unit. Empty when no property is shown, as for the preset number.
QString TConfigAutomationForm::OutputText(double output) const
{
    if (!info_)
        return {};
    const SGPropertyUnits& units = info_->Units();
    const double l = lower_->Value();
    const double u = upper_->Value();
    return QString::fromStdString(units.Format(units.FromDisplay(l + (u - l) * output)));
}

// ---- Sources

PFMidiControlClient* TConfigAutomationForm::Client(int row) const
{
    // Null when no parameter with a controller is selected, and for row 1 also when the controller
    // has a single source. Callers must test for it.
    if (!controller_)
        return nullptr;
    return row == 0 ? controller_->PrimaryClient() : controller_->SecondaryClient();
}

void TConfigAutomationForm::ConnectRow(int row)
{
    pf::MidiSourceRow* r = rows_[row];
    // Looks the client up at each edit instead of keeping it, so the handlers are connected once
    // and follow the selection.
    auto edit = [this, row](pf::SourcePart part, int value) {
        if (PFMidiControlClient* client = Client(row)) {
            rows_[row]->WriteEdit(*client, part, value);
            UpdateStateImages();
            MarkDocumentModified();
        }
    };
    r->OnKindChanged = [edit](int item) { edit(pf::SourcePart::Kind, item); };
    r->OnChannelChanged = [edit](int channel) { edit(pf::SourcePart::Channel, channel); };
    r->OnNumberChanged = [edit](double value) { edit(pf::SourcePart::Number, static_cast<int>(value)); };
    // The key does not arrive here: pressing the toggle arms the port, and the key comes later
    // through MidiLearn, which finds the row by its toggle.
    r->OnLearnClicked = [this, row](bool down) {
        PFMidiControlClient* client = Client(0);
        if (!client)
            return;
        if (down)
            learn_->Arm(client->Server());
        else
            learn_->Disarm();
        if (row == 0)
            MarkDocumentModified();
    };
}

// Gives the key to the first row that has a source and its learn toggle down, then stops, so one
// key sets one source. With no toggle down the key is dropped.
void TConfigAutomationForm::MidiLearn(int key)
{
    for (int row = 0; row < 2; ++row) {
        PFMidiControlClient* client = Client(row);
        if (!client || !rows_[row]->LearnDown())
            continue;
        rows_[row]->Learn(*client, key);
        UpdateStateImages();
        MarkDocumentModified();
        return;
    }
}

void TConfigAutomationForm::AutomateClick(bool checked)
{
    if (!controller_ || !channels_.add || !channels_.remove)
        return;
    if (checked)
        channels_.add(*controller_);
    else
        channels_.remove(*controller_);
    // Shows the controller's mode as it is after the hook has run, so the box does not claim a
    // channel that was not made or removed.
    automate_->setChecked(pf::IsAutomated(*controller_));
    UpdateStateImages();
    MarkDocumentModified();
}

// ---- Mapping

void TConfigAutomationForm::LimitChanged(bool upper, double value)
{
    if (!continuous_ || !info_)
        return;
    const double limit = info_->Units().FromDisplay(value);
    PFContinuousPropertyController& c = *continuous_;
    // SetLimits takes both limits, lower first, so the one not edited is read back from the
    // controller and passed on unchanged.
    pf::EditMapping(c, [&] {
        if (upper)
            c.SetLimits(c.LowerLimit(), limit);
        else
            c.SetLimits(limit, c.UpperLimit());
    });
}

// ---- Closing

void TConfigAutomationForm::CloseClick()
{
    // There is nothing to apply, as the edits were written to the controllers while they were
    // made. Escape does not come this way; it ends in QDialog's own reject.
    MarkDocumentModified();
    accept();
}

// Hiding is common to the ways of closing the dialog, by button, Escape or window frame, so
// learning is ended here and not in CloseClick.
void TConfigAutomationForm::hideEvent(QHideEvent* event)
{
    learn_->Disarm();
    // A key posted before the hiding finds no toggle down.
    rows_[0]->SetLearnDown(false);
    rows_[1]->SetLearnDown(false);
    QDialog::hideEvent(event);
}
