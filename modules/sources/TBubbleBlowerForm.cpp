/*
 * Builds the bubble blower's window from the shared granulator columns, then adds the grain limit,
 * the quantise list and the soundfile row below them. The controls are created first and bound to
 * the processor's properties by name afterwards. The file name and load status are read from the
 * processor whenever the file row asks, so UpdateFromContraption only has to refresh that row.
 */
#include "modules/sources/TBubbleBlowerForm.h"

#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QToolButton>

#include "appwindows/SoundIoGlyphs.h"
#include "appwindows/SoundfileRow.h"
#include "controls/FileDialogs.h"
#include "controls/KSNumberEdit.h"
#include "controls/TextFit.h"
#include "engine/SoundfileSearchPaths.h"
#include "modules/sources/PFBubbleBlower.h"
#include "modules/sources/TSoundfileChoice.h"

TBubbleBlowerForm::TBubbleBlowerForm(PFContraption& contraption)
    : TContraptionForm(contraption), blower_(ProcessorAs<PFBubbleBlower>())
{
    SetClientSize(362, 202);
    pf::GrainColumns columns(*this);
    amp_ = columns.Range("Amp", rscLinear);
    pan_ = columns.Range("Pan", rscLinear);
    inskip_ = columns.Range("Inskip", rscLinear);
    pitch_ = columns.Range("Trans", rscOctave, pf::GrainColumns::kWide);
    density_ = columns.Slider("Density", scLogarithmic);
    quant_ = columns.Slider("Quant");
    gdur_ = columns.Range("GDur", rscLogarithmic);
    shape_ = columns.Range("Shape", rscLinear);
    skew_ = columns.Range("Skew", rscLinear, pf::GrainColumns::kWide);
    pf::PrepareTicks(pitch_, skew_);
    // 362 is the least width: the window grows when the columns reach further right, and keeps its
    // height of 202.
    if (columns.Right() + 2 > width())
        SetClientSize(columns.Right() + 2, 202);

    const int row = pf::GrainColumns::Bottom();
    QLabel* maxLabel = Add<QLabel>(4, row + 4, 66, 14, QStringLiteral("Max Grains:"));
    maxGrains_ = Add<KSNumberEdit>(72, row, 52, 21);
    maxGrains_->SetIntegersOnly(true);
    maxGrains_->SetIncrement(1.0);
    Add<QLabel>(4, row + 30, 30, 16, QStringLiteral("File:"));
    filePanel_ = Add<pf::SoundfileRow>(36, row + 26, 320, 24, nullptr, pf::SoundfileRow::Buttons::OpenOnly,
                                       QStringLiteral("Select File"));
    connect(filePanel_->OpenButton(), &QToolButton::clicked, this, [this] { FileOpenButtonClick(); });
    // The row is given two readers, not values, so a refresh picks up the current name and status.
    filePanel_->Follow([this] { return blower_.file.Get(); }, [this] { return blower_.Slot().Status(); });

    // The property names tie the controls to the processor, not the captions: "Trans" edits
    // PitchScaler and "Shape" edits AttDecRatio. The order here is independent of the column order
    // above.
    BindRangeSlider(inskip_, "Inskip");
    BindRangeSlider(amp_, "Amplitude");
    BindRangeSlider(pan_, "Panning");
    BindRangeSlider(pitch_, "PitchScaler");
    BindSlider(density_, "Density");
    BindRangeSlider(gdur_, "GrainDuration");
    BindRangeSlider(shape_, "AttDecRatio");
    BindRangeSlider(skew_, "GrainSkew");
    BindSlider(quant_, "QuantizeAmount");
    BindNumberEdit(maxGrains_, "MaxGrains");
    quantCombo_ = pf::AddQuantizeList(*this, 132, row);
    pf::FitRowToText({maxLabel, maxGrains_, quantCombo_});
    pf::AddTicks(pitch_, skew_);

    dialog_.Title = QStringLiteral("Select a Soundfile...");
    dialog_.Options = {ofReadOnly, ofHideReadOnly, ofPathMustExist, ofFileMustExist};
}

TBubbleBlowerForm::~TBubbleBlowerForm() = default;

void TBubbleBlowerForm::hideEvent(QHideEvent* event)
{
    TContraptionForm::hideEvent(event);
    // An ordinary hide leaves the file dialog open; only a window without its contraption closes
    // it.
    if (!Contraption())
        dialog_.Close(); // the contraption is being deleted: its file dialog ends too
}

void TBubbleBlowerForm::UpdateFromContraption() { filePanel_->Refresh(); }

void TBubbleBlowerForm::QuantComboBoxChange(int index) { pf::ChooseQuantize(*this, index); }

void TBubbleBlowerForm::FileOpenButtonClick() { pf::ChooseSoundfile(*this, dialog_, blower_.file, *filePanel_); }
