/*
 * Connects form controls to properties of the form's contraption in both directions. Refresh
 * copies the property into the control through UpdateControl, with the updating flag set so that
 * change handlers ignore the events this may raise. A user's edit takes the other path: the
 * handler writes the property and then calls UserEdited for the hint, the group handler and the
 * preset state. The handlers capture the binding itself, so it must stay alive as long as its
 * control can raise events. The functions in pf::binding choose the class for each kind of
 * control.
 */
#include "controls/PFPropertyControlBinding.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>

#include "controls/KSDWKnob.h"
#include "controls/KSDWSlider.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSRangeSlider.h"
#include "controls/PFValueHint.h"
#include "controls/TContraptionForm.h"
#include "patch/PFContraption.h"
#include "signal/SGPropertyTable.h"

PFPropertyControlBinding::PFPropertyControlBinding(TContraptionForm& form, int index, int group)
    : form_(&form), index_(index), group_(group)
{
    SGPropertyTable& table = form.Contraption()->Properties();
    // Both pointers refer to entries owned by the property table, so the table must keep them in
    // place while the binding lives.
    property_ = &table.GetProperty(index);
    info_ = &table.GetPropertyInfo(index);
}

PFPropertyControlBinding::~PFPropertyControlBinding() = default;

void PFPropertyControlBinding::Refresh()
{
    updating_ = true;
    UpdateControl();
    updating_ = false;
}

// Call this after the property has been written, so that the group handler finds the new value. An
// empty text leaves the hint alone, a hidden hint is not opened, and group 0 means no handler to
// call.
void PFPropertyControlBinding::UserEdited(const QString& hintText)
{
    if (!hintText.isEmpty() && form_->ValueHint().isVisible())
        form_->ValueHint().SetText(hintText);
    if (group_ != 0)
        form_->CallGroupHandler(group_);
    form_->PresetModified();
}

// Measures the widest text the range can produce, so the hint need not change its width while the
// value moves.
int PFPropertyControlBinding::HintWidth() const
{
    return form_->ValueHint().TextWidth(
        QString::fromStdString(info_->Units().WidestText(info_->Minimum(), info_->Maximum())));
}

QString PFPropertyControlBinding::Format(double value) const
{
    return QString::fromStdString(info_->Units().Format(value));
}

void PFPropertyControlBinding::ShowHint(const QString& text, int hintWidth)
{
    QWidget* control = Control();
    if (!control)
        return;
    // The hint is placed from the control's rectangle in screen coordinates, with right and bottom
    // one past the last pixel: a 40 by 40 control at (100, 200) gives 100, 200, 140, 240.
    const QPoint topLeft = control->mapToGlobal(QPoint(0, 0));
    form_->ValueHint().ShowAt({topLeft.x(), topLeft.y(), topLeft.x() + control->width(),
                               topLeft.y() + control->height()},
                              text, hintWidth);
}

void PFPropertyControlBinding::HideHint() { form_->ValueHint().Hide(); }

void PFPropertyControlBinding::OpenMenu(QWidget* control, int x, int y)
{
    // x and y are relative to the widget passed in, which need not be the one Control returns.
    form_->RunParameterMenu(control->mapToGlobal(QPoint(x, y)), index_, OffersSetValue());
}

