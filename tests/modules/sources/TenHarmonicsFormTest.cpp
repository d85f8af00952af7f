// The ten-harmonic oscillator's window: its size and controls, the typed frequency field (applied
// within the slider's range, grey otherwise), the field following the frequency, and the waveform
// picture redrawn after an amplitude change.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "controls/FormParts.h"
#include "controls/KSDWSlider.h"
#include "modules/sources/PFAdditive10.h"
#include "modules/sources/TAdditive10Form.h"
#include "tests/modules/sources/SourceFormFixture.h"

namespace {

// Opens the ten-harmonic oscillator's window over a real processor and checks both directions
// between them. A control's edit is read back from the processor's properties; a property set in
// code reaches the controls after PropertyChanged and then RefreshContraptionForms. The picture is
// judged by its pixels: helpers look for the curve's colour and return rows counted from the top,
// so a smaller row is a higher point. Tests of user edits first call PresetCurrentAndSaved, the
// state ExpectUserEdit is later checked from.
class TenHarmonicsFormTest : public pf::test::SourceFormFixture<TAdditive10Form> {
protected:
    TenHarmonicsFormTest() : SourceFormFixture(pf::Additive10Maker(), "10Harmonics") {}
    PFAdditive10& Osc() { return static_cast<PFAdditive10&>(c->Processor()); }

    // The rows of the bitmap where the teal curve has a pixel in column x (top first).
    std::vector<int> CurveRows(int x)
    {
        // The colour match is exact, so a blended pixel does not count. A column without the curve
        // gives an empty list, and callers that take front() or back() rely on a column the curve
        // crosses.
        std::vector<int> rows;
        const QImage& image = form->WaveformBitmap();
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) == QColor(0, 128, 128))
                rows.push_back(y);
        }
        return rows;
    }
    // The lowest row the curve reaches.
    int BottomRow()
    {
        // Scanning upwards from the last row makes the first hit the lowest point; -1 means no
        // pixel has the curve's colour.
        const QImage& image = form->WaveformBitmap();
        for (int y = image.height() - 1; y >= 0; --y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == QColor(0, 128, 128))
                    return y;
            }
        }
        return -1;
    }
    // The highest row the curve reaches.
    int TopRow()
    {
        const QImage& image = form->WaveformBitmap();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == QColor(0, 128, 128))
                    return y;
            }
        }
        return -1;
    }
};

TEST_F(TenHarmonicsFormTest, OpensWithItsControlsShowingTheProperties)
{
    // Each side goes up to the next multiple of ten: 462 becomes 470 and 173 becomes 180.
    EXPECT_EQ(form->size(), QSize(470, 180)) << "462 x 173 on the 10-pixel grid";
    EXPECT_EQ(form->FrequencySlider()->Value(), 100.0);
    EXPECT_EQ(form->FrequencySlider()->Min(), 20.0);
    EXPECT_EQ(form->FrequencySlider()->Max(), 2000.0);
    EXPECT_EQ(form->FrequencyEdit()->text(), "100");
    EXPECT_EQ(form->GainSlider()->Value(), 0.0);
    EXPECT_EQ(form->AmpSlider(0)->Value(), 1.0);
    for (int k = 1; k < 10; ++k)
        EXPECT_EQ(form->AmpSlider(k)->Value(), 0.0) << k;
    QStringList captions;
    for (QLabel* label : form->findChildren<QLabel*>())
        captions << label->text();
    for (const char* text : {"Frequency", "Gain", "Waveform", "f1", "f10"})
        EXPECT_TRUE(captions.contains(text)) << text;
    ASSERT_EQ(form->findChildren<QGroupBox*>().size(), 1);
    EXPECT_EQ(form->findChildren<QGroupBox*>()[0]->title(), "Harmonic Amplitudes");
    // Inside the window, none over another.
    std::vector<QWidget*> controls = {form->FrequencySlider(), form->FrequencyEdit(), form->GainSlider(),
                                      form->WaveformPaintBox()->parentWidget()};
    for (int k = 0; k < 10; ++k)
        controls.push_back(form->AmpSlider(k));
    // A QRect made from two points includes both corners, so a 470 x 180 window ends at (469,
    // 179).
    const QRect inside(QPoint(0, TContraptionForm::kStripHeight + 2), form->rect().bottomRight());
    for (QWidget* w : controls) {
        EXPECT_TRUE(inside.contains(w->geometry())) << w->metaObject()->className();
        // A widget's rectangle intersects itself, hence the exception for w == other.
        for (QWidget* other : controls)
            EXPECT_TRUE(w == other || !w->geometry().intersects(other->geometry())) << w->metaObject()->className();
    }
}

