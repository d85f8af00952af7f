#pragma once
// The "Level Meters" dialog: which of the sixteen level meters of the Input and Output Meters
// toolbars are shown, one check box per meter. It opens with each box showing its meter; OK shows
// and hides the meters as ticked, Cancel changes nothing. The main window keeps the choice in the
// settings ("Meters") when it closes.
//
// The main window makes it once and keeps it hidden between uses. User-interface thread only.

#include <array>

#include <QDialog>

class KSMeter;
class QCheckBox;
class QPushButton;

class TConfigLevelMetersForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMeters = 16;  // SoundIn, AuxIn1..7, SoundOut, AuxOut1..7
    using Meters = std::array<KSMeter*, kMeters>;

    explicit TConfigLevelMetersForm(QWidget* parent = nullptr);
    ~TConfigLevelMetersForm() override;

    // Shows the dialog for these meters; true when OK changed their visibility as ticked.
    bool Execute(const Meters& meters);
    // Each box takes its meter's visibility (when the dialog is shown).
    void FormShow(const Meters& meters);
    // Each meter is shown or hidden as its box says (OK).
    void Apply(const Meters& meters) const;

    QCheckBox* CheckBox(int meter) const { return boxes_[static_cast<std::size_t>(meter)]; }
    QPushButton* OKButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    std::array<QCheckBox*, kMeters> boxes_{};
    QPushButton* ok_;
    QPushButton* cancel_;
};