namespace {

// Min and Max in the order that never passes one over the other.
template <class C>
void SetRange(C& control, double min, double max)
{
    // Going from 0..100 to 200..300, Min first would put 200 above the old Max of 100, so Max goes
    // first. Going to -50..-10, Max first would fall below the old Min of 0, so Min goes first.
    if (min > control.Max()) {
        control.SetMax(max);
        control.SetMin(min);
    } else {
        control.SetMin(min);
        control.SetMax(max);
    }
}

// Knobs, sliders and range sliders: the hint while held, the menu on a right press.
template <class C>
class PressHandling : public PFPropertyControlBinding {
public:
    PressHandling(TContraptionForm& form, C* control, int index, int group)
        : PFPropertyControlBinding(form, index, group), control_(control), hintWidth_(HintWidth())
    {
        SetRange(*control, Info().Minimum(), Info().Maximum());
        // This policy keeps the right press with the control, so that neither it nor a parent
        // opens another context menu.
        control->setContextMenuPolicy(Qt::PreventContextMenu);
        // HintText is pure virtual here and may only be called once the derived object is
        // complete; inside the handler it runs at press time.
        control->OnMouseDown = [this](QWidget*, pf::MouseButton button, pf::ShiftState, int x, int y) {
            if (button == pf::MouseButton::Left)
                ShowHint(HintText(), hintWidth_);
            else if (button == pf::MouseButton::Right)
                OpenMenu(control_, x, y);
        };
        control->OnMouseUp = [this](QWidget*, pf::MouseButton, pf::ShiftState, int, int) { HideHint(); };
    }
    QWidget* Control() const override { return control_; }
    bool OffersSetValue() const override { return true; }

protected:
    virtual QString HintText() const = 0;
    C* control_;
    int hintWidth_;
};

template <class C>
class ValueBinding final : public PressHandling<C> {
    using Base = PressHandling<C>;

public:
    ValueBinding(TContraptionForm& form, C* control, int index, int group) : Base(form, control, index, group)
    {
        control->OnChange = [this](C*, double value) {
            if (this->Updating())
                return;
            // The write comes first because HintText reads the property back: the hint shows what
            // the property holds, not the raw value from the control.
            Double().SetValue(value);
            this->UserEdited(HintText());
        };
    }

protected:
    void UpdateControl() override { this->control_->SetValue(Double().Get()); }
    QString HintText() const override { return this->Format(Double().Get()); }

private:
    // The cast is unchecked, so the index must name a double property.
    SGDoubleProperty& Double() const { return static_cast<SGDoubleProperty&>(this->Property()); }
};

class RangeSliderBinding final : public PressHandling<KSRangeSlider> {
public:
    RangeSliderBinding(TContraptionForm& form, KSRangeSlider* slider, int index, int group)
        : PressHandling(form, slider, index, group)
    {
        slider->OnChange = [this](KSRangeSlider*, double low, double high) {
            if (Updating())
                return;
            Range().SetValue(static_cast<float>(low), static_cast<float>(high));
            UserEdited(HintText());
        };
    }

protected:
    void UpdateControl() override
    {
        // Both ends are copied before either is written to the slider, so they belong to the same
        // range.
        const SGRange range = Range().Get();
        control_->SetValue0(range.low);
        control_->SetValue1(range.high);
    }
    QString HintText() const override
    {
        const SGRange range = Range().Get();
        return Format(range.high) + QStringLiteral("\r\n") + Format(range.low);
    }

private:
    SGRangeProperty& Range() const { return static_cast<SGRangeProperty&>(Property()); }
};

class NumberEditBinding final : public PFPropertyControlBinding {
public:
    NumberEditBinding(TContraptionForm& form, KSNumberEdit* edit, int index, int group)
        : PFPropertyControlBinding(form, index, group), edit_(edit)
    {
        SetRange(*edit, Info().Minimum(), Info().Maximum());
        edit->setContextMenuPolicy(Qt::PreventContextMenu);
        // The inner edit field is a widget of its own and gets its own right presses, so it needs
        // the policy too.
        edit->Edit()->setContextMenuPolicy(Qt::PreventContextMenu);
        edit->OnChange = [this](KSNumberEdit*, double value) {
            if (Updating())
                return;
            // An int property drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
            // Any other kind is treated as double, so the index must name one of these two kinds.
            if (Property().Kind() == SGKindInt)
                static_cast<SGIntProperty&>(Property()).SetValue(static_cast<int32_t>(std::trunc(value)));
            else
                static_cast<SGDoubleProperty&>(Property()).SetValue(value);
            UserEdited(QString());
        };
        // The coordinates belong to the sender, so the sender and not edit_ is handed to OpenMenu.
        edit->OnMouseDown = [this](QWidget* sender, pf::MouseButton button, pf::ShiftState, int x, int y) {
            if (button == pf::MouseButton::Right)
                OpenMenu(sender, x, y);
        };
    }
    QWidget* Control() const override { return edit_; }

protected:
    void UpdateControl() override
    {
        if (Property().Kind() == SGKindInt)
            edit_->SetValue(static_cast<SGIntProperty&>(Property()).Get());
        else
            edit_->SetValue(static_cast<SGDoubleProperty&>(Property()).Get());
    }

private:
    KSNumberEdit* edit_;
};

// Check boxes and combo boxes are the platform's own: a right press reaches the binding through
// an event filter.
class RightPressFilter : public QObject {
public:
    // The control becomes the filter's parent and deletes it, which is why the bindings create it
    // with new and keep no pointer.
    RightPressFilter(QWidget* control, std::function<void(QPoint)> onRightPress)
        : QObject(control), onRightPress_(std::move(onRightPress))
    {
        control->setContextMenuPolicy(Qt::PreventContextMenu);
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            onRightPress_(static_cast<QMouseEvent*>(event)->position().toPoint());
            // Returning true ends the event here, so the control does not react to the right press
            // itself.
            return true;
        }
        return false;
    }

private:
    std::function<void(QPoint)> onRightPress_;
};