TEST_F(TenHarmonicsFormTest, TypedFrequencyAppliesWithinTheRangeAndTurnsGreyOutside)
{
    struct Case {
        const char* text;
        bool applied;
        double frequency; // the property afterwards
    };
    // The rows run in order on one window, so a rejected text expects the frequency left by the
    // last accepted one: 440 stays through "5000" and "-" until "1e3" makes it 1000. Reordering
    // rows means recomputing the third column.
    const Case cases[] = {
        {"440", true, 440.0},   {"5000", false, 440.0}, {"19.9", false, 440.0}, {"1e", false, 440.0},
        {"-", false, 440.0},    {"1e3", true, 1000.0},  {" 2000 ", true, 2000.0}, {"20", true, 20.0},
        {"12,5", false, 20.0},  {"nan", false, 20.0},
    };
    PresetCurrentAndSaved();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        // Clears the flag a previous row may have left, so that IsChanged below answers for this
        // text alone.
        Osc().frequency.TestAndClearChanged();
        // No Return key follows: the value has to be taken as the text changes. QLineEdit::setText
        // emits textChanged but not textEdited.
        form->FrequencyEdit()->setText(QString::fromLatin1(k.text));
        EXPECT_EQ(Osc().frequency.Get(), k.frequency);
        EXPECT_EQ(Osc().frequency.IsChanged(), k.applied);
        EXPECT_EQ(pf::ShowsTextInGrey(*form->FrequencyEdit()), !k.applied);
        EXPECT_NEAR(form->FrequencySlider()->Value(), k.frequency, k.frequency * 1e-9);
    }
    // Checked once after the whole table, so a failure here does not tell which row was at fault.
    ExpectUserEdit("typed frequency");
}

TEST_F(TenHarmonicsFormTest, TheFieldShowsTheFrequencyWhoeverChangesIt)
{
    // 5000 is above the 2000 Hz maximum, so the field starts out grey, with a text that differs
    // from the property. The refresh has to replace both the text and the colour.
    form->FrequencyEdit()->setText("5000");
    ASSERT_TRUE(pf::ShowsTextInGrey(*form->FrequencyEdit()));
    // 261.625 is exact in binary (261 and 5/8), so the expected text needs no rounding.
    Osc().frequency.SetValue(261.625);
    c->PropertyChanged(Osc().frequency);
    RefreshContraptionForms();
    EXPECT_EQ(form->FrequencyEdit()->text(), "261.625");
    EXPECT_FALSE(pf::ShowsTextInGrey(*form->FrequencyEdit()));
    EXPECT_NEAR(form->FrequencySlider()->Value(), 261.625, 1e-9);
}

