/*
 * Builds the group box for one MIDI source and translates between its controls and a client's
 * kind, channel and number. Showing a source goes from the client through Fill and ShowSource to
 * the controls. Edits travel the other way: the controls call the On... callbacks, and the owner
 * answers with WriteEdit, which changes the client. A learned key takes a third path through
 * Learn, which updates both the controls and the client. The table of kinds ties the combo's item
 * positions to the source kinds in both directions.
 */
#include "automation/MidiSourceRow.h"

#include <algorithm>
#include <array>

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

#include "controls/KSNumberEdit.h"
#include "patch/PFMidiControl.h"
#include "toolbars/ToolbarButton.h"

namespace pf {

namespace {

struct KindItem {
    const char* caption;
    uint8_t kind;
};
// The position in this table is the combo's item index, because the constructor adds the captions
// in this order. "(None)" must stay first, since SourceKindToItem falls back to 0 for a kind it
// does not find.
constexpr std::array<KindItem, 6> kKindItems{{
    {"(None)", MidiSourceNone},
    {"7 bit Control Change", MidiSourceControl7},
    {"14 bit Control Change", MidiSourceControl14},
    {"Program Change", MidiSourceProgram},
    {"Channel Pressure", MidiSourcePressure},
    {"Pitch Bend", MidiSourcePitchBend},
}};

// The learn toggle's picture: a five-pin socket with a spark, on the colour the glyph code takes
// as transparent (its bottom-left pixel).
QImage LearnGlyph()
{
    // The drawing must leave the bottom-left pixel in this colour. The ellipse starts at column 1,
    // so pixel (0, 15) keeps the fill.
    const QColor transparent(255, 0, 255);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(transparent);
    QPainter p(&image);
    p.setPen(QColor(0, 0, 0));
    p.setBrush(QColor(128, 128, 128));
    p.drawEllipse(1, 4, 11, 11);
    for (QPoint pin : {QPoint(4, 9), QPoint(9, 9), QPoint(6, 12), QPoint(5, 7), QPoint(8, 7)})
        p.fillRect(pin.x(), pin.y(), 1, 1, QColor(255, 255, 255));
    p.setPen(QColor(192, 0, 0));
    p.drawLine(12, 0, 14, 3);
    p.drawLine(14, 3, 11, 3);
    p.drawLine(11, 3, 13, 6);
    return image;
}

QLabel* RowLabel(QWidget* parent, int x, int y, const char* text)
{
    // The width of 84 is provisional; the constructor resizes each label to its text once the font
    // has been measured.
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setGeometry(x, y, 84, 15);
    return label;
}

} // namespace

int SourceKindToItem(uint8_t kind)
{
    for (std::size_t i = 0; i < kKindItems.size(); ++i) {
        if (kKindItems[i].kind == kind)
            return static_cast<int>(i);
    }
    return 0;
}

uint8_t ItemToSourceKind(int item)
{
    // Covers a combo without a selection too, where Qt reports index -1.
    if (item < 0 || item >= static_cast<int>(kKindItems.size()))
        return MidiSourceNone;
    return kKindItems[static_cast<std::size_t>(item)].kind;
}

int NumberForKind(uint8_t kind, int number)
{
    if (kind == MidiSourceControl7)
        return number;
    if (kind != MidiSourceControl14)
        return 0;
    // The numbers from kMidiControl14Pairs up are the low halves of the pairs, so one subtraction
    // leads to the pair's own number: kMidiControl14Pairs + 1 becomes 1. A number still too large
    // after that belongs to no pair and becomes 0.
    if (number >= kMidiControl14Pairs)
        number -= kMidiControl14Pairs;
    return number >= kMidiControl14Pairs ? 0 : number;
}

MidiSourceRow::MidiSourceRow(QWidget* parent) : QGroupBox(QStringLiteral("MIDI Control Source"), parent)
{
    // The kind combo follows its own label; the channel and number follow the widest of theirs.
    // Widths come from the font, so that every text shows whole.
    const QFontMetrics fm = fontMetrics();
    kindLabel_ = RowLabel(this, 15, 23, "Controller:");
    channelLabel_ = RowLabel(this, 15, 49, "Channel:");
    numberLabel_ = RowLabel(this, 15, 75, "Control Number:");
    int labelWidth = 0;
    for (QLabel* label : {channelLabel_, numberLabel_})
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(label->text()) + 6);
    kindLabel_->resize(fm.horizontalAdvance(kindLabel_->text()) + 6, 15);
    channelLabel_->resize(labelWidth, 15);
    numberLabel_->resize(labelWidth, 15);
    // With a widest label text of 84 pixels, labelWidth is 90 and fieldX is max(100, 15 + 90 + 4)
    // = 109. A kind label text of 60 pixels puts the kind combo at min(109, 15 + 66 + 4) = 85.
    const int fieldX = std::max(100, 15 + labelWidth + 4);
    const int kindX = std::min(fieldX, 15 + kindLabel_->width() + 4);
    kind_ = new QComboBox(this);
    int kindWidth = 145;
    for (const KindItem& item : kKindItems) {
        kind_->addItem(QString::fromLatin1(item.caption));
        kindWidth = std::max(kindWidth, fm.horizontalAdvance(QString::fromLatin1(item.caption)) + 36);
    }
    kind_->setGeometry(kindX, 20, kindWidth, 21);
    channel_ = new QComboBox(this);
    channel_->setGeometry(fieldX, 46, 60, 21);
    for (int c = 1; c <= kMidiChannels; ++c)
        channel_->addItem(QString::number(c));
    number_ = new KSNumberEdit(this);
    number_->setGeometry(fieldX, 72, 60, 21);
    number_->SetIntegersOnly(true);
    number_->SetMax(96.0);
    number_->SetIncrement(1.0);
    // The box must hold the kind combo with its margin, and the number field with the learn button
    // beside it. With kindX 85, kindWidth 170 and fieldX 109 the candidates are 259, 269 and 216,
    // so the box is 269 wide and the learn button starts at 231, clear of the number field, which
    // ends at 169.
    const int width = std::max({259, kindX + kindWidth + 14, fieldX + 60 + 23 + 24});
    resize(width, 105);
    learn_ = new TToolbarButtonKS(this);
    learn_->setGeometry(width - 38, 71, 23, 22);
    learn_->SetGlyph(LearnGlyph());
    // Being allowed up while alone in its group lets a second click release the button, which
    // makes it a toggle.
    learn_->SetAllowAllUp(true);
    learn_->SetGroupIndex(1);
    learn_->setToolTip(QStringLiteral("Learn"));

