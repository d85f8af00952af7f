/*
 * Lays out a fixed-size dialog, fills its fields from one property and writes them back when OK is
 * clicked. Prepare stores pointers to the property and its info, and Apply later writes through
 * them, so both objects must outlive the dialog's use. Numbers pass through the units' ToDisplay
 * on the way into the fields and through FromDisplay on the way back. Execute joins the steps:
 * Prepare, then a modal run in which OK calls Apply.
 */
#include "controls/TSetValueForm.h"

#include <algorithm>

#include <QLabel>
#include <QPushButton>

#include "controls/KSNumberEdit.h"
#include "patch/PFContraption.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGPropertyUnits.h"

namespace {
QLabel* Label(QWidget* parent, int x, int y, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    label->resize(180, 15);
    return label;
}

// The maximum of 100 holds until Prepare sets the property's own limits.
KSNumberEdit* Edit(QWidget* parent, int x, int y)
{
    auto* edit = new KSNumberEdit(parent);
    edit->setGeometry(x, y, 141, 21);
    edit->SetMax(100.0);
    edit->SetIncrement(1.0);
    return edit;
}
} // namespace

TSetValueForm::TSetValueForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Set Value");
    setFixedSize(383, 131);
    Label(this, 8, 9, "Parameter:");
    parameterName_ = Label(this, 114, 9);
    Label(this, 8, 31, "Total Range:");
    totalRange_ = Label(this, 114, 31);
    totalRange_->resize(185, 15);
    primaryLabel_ = Label(this, 8, 71);
    primary_ = Edit(this, 111, 68);
    // The units beside the fields have room for the longest ("cents") before the buttons.
    primaryUnits_ = Label(this, 258, 71);
    primaryUnits_->resize(44, 15);
    secondaryLabel_ = Label(this, 8, 98, "Value:");
    secondary_ = Edit(this, 111, 95);
    secondaryUnits_ = Label(this, 258, 98);
    secondaryUnits_->resize(44, 15);
    ok_ = new QPushButton("OK", this);
    ok_->setGeometry(304, 6, 75, 25);
    ok_->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setGeometry(304, 35, 75, 25);
    setTabOrder(primary_, secondary_);
    setTabOrder(secondary_, ok_);
    setTabOrder(ok_, cancel);
    // Apply comes before accept, so the property already holds the new value when exec returns
    // Accepted.
    connect(ok_, &QPushButton::clicked, this, [this] {
        Apply();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TSetValueForm::~TSetValueForm() = default;

bool TSetValueForm::Prepare(const std::string& contraptionName, const SGPropertyInfo& info, SGProperty& property)
{
    // The kind is tested before anything is stored, so a refused property leaves the dialog as it
    // was. The casts here and in Apply rely on this test.
    const uint16_t kind = property.Kind();
    if (kind != SGKindDouble && kind != SGKindRange)
        return false;
    info_ = &info;
    property_ = &property;
    const SGPropertyUnits& units = info.Units();
    parameterName_->setText(QString::fromStdString(contraptionName + "." + info.Name()));
    // Panning is recognised by the address of its shared units object, and its range text is fixed
    // instead of formatted from the limits.
    if (&units == &SGPanningUnits::Instance())
        totalRange_->setText("-100% (left) to 100% (right)");
    else
        totalRange_->setText(
            QString::fromStdString(units.Format(info.Minimum()) + " to " + units.Format(info.Maximum())));
    // The fields hold display numbers, so the limits are converted as well as the values.
    const double low = units.ToDisplay(info.Minimum());
    const double high = units.ToDisplay(info.Maximum());
    const QString unitName = QString::fromStdString(units.UnitName());
    const bool range = kind == SGKindRange;
    secondaryLabel_->setVisible(range);
    secondary_->setVisible(range);
    secondaryUnits_->setVisible(range);
    for (KSNumberEdit* edit : {secondary_, primary_})
        edit->SetRange(low, high);
    primaryUnits_->setText(unitName);
    if (range) {
        const SGRange value = static_cast<SGRangeProperty&>(property).Get();
        primaryLabel_->setText("Maximum Value:");
        secondaryLabel_->setText("Minimum Value:");
        // For a range the upper field holds the maximum and the lower one the minimum; Apply reads
        // them back in the same order.
        primary_->SetValue(units.ToDisplay(value.high));
        secondary_->SetValue(units.ToDisplay(value.low));
        secondaryUnits_->setText(unitName);
    } else {
        primaryLabel_->setText("Value:");
        primary_->SetValue(units.ToDisplay(static_cast<SGDoubleProperty&>(property).Get()));
    }
    primary_->ShowValue();
    secondary_->ShowValue();
    return true;
}

bool TSetValueForm::Execute(PFContraption& contraption, const SGPropertyInfo& info, SGProperty& property)
{
    if (!Prepare(contraption.Name(), info, property))
        return false;
    return exec() == QDialog::Accepted;
}

void TSetValueForm::Apply()
{
    // Without a successful Prepare there is no property to write.
    if (!property_ || !info_)
        return;
    const SGPropertyUnits& units = info_->Units();
    if (property_->Kind() == SGKindRange) {
        float high = static_cast<float>(units.FromDisplay(primary_->Value()));
        float low = static_cast<float>(units.FromDisplay(secondary_->Value()));
        // The ends are compared after conversion to property values: a maximum of 0.2 with a
        // minimum of 0.8 is written as low 0.2, high 0.8.
        if (low > high)
            std::swap(low, high);
        static_cast<SGRangeProperty&>(*property_).SetValue(low, high);
    } else {
        static_cast<SGDoubleProperty&>(*property_).SetValue(units.FromDisplay(primary_->Value()));
    }
}

void TSetValueForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    primary_->Edit()->setFocus();
}