TEST_F(TenHarmonicsFormTest, TheWaveformIsOnePeriodWithItsPeakTwoPixelsBelowTheTop)
{
    const QImage& image = form->WaveformBitmap();
    const int w = image.width();
    const int h = image.height();
    // Amp_0 alone: one sine period, from the middle up to the top two pixels, down and back.
    EXPECT_EQ(TopRow(), 2);
    // Rows run from 0 to h - 1, so two stay free at either edge. In a picture 101 rows high the
    // curve spans rows 2 to 98, each 48 away from the middle row 50.
    EXPECT_EQ(BottomRow(), h - 3) << "as far below the middle as the crest is above it";
    const std::vector<int> start = CurveRows(0);
    // The first column can hold several pixels, as the line already climbs there; the lowest of
    // them is where it starts.
    EXPECT_EQ(start.back(), h / 2) << "from the middle of the left edge";
    EXPECT_EQ(CurveRows(w / 4).front(), 2) << "the crest a quarter of the way across";
    // Two rows of slack against h - 3, as 3 * w / 4 is cut to a whole column and can miss the
    // exact trough.
    EXPECT_GE(CurveRows(3 * w / 4).back(), h - 5) << "the trough three quarters of the way";

    // An amplitude changed from outside redraws the picture: harmonic 2 alone gives its crest at
    // an eighth of the width.
    Osc().amp[0].SetValue(0.0);
    // Half the amplitude still has to reach row 2, which shows that the curve is scaled to its own
    // peak and not to full amplitude.
    Osc().amp[1].SetValue(0.5);
    c->PropertyChanged(Osc().amp[0]);
    c->PropertyChanged(Osc().amp[1]);
    RefreshContraptionForms();
    EXPECT_EQ(TopRow(), 2) << "scaled to its peak";
    EXPECT_EQ(CurveRows(w / 8).front(), 2);

    // Nothing above the middle: a flat line there.
    Osc().amp[1].SetValue(0.0);
    // All ten amplitudes are now 0, so there is no peak to scale by. DrawWaveform is called
    // directly here, without the notification and refresh used above.
    form->DrawWaveform();
    EXPECT_EQ(TopRow(), h / 2);
    EXPECT_EQ(CurveRows(w / 3), std::vector<int>{h / 2});
}

TEST_F(TenHarmonicsFormTest, WaveformColumnsSumTheHarmonicsOverOnePeriod)
{
    std::array<double, 10> a{};
    a[0] = 1.0;
    a[2] = 0.5;
    const std::vector<double> v = TAdditive10Form::WaveformColumns(a, 120);
    ASSERT_EQ(v.size(), 120u);
    // The divisor is 120, not 119: column 119 is one step short of the period's end, and the next
    // column would repeat column 0. At 30 the sum is 1 - 0.5 = 0.5; at 45 it is about 0.707 +
    // 0.354 = 1.061, above 1 because these values are not scaled to the peak.
    for (int j : {0, 10, 30, 45, 119})
        EXPECT_NEAR(v[static_cast<std::size_t>(j)], std::sin(2 * M_PI * j / 120) + 0.5 * std::sin(6 * M_PI * j / 120), 1e-12) << j;
}

TEST_F(TenHarmonicsFormTest, SlidersWriteTheirPropertiesAsUserEdits)
{
    PresetCurrentAndSaved();
    KSDWSlider* slider = form->AmpSlider(1);
    const QPoint bottom(10, slider->height() - 6);
    QTest::mousePress(slider, Qt::LeftButton, {}, bottom);
    // y grows downwards, so subtracting 40 drags the slider up from its starting value of 0.
    QTest::mouseMove(slider, bottom - QPoint(0, 40));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, bottom - QPoint(0, 40));
    EXPECT_GT(Osc().amp[1].Get(), 0.2);
    ExpectUserEdit("amplitude slider");
    EXPECT_EQ(TopRow(), 2);
    // At a quarter of the width harmonic 1 is 1 and harmonic 2 is 0, so the sum stays 1 while the
    // peak elsewhere grows. With amplitude 0.5 the peak is about 1.299, at a sixth of the width,
    // and the quarter point falls to 0.77 of the full height.
    EXPECT_GT(CurveRows(form->WaveformBitmap().width() / 4).front(), 2)
        << "redrawn with harmonic 2, whose zero a quarter of the way across moves the crest";
}

} // namespace
