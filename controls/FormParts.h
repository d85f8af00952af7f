#pragma once
// Small builders the contraption windows share: a label placed as the windows lay them out, its
// small font, a slider, a sunken panel for a drawn view, the 35 x 35 gain or pan knob of the mixer
// windows (0..1 until its binding gives it the property's range), and the grey text of a typed
// field whose text is not applied. User-interface thread.
//
// The windows' layouts are drawn for a small face: labels use an 11-pixel font, and a label whose
// text is wider than its place grows (to the right, to the left or both ways, as it is aligned)
// rather than cutting its text.

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QString>

#include "controls/KSDWKnob.h"
#include "controls/KSDWSlider.h"
#include "controls/SysColor.h"
#include "controls/TContraptionForm.h"

namespace pf {

inline constexpr int kLabelPixels = 11;

// The labels' small font, in the family of the given font.
inline QFont LabelFont(QFont font)
{
    font.setPixelSize(kLabelPixels);
    return font;
}

// A caption in the form's own font, one line high.
inline QLabel* AddCaption(TContraptionForm& form, int x, int y, int w, const char* text)
{
    return form.Add<QLabel>(x, y, w, 16, QString::fromLatin1(text));
}

inline QLabel* AddLabel(TContraptionForm& form, int x, int y, int w, int h, const QString& text,
                        Qt::Alignment alignment = Qt::AlignLeft)
{
    QLabel* label = form.Add<QLabel>(x, y, w, h, text);
    const QFont font = LabelFont(label->font());
    label->setFont(font);
    label->setAlignment(alignment | Qt::AlignVCenter);
    const int needed = QFontMetrics(font).horizontalAdvance(text) + 1;
    if (needed > w) {
        const int extra = needed - w;
        const int left = alignment & Qt::AlignRight ? extra : alignment & Qt::AlignHCenter ? extra / 2 : 0;
        label->setGeometry(x - left, y, needed, h);
    }
    return label;
}

inline KSDWKnob* AddKnob(TContraptionForm& form, int x, int y)
{
    KSDWKnob* knob = form.Add<KSDWKnob>(x, y, 35, 35);
    knob->SetMin(0.0);
    knob->SetMax(1.0);
    knob->SetFrequency(1.0);
    return knob;
}

// A sunken panel of size x size at (x, y) filled with a colour, the frame for a view drawn inside
// it (a view of size - 2 at (1, 1) fills it).
inline QFrame* AddSunkenPanel(TContraptionForm& form, int x, int y, int size, QColor colour)
{
    auto* panel = form.Add<QFrame>(x, y, size, size);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    return panel;
}

// A slider at (x, y), w x h, lying as given, on that scale over min .. max.
inline KSDWSlider* AddSlider(TContraptionForm& form, int x, int y, int w, int h, KSDWSliderOrientation orientation,
                             KSDWSliderScale scale, double min, double max)
{
    KSDWSlider* slider = form.Add<KSDWSlider>(x, y, w, h);
    slider->SetOrientation(orientation);
    slider->SetScale(scale);
    slider->SetMin(min);
    slider->SetMax(max);
    return slider;
}

// Mixer windows place their runtime knobs and labels this far apart.
inline constexpr int kMixerColumn = 45;

// Shows the widget's text in the grey of text that is not applied (a typed number out of range, or
// not a number yet), or back in the window-text colour.
inline void ShowTextInGrey(QWidget& widget, bool grey)
{
    QPalette palette = widget.palette();
    const QColor color = ColorOf(grey ? SysColor::GrayText : SysColor::WindowText);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
    widget.setProperty("grey", grey);
}
inline bool ShowsTextInGrey(const QWidget& widget) { return widget.property("grey").toBool(); }

} // namespace pf
