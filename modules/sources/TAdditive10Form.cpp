/*
 * Lays out the oscillator's controls, binds the sliders to its properties by name and draws one
 * period of the summed harmonics. A binding may carry a group number: group 1 leads to
 * ShowFrequency and group 2 to DrawWaveform, while the gain has neither. Typed text goes the other
 * way, from FrequencyEditChange to the slider and the property, and a flag keeps the two
 * directions from setting each other off. The picture is drawn into an image the form holds, and
 * the paint box copies it to the screen when asked to repaint.
 */
#include "modules/sources/TAdditive10Form.h"

#include <cmath>
#include <optional>

#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>

#include "controls/FormParts.h"
#include "controls/KSDWSlider.h"
#include "modules/sources/PFAdditive10.h"
#include "platform/NumberText.h"

namespace {

// The paint box: shows its window's bitmap.
class BitmapBox final : public QWidget {
public:
    explicit BitmapBox(const QImage& bitmap) : bitmap_(bitmap) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, bitmap_);
    }

private:
    // A reference to the form's image, not a copy, so a new drawing shows at the next paint event.
    // The image must stay in place as long as the box can be painted.
    const QImage& bitmap_;
};

// Where things are.
constexpr int kTopY = 20;
constexpr int kSliderY = 60;
constexpr int kGroupX = 90;
constexpr int kAmpX = kGroupX + 10;
constexpr int kAmpColumn = 23;
constexpr int kPanelX = 334;
constexpr int kPanelY = 38;
constexpr int kPanelWidth = 121;
constexpr int kPanelHeight = 129;
constexpr int kBevel = 2;

} // namespace

TAdditive10Form::TAdditive10Form(PFContraption& contraption)
    : TContraptionForm(contraption), oscillator_(ProcessorAs<PFAdditive10>())
{
    SetClientSize(462, 173);

    pf::AddLabel(*this, 2, kTopY, 56, 14, "Frequency", Qt::AlignHCenter);
    frequencyEdit_ = Add<QLineEdit>(8, kTopY + 16, 44, 21);
    const QFont small = pf::LabelFont(frequencyEdit_->font());
    frequencyEdit_->setFont(small);
    frequency_ = pf::AddSlider(*this, 10, kSliderY, 40, 106, soVertical, scLogarithmic, PFAdditive10::kMinFrequency,
                               PFAdditive10::kMaxFrequency);
    connect(frequencyEdit_, &QLineEdit::textChanged, this, [this] { FrequencyEditChange(); });

    pf::AddLabel(*this, 58, kSliderY - 16, 28, 14, "Gain", Qt::AlignHCenter);
    gain_ = pf::AddSlider(*this, 62, kSliderY, 20, 106, soVertical, scLinear, 0.0, 1.0);

    auto* group =
        Add<QGroupBox>(kGroupX, kTopY, kHarmonics * kAmpColumn + 14, 150, QStringLiteral("Harmonic Amplitudes"));
    group->setFont(small);
    for (int k = 0; k < kHarmonics; ++k) {
        const int x = kAmpX + k * kAmpColumn;
        amps_[static_cast<std::size_t>(k)] =
            pf::AddSlider(*this, x, kTopY + 20, 20, 105, soVertical, scLinear, 0.0, 1.0);
        pf::AddLabel(*this, x - 2, kTopY + 128, 24, 14, QStringLiteral("f%1").arg(k + 1), Qt::AlignHCenter);
    }

    pf::AddLabel(*this, kPanelX, kTopY, kPanelWidth, 14, "Waveform");
    auto* panel = Add<QFrame>(kPanelX, kPanelY, kPanelWidth, kPanelHeight);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(kBevel);
    panel->setAutoFillBackground(true);
    QPalette black = panel->palette();
    black.setColor(QPalette::Window, Qt::black);
    panel->setPalette(black);
    // The picture fits inside the bevel on both sides: 121 - 4 = 117 columns and 129 - 4 = 125
    // rows.
    bitmap_ = QImage(kPanelWidth - 2 * kBevel, kPanelHeight - 2 * kBevel, QImage::Format_RGB32);
    bitmap_.fill(Qt::black);
    paintBox_ = new BitmapBox(bitmap_);
    paintBox_->setParent(panel);
    paintBox_->setGeometry(kBevel, kBevel, bitmap_.width(), bitmap_.height());

    BindSlider(frequency_, "Frequency", 1);
    BindSlider(gain_, "Gain");
    // Property numbers start at 0 and labels at 1, so "Amp_0" belongs to the slider marked f1.
    for (int k = 0; k < kHarmonics; ++k)
        BindSlider(AmpSlider(k), "Amp_" + std::to_string(k), 2);
    SetUpdateGroupHandler(1, [this] { ShowFrequency(); });
    SetUpdateGroupHandler(2, [this] { DrawWaveform(); });
    ShowFrequency();
    DrawWaveform();
}