    // activated: the user's picks only, never a change made from code.
    connect(kind_, &QComboBox::activated, this, [this](int item) {
        if (OnKindChanged)
            OnKindChanged(item);
    });
    connect(channel_, &QComboBox::activated, this, [this](int channel) {
        if (OnChannelChanged)
            OnChannelChanged(channel);
    });
    number_->OnChange = [this](KSNumberEdit*, double value) {
        if (OnNumberChanged)
            OnNumberChanged(value);
    };
    learn_->OnClick = [this](TToolbarButtonKS* button) {
        if (OnLearnClicked)
            OnLearnClicked(button->Down());
    };
}

void MidiSourceRow::SetCaption(const QString& caption)
{
    setTitle(caption);
    // Only ever widens the box, so a short caption cannot cut into the controls laid out by the
    // constructor.
    resize(std::max(width(), fontMetrics().horizontalAdvance(caption) + 44), height());
}

void MidiSourceRow::Fill(const PFMidiControlClient& client, bool learnEnabled)
{
    // Undoes DisableAll, which disables the box and each control separately. Enabling the box
    // alone would not bring back children that were disabled explicitly; the channel and number
    // controls follow through ShowSource.
    setEnabled(true);
    kind_->setEnabled(true);
    kindLabel_->setEnabled(true);
    uint8_t kind = MidiSourceNone;
    int channel = 0;
    int number = 0;
    client.GetSource(kind, channel, number);
    learn_->SetDown(false);
    learn_->setEnabled(learnEnabled);
    ShowSource(kind, channel, number);
}

void MidiSourceRow::ShowSource(uint8_t kind, int channel, int number)
{
    kind_->setCurrentIndex(SourceKindToItem(kind));
    // The kind's number limit is set before the number goes into the field, so that the value
    // meets the limit of its own kind and not that of the source shown before.
    UpdateControls(kind);
    // A channel outside the list shows as the first one; only the display changes, not the client.
    channel_->setCurrentIndex(channel >= 0 && channel < kMidiChannels ? channel : 0);
    number_->SetValue(number);
    number_->ShowValue();
}

void MidiSourceRow::UpdateControls(uint8_t kind)
{
    const bool none = kind == MidiSourceNone;
    const bool numbered = kind == MidiSourceControl7 || kind == MidiSourceControl14;
    channel_->setEnabled(!none);
    channelLabel_->setEnabled(!none);
    number_->setEnabled(numbered);
    numberLabel_->setEnabled(numbered);
    // For kinds without a number the field is disabled and its last limit stays.
    if (numbered)
        number_->SetMax(kind == MidiSourceControl14 ? kMidiControl14Pairs - 1 : kMidiLastControl7);
}

void MidiSourceRow::WriteEdit(PFMidiControlClient& client, SourcePart part, int value)
{
    uint8_t kind = MidiSourceNone;
    int channel = 0;
    int number = 0;
    // The client takes its source as a whole, so the current one is read first and only the edited
    // part replaced.
    client.GetSource(kind, channel, number);
    switch (part) {
    case SourcePart::Kind:
        kind = ItemToSourceKind(value);
        // The number has to be converted with the new kind, before both go to the client together.
        number = NumberForKind(kind, number);
        break;
    case SourcePart::Channel:
        channel = value;
        break;
    case SourcePart::Number:
        number = value;
        break;
    }
    client.SetSource(kind, channel, number);
    // Only a new kind can alter the number or the enabling; after a channel or number edit the
    // controls already show what the user chose.
    if (part == SourcePart::Kind) {
        number_->SetValue(number);
        number_->ShowValue();
        UpdateControls(kind);
    }
}

// The key carries kind, channel and number together, so the whole source is replaced and nothing
// of the old one is kept.
void MidiSourceRow::Learn(PFMidiControlClient& client, int key)
{
    uint8_t kind = 0;
    int channel = 0;
    int number = 0;
    DecodeMidiControlKey(key, kind, channel, number);
    ShowSource(kind, channel, number);
    client.SetSource(kind, channel, number);
    learn_->SetDown(false);
}

void MidiSourceRow::DisableAll()
{
    // The toggle is released here by code alone; an owner that armed a learn has to disarm it
    // itself.
    learn_->SetDown(false);
    for (QWidget* w : std::initializer_list<QWidget*>{kindLabel_, kind_, channelLabel_, channel_, numberLabel_,
                                                       number_, learn_})
        w->setEnabled(false);
    setEnabled(false);
}

bool MidiSourceRow::LearnDown() const { return learn_->Down(); }

void MidiSourceRow::SetLearnDown(bool down) { learn_->SetDown(down); }

bool MidiSourceRow::LearnEnabled() const { return learn_->isEnabled(); }

void MidiSourceRow::SetLearnEnabled(bool enabled) { learn_->setEnabled(enabled); }

} // namespace pf
