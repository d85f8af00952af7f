#pragma once
// Small builders the effect windows share: a label placed as the windows lay them out, and the
// 35 x 35 gain or pan knob of the mixer windows (0..1 until its binding gives it the property's
// range). User-interface thread.
//
// The windows' layouts are drawn for a small face: labels use an 11-pixel font, and a label whose
// text is wider than its place grows (to the right, to the left or both ways, as it is aligned)
// rather than cutting its text.

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QString>

#include "controls/KSDWKnob.h"
#include "controls/TContraptionForm.h"

namespace pf {

inline constexpr int kLabelPixels = 11;

inline QLabel* AddLabel(TContraptionForm& form, int x, int y, int w, int h, const QString& text,
                        Qt::Alignment alignment = Qt::AlignLeft)
{
    QLabel* label = form.Add<QLabel>(x, y, w, h, text);
    QFont font = label->font();
    font.setPixelSize(kLabelPixels);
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

// Mixer windows place their runtime knobs and labels this far apart.
inline constexpr int kMixerColumn = 45;

} // namespace pf