void TAdditive10Form::ShowFrequency()
{
    // setText emits textChanged at once, which calls FrequencyEditChange. Without the flag, merely
    // showing a frequency would write the formatted text back to the property and mark the preset
    // as modified.
    updating_ = true;
    frequencyEdit_->setText(QString::fromStdString(pf::FormatGeneral(oscillator_.frequency.Get(), 15)));
    pf::ShowTextInGrey(*frequencyEdit_, false);
    updating_ = false;
}

void TAdditive10Form::FrequencyEditChange()
{
    if (updating_ || frequencyEdit_->text().isEmpty())
        return;
    // Text that is not (yet) a number is treated as a number out of range: grey, not applied.
    const std::optional<double> hz = pf::ParseDouble(frequencyEdit_->text().toStdString());
    // The range test is written as a negation so that a NaN, for which both comparisons are false,
    // is refused too.
    if (!hz || !(*hz >= frequency_->Min() && *hz <= frequency_->Max())) {
        pf::ShowTextInGrey(*frequencyEdit_, true);
        return;
    }
    pf::ShowTextInGrey(*frequencyEdit_, false);
    frequency_->SetValue(*hz);
    oscillator_.frequency.SetValue(*hz);
    PresetModified();
}

// With width 4 and only the first amplitude set, to 1, the columns are about 0, 1, 0, -1. A width
// of zero or less gives an empty vector, and the loop that divides by it never runs.
std::vector<double> TAdditive10Form::WaveformColumns(const std::array<double, kHarmonics>& amplitudes, int width)
{
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<double> v(static_cast<std::size_t>(std::max(width, 0)), 0.0);
    for (int j = 0; j < width; ++j) {
        double sum = 0.0;
        for (int h = 1; h <= kHarmonics; ++h)
            sum += std::sin(kTwoPi * h * j / width) * amplitudes[static_cast<std::size_t>(h - 1)];
        v[static_cast<std::size_t>(j)] = sum;
    }
    return v;
}

void TAdditive10Form::DrawWaveform()
{
    std::array<double, kHarmonics> a{};
    for (int k = 0; k < kHarmonics; ++k)
        a[static_cast<std::size_t>(k)] = oscillator_.amp[static_cast<std::size_t>(k)].Get();
    const int w = bitmap_.width();
    const int h = bitmap_.height();
    const std::vector<double> v = WaveformColumns(a, w);
    double peak = 0.0;
    for (double x : v)
        peak = std::max(peak, x);
    // With all amplitudes at 0 the peak is 0, and dividing by it would turn the heights into NaN.
    if (!(peak > 0.0))
        peak = 10000.0; // nothing above the middle: a flat line
    // At a height of 125 the middle is row 62 and the peak reaches 60 rows up, to row 2. A sum of
    // sines is odd about the middle of its period, so the deepest trough mirrors the peak and ends
    // near row 122, still inside the picture.
    const double scale = (h / 2 - 2) / peak;

    bitmap_.fill(Qt::black);
    QPainter painter(&bitmap_);
    painter.setPen(QColor(0, 128, 128));
    QPoint last(0, h / 2);
    for (int j = 0; j < w; ++j) {
        const QPoint next(j, static_cast<int>(h / 2 - v[static_cast<std::size_t>(j)] * scale));
        painter.drawLine(last, next);
        last = next;
    }
    painter.end();
    paintBox_->update();
}
