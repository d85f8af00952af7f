/*
 * Lays out the check boxes and carries visibility between them and the array of meters that the
 * caller passes in. Execute makes the whole round trip: FormShow fills the boxes from the meters,
 * the current dialog runner runs the form, and Apply writes back on acceptance. The form keeps no
 * pointer to the meters, so name, box and meter belong together by index alone.
 */
#include "app/TConfigLevelMetersForm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DialogRunner.h"
#include "controls/KSMeter.h"

namespace {

// Entry i labels the box of meters[i]: 0 to 7 land in the input group, 8 to 15 in the output
// group. The caller's array must follow the same order.
const char* const kPairs[TConfigLevelMetersForm::kMeters] = {
    "SoundIn",  "AuxIn1",  "AuxIn2",  "AuxIn3",  "AuxIn4",  "AuxIn5",  "AuxIn6",  "AuxIn7",
    "SoundOut", "AuxOut1", "AuxOut2", "AuxOut3", "AuxOut4", "AuxOut5", "AuxOut6", "AuxOut7",
};

} // namespace

TConfigLevelMetersForm::TConfigLevelMetersForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ConfigLevelMetersForm");
    setWindowTitle(QStringLiteral("Level Meters"));

    auto* groups = new QHBoxLayout;
    for (int half = 0; half < 2; ++half) {
        auto* group = new QGroupBox(half == 0 ? QStringLiteral("Input Meters") : QStringLiteral("Output Meters"), this);
        auto* column = new QVBoxLayout(group);
        // With 16 meters, half 0 covers 0 up to 8 and half 1 covers 8 up to 16, the upper bound
        // excluded.
        for (int i = half * kMeters / 2; i < (half + 1) * kMeters / 2; ++i) {
            const QString pair = QString::fromLatin1(kPairs[i]);
            auto* box = new QCheckBox(pair, group);
            box->setObjectName(pair + QStringLiteral("CheckBox"));
            column->addWidget(box);
            boxes_[static_cast<std::size_t>(i)] = box;
        }
        groups->addWidget(group);
    }

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName("OKButton");
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName("Button2");
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto* rows = new QVBoxLayout(this);
    rows->addLayout(groups);
    rows->addLayout(buttons);
    rows->setSizeConstraint(QLayout::SetFixedSize);
}

TConfigLevelMetersForm::~TConfigLevelMetersForm() = default;

bool TConfigLevelMetersForm::Execute(const Meters& meters)
{
    // The boxes keep their ticks from the previous use, even a cancelled one, so they are filled
    // again before every run.
    FormShow(meters);
    if (pf::CurrentDialogRunner().Run(*this) != QDialog::Accepted)
        return false;
    Apply(meters);
    return true;
}

void TConfigLevelMetersForm::FormShow(const Meters& meters)
{
    // isHidden tells the meter's own flag. isVisible would also be false while a toolbar or window
    // around the meter is hidden, and OK would then hide meters that nobody unticked.
    for (int i = 0; i < kMeters; ++i)
        boxes_[static_cast<std::size_t>(i)]->setChecked(!meters[static_cast<std::size_t>(i)]->isHidden());
}

void TConfigLevelMetersForm::Apply(const Meters& meters) const
{
    for (int i = 0; i < kMeters; ++i)
        meters[static_cast<std::size_t>(i)]->setVisible(boxes_[static_cast<std::size_t>(i)]->isChecked());
}
