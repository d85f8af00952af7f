#pragma once
// The "Set Value" dialog: the user types a parameter's value instead of turning its control. It
// serves double properties (one value) and range properties (a maximum and a minimum, swapped
// when typed the wrong way round). The numbers are those the property's units display; what is
// written back is the property value they stand for. OK writes the property (and its changed
// flag); Cancel leaves it untouched. The dialog itself neither refreshes windows nor marks the
// document modified: the editor window that opened it does both.
//
// User-interface thread only.

#include <QDialog>

class KSNumberEdit;
class PFContraption;
class QLabel;
class QPushButton;
class SGProperty;
class SGPropertyInfo;

class TSetValueForm : public QDialog {
    Q_OBJECT

public:
    explicit TSetValueForm(QWidget* parent = nullptr);
    ~TSetValueForm() override;

    // Fills the dialog for a double or range property and runs it; true when OK wrote the value.
    // Any other kind of property is refused (false) without showing anything.
    bool Execute(PFContraption& contraption, const SGPropertyInfo& info, SGProperty& property);
    // Fills the dialog without showing it; false for a property of another kind.
    bool Prepare(const std::string& contraptionName, const SGPropertyInfo& info, SGProperty& property);
    // The OK button's work: writes the typed value(s) into the property.
    void Apply();

    QLabel* ParameterNameLabel() const { return parameterName_; }
    QLabel* TotalRangeLabel() const { return totalRange_; }
    QLabel* PrimaryValueLabel() const { return primaryLabel_; }
    QLabel* SecondaryValueLabel() const { return secondaryLabel_; }
    QLabel* PrimaryUnitsLabel() const { return primaryUnits_; }
    KSNumberEdit* PrimaryValueEdit() const { return primary_; }
    KSNumberEdit* SecondaryValueEdit() const { return secondary_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    const SGPropertyInfo* info_ = nullptr;
    SGProperty* property_ = nullptr;
    QLabel* parameterName_;
    QLabel* totalRange_;
    QLabel* primaryLabel_;
    KSNumberEdit* primary_;
    QLabel* primaryUnits_;
    QLabel* secondaryLabel_;
    KSNumberEdit* secondary_;
    QLabel* secondaryUnits_;
    QPushButton* ok_;
};