class CheckBoxBinding final : public PFPropertyControlBinding {
public:
    CheckBoxBinding(TContraptionForm& form, QCheckBox* box, int index, bool checkedMeans, int group)
        : PFPropertyControlBinding(form, index, group), box_(box), checkedMeans_(checkedMeans)
    {
        // clicked comes from the user only; toggles made by UpdateControl do not raise it.
        QObject::connect(box, &QCheckBox::clicked, box, [this](bool checked) {
            if (Updating())
                return;
            // With checkedMeans false the box is inverted: ticking it writes false, and
            // UpdateControl shows a property that is true as unticked. Both directions must use
            // the same rule.
            Bool().SetValue(checked ? checkedMeans_ : !checkedMeans_);
            UserEdited(QString());
        });
        new RightPressFilter(box, [this](QPoint p) { OpenMenu(box_, p.x(), p.y()); });
    }
    QWidget* Control() const override { return box_; }

protected:
    void UpdateControl() override { box_->setChecked(Bool().Get() == checkedMeans_); }

private:
    SGBoolProperty& Bool() const { return static_cast<SGBoolProperty&>(Property()); }
    QCheckBox* box_;
    bool checkedMeans_;
};

class ComboBoxBinding final : public PFPropertyControlBinding {
public:
    ComboBoxBinding(TContraptionForm& form, QComboBox* combo, int index, int group)
        : PFPropertyControlBinding(form, index, group), combo_(combo)
    {
        // activated comes from the user only.
        QObject::connect(combo, &QComboBox::activated, combo, [this](int item) {
            if (Updating() || item < 0)
                return;
            // Item 0 stands for the property's minimum, so the items must follow the values
            // without gaps. With a minimum of 1, choosing item 2 writes 3. Minimum is rounded to a
            // whole number first.
            Int().SetValue(static_cast<int32_t>(std::lround(Info().Minimum())) + item);
            UserEdited(QString());
        });
        new RightPressFilter(combo, [this](QPoint p) { OpenMenu(combo_, p.x(), p.y()); });
    }
    QWidget* Control() const override { return combo_; }

protected:
    void UpdateControl() override
    {
        const int item = Int().Get() - static_cast<int>(std::lround(Info().Minimum()));
        // A value with no matching item clears the selection instead of showing a wrong one.
        combo_->setCurrentIndex(item >= 0 && item < combo_->count() ? item : -1);
    }

private:
    SGIntProperty& Int() const { return static_cast<SGIntProperty&>(Property()); }
    QComboBox* combo_;
};

class NotifyEventBinding final : public PFPropertyControlBinding {
public:
    NotifyEventBinding(TContraptionForm& form, std::function<void(int)> handler, int index, int group)
        : PFPropertyControlBinding(form, index, group), handler_(std::move(handler))
    {
    }

protected:
    // There is no control to fill, so each Refresh calls the handler with the property index and
    // leaves the display to it. An empty handler is skipped.
    void UpdateControl() override
    {
        if (handler_)
            handler_(Index());
    }

private:
    std::function<void(int)> handler_;
};

class NullBinding final : public PFPropertyControlBinding {
public:
    using PFPropertyControlBinding::PFPropertyControlBinding;

protected:
    // Refresh has nothing to show here, but the binding still carries its index and group.
    void UpdateControl() override {}
};

} // namespace

namespace pf::binding {

std::unique_ptr<PFPropertyControlBinding> Knob(TContraptionForm& form, KSDWKnob* knob, int index, int group)
{
    // Knob and Slider share ValueBinding, which works with any control that offers the same range,
    // value and mouse members.
    return std::make_unique<ValueBinding<KSDWKnob>>(form, knob, index, group);
}

std::unique_ptr<PFPropertyControlBinding> Slider(TContraptionForm& form, KSDWSlider* slider, int index, int group)
{
    return std::make_unique<ValueBinding<KSDWSlider>>(form, slider, index, group);
}

std::unique_ptr<PFPropertyControlBinding> RangeSlider(TContraptionForm& form, KSRangeSlider* slider, int index,
                                                      int group)
{
    return std::make_unique<RangeSliderBinding>(form, slider, index, group);
}

std::unique_ptr<PFPropertyControlBinding> NumberEdit(TContraptionForm& form, KSNumberEdit* edit, int index, int group)
{
    return std::make_unique<NumberEditBinding>(form, edit, index, group);
}

std::unique_ptr<PFPropertyControlBinding> CheckBox(TContraptionForm& form, QCheckBox* box, int index,
                                                   bool checkedMeans, int group)
{
    return std::make_unique<CheckBoxBinding>(form, box, index, checkedMeans, group);
}

std::unique_ptr<PFPropertyControlBinding> ComboBox(TContraptionForm& form, QComboBox* combo, int index, int group)
{
    return std::make_unique<ComboBoxBinding>(form, combo, index, group);
}

std::unique_ptr<PFPropertyControlBinding> NotifyEvent(TContraptionForm& form, std::function<void(int)> handler,
                                                      int index, int group)
{
    return std::make_unique<NotifyEventBinding>(form, std::move(handler), index, group);
}

std::unique_ptr<PFPropertyControlBinding> Null(TContraptionForm& form, int index, int group)
{
    return std::make_unique<NullBinding>(form, index, group);
}

} // namespace pf::binding
