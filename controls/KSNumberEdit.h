#pragma once
// The numeric entry field: a one-line edit for a value within Min..Max, a small mark that says
// why typed text was not taken as typed (a red X: no number; a minus: below Min, Min taken; a
// plus: above Max, Max taken), and a narrow button at the right end that steps the value while
// the mouse is dragged up or down over it (one step per pixel). The up and down arrow keys step
// too; Ctrl makes every step ten times finer. OnChange fires only for the user's changes.
//
// The field is a tab stop (every window of the program wants its number fields reached by Tab);
// SetEditTabStop(false) leaves it to the mouse. Return is not the field's: in a dialog it reaches
// the dialog's default button, if the dialog has one.
//
// Number text never follows the locale: '.' is the decimal separator, typed and shown.

#include <functional>
#include <string>

#include <QLineEdit>

#include "controls/CustomControl.h"

enum KSNumberEditScale { nscLinear, nscLogarithmic, nscOctave };

class KSNumberEdit;

// The drag button of the number edit.
class KSEditUpDownButton : public pf::CustomControl {
    Q_OBJECT

public:
    explicit KSEditUpDownButton(KSNumberEdit* owner);

    bool Pressed() const { return pressed_; }
    bool Dragging() const { return dragging_; }

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void changeEvent(QEvent* event) override;

private:
    void DrawGlyph(pf::Canvas& canvas, int dx, int dy, QColor color);

    KSNumberEdit* owner_;
    bool pressed_ = false;
    int lastY_ = 0;
    bool dragging_ = false;
};

class KSNumberEdit : public pf::CustomControl {
    Q_OBJECT

public:
    explicit KSNumberEdit(QWidget* parent = nullptr);
    ~KSNumberEdit() override;

    std::function<void(KSNumberEdit* sender, double val)> OnChange;

    double Value() const { return value_; }
    void SetValue(double v);
    double Min() const { return min_; }
    void SetMin(double v);
    double Max() const { return max_; }
    void SetMax(double v);
    // Min and Max together, set in the order that never passes one over the other.
    void SetRange(double min, double max);
    double Increment() const { return increment_; }
    void SetIncrement(double v);
    bool AutoIncrement() const { return autoIncrement_; }
    void SetAutoIncrement(bool on) { autoIncrement_ = on; }
    bool IntegersOnly() const { return integersOnly_; }
    void SetIntegersOnly(bool on);
    KSNumberEditScale Scale() const { return scale_; }
    void SetScale(KSNumberEditScale scale) { scale_ = scale; }
    bool EditTabStop() const;
    void SetEditTabStop(bool on);

    // The step and decimals that follow the range (used while AutoIncrement is on).
    double AutoStep() const { return autoStep_; }
    int AutoDecimals() const { return autoDecimals_; }
    int IncrementDecimals() const { return incrementDecimals_; }
    // 0 the text is the value; 1 the text is no number; 2 below Min (Min taken); 3 above Max.
    int Validity() const { return validity_; }

    QLineEdit* Edit() const { return edit_; }
    KSEditUpDownButton* UpDownButton() const { return button_; }
    QString Text() const { return edit_->text(); }

    // Steps the value n steps from the value rounded to the step (fine: a tenth of a step), as the
    // button and the arrow keys do; fires OnChange when the value changed.
    void Step(int n, bool fine);
    // Writes the value into the edit and clears the mark.
    void ShowValue();

    // The automatic step for a range: 1, 2 or 5 times a power of ten, about a 140th of the range
    // or more, and the decimals shown with it. A range of 0 (or one that is not finite) steps by
    // 0 and keeps the given decimals.
    struct AutoStepResult {
        double step;
        int decimals;
    };
    static AutoStepResult ComputeAutoStep(double min, double max, int decimals);
    // The text the field shows for a value.
    static std::string ValueText(double value, bool integersOnly, int decimals);
    static double Pow10Signed(int n);

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class KSEditUpDownButton;

    int ClientW() const { return width() - 2 * kBorder; }
    int ClientH() const { return height() - 2 * kBorder; }
    void AlignChildren();
    void UpdateAutoStep();
    void TextChanged();
    bool AcceptsChar(QChar c) const;
    void SetValidity(int validity);
    void DrawMark(pf::Canvas& canvas);
    void RedrawMark();

    static constexpr int kBorder = 2; // the sunken field edge around the client area
    static constexpr int kHeight = 21;

    double value_ = 0.0;
    double min_ = 0.0;
    double max_ = 100.0;
    double increment_ = 1.0;
    int incrementDecimals_ = 1;
    bool autoIncrement_ = true;
    double autoStep_ = 1.0;
    int autoDecimals_ = 1;
    bool integersOnly_ = false;
    KSNumberEditScale scale_ = nscLinear;
    QLineEdit* edit_ = nullptr;
    bool updatingText_ = false;
    KSEditUpDownButton* button_ = nullptr;
    int validity_ = 0;
};
