#pragma once
// Bindings: each links one property of a contraption's processor to one control of its editor
// window (knob, slider, range slider, number edit, check box, combo box), to a handler of the
// window, or to nothing. The window makes them with its Bind operations and owns them.
//
// A user edit (the control's change event) writes the property at once, which sets its changed
// flag for the processor's next block; then the value hint shows the new value with its units,
// the binding's update group's handler runs, the current preset becomes none and the document is
// marked modified. UpdateControl shows the property's value; change events the control raises
// meanwhile are not user edits and are ignored.
//
// User-interface thread only.

#include <QString>

class QWidget;
class SGProperty;
class SGPropertyInfo;
class TContraptionForm;

class PFPropertyControlBinding {
public:
    PFPropertyControlBinding(TContraptionForm& form, int index, int group);
    virtual ~PFPropertyControlBinding();
    PFPropertyControlBinding(const PFPropertyControlBinding&) = delete;
    PFPropertyControlBinding& operator=(const PFPropertyControlBinding&) = delete;

    // Shows the property's value in the control (never a user edit).
    void Refresh();
    int Group() const { return group_; }
    int Index() const { return index_; }
    SGProperty& Property() const { return *property_; }
    const SGPropertyInfo& Info() const { return *info_; }
    // The control, or none for a handler or null binding.
    virtual QWidget* Control() const { return nullptr; }
    // Whether the control's menu offers "Set Value..." (value and range controls).
    virtual bool OffersSetValue() const { return false; }

protected:
    virtual void UpdateControl() = 0;
    bool Updating() const { return updating_; }
    // The road of a user edit after the property was written; hintText: the new value's text for
    // the hint (value and range controls), else empty.
    void UserEdited(const QString& hintText);
    // The value hint beside the control, hintWidth wide.
    void ShowHint(const QString& text, int hintWidth);
    void HideHint();
    // The parameter menu for this property at a point of the control.
    void OpenMenu(QWidget* control, int x, int y);
    TContraptionForm& Form() const { return *form_; }
    // The hint's width for the widest value text of the property's range.
    int HintWidth() const;
    // The property's units text of a value.
    QString Format(double value) const;

private:
    TContraptionForm* form_;
    int index_;
    int group_;
    SGProperty* property_;
    const SGPropertyInfo* info_;
    bool updating_ = false;
};

#include <functional>
#include <memory>

class KSDWKnob;
class KSDWSlider;
class KSNumberEdit;
class KSRangeSlider;
class QCheckBox;
class QComboBox;

// The kinds; TContraptionForm's Bind operations make them after checking the property's kind.
namespace pf::binding {
std::unique_ptr<PFPropertyControlBinding> Knob(TContraptionForm& form, KSDWKnob* knob, int index, int group);
std::unique_ptr<PFPropertyControlBinding> Slider(TContraptionForm& form, KSDWSlider* slider, int index, int group);
std::unique_ptr<PFPropertyControlBinding> RangeSlider(TContraptionForm& form, KSRangeSlider* slider, int index,
                                                      int group);
std::unique_ptr<PFPropertyControlBinding> NumberEdit(TContraptionForm& form, KSNumberEdit* edit, int index, int group);
std::unique_ptr<PFPropertyControlBinding> CheckBox(TContraptionForm& form, QCheckBox* box, int index,
                                                   bool checkedMeans, int group);
std::unique_ptr<PFPropertyControlBinding> ComboBox(TContraptionForm& form, QComboBox* combo, int index, int group);
std::unique_ptr<PFPropertyControlBinding> NotifyEvent(TContraptionForm& form, std::function<void(int)> handler,
                                                      int index, int group);
std::unique_ptr<PFPropertyControlBinding> Null(TContraptionForm& form, int index, int group);
} // namespace pf::binding
