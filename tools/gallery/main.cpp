// The control gallery: the program's value controls in one window.
//
//   pf_gallery                    shows the window
//   pf_gallery --grab out.png     writes a picture of the window and exits (works offscreen:
//                                 QT_QPA_PLATFORM=offscreen pf_gallery --grab out.png)
//   pf_gallery --quit-after MS    closes the window after MS milliseconds
//   pf_gallery --toolbar-settings FILE
//                                 loads the toolbar positions from an ini file and saves them there
//                                 whenever a toolbar is placed; prints where docks and toolbars are

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "controls/Animate.h"
#include "controls/FileDialogs.h"
#include "controls/KSDWKnob.h"
#include "controls/KSDWSlider.h"
#include "controls/KSFlatButton.h"
#include "controls/KSMeter.h"
#include "controls/KSNumberEdit.h"
#include "controls/KSPatcherPanel.h"
#include "controls/KSPianoKeyboard.h"
#include "controls/KSRangeSlider.h"
#include "controls/KSZoomingScrollBar.h"
#include "controls/KSTrigSplineEdit.h"
#include "controls/PFValueHint.h"
#include "controls/SysColor.h"
#include "controls/TPianoNotes.h"
#include "controls/WinSplit.h"
#include "platform/NoteText.h"
#include "platform/NumberText.h"
#include "ToolbarSection.h"

namespace {

QString Num(double v)
{
    return QString::fromStdString(pf::FormatNumber(v));
}

// A window with one group box for each family of controls. The builder methods create controls in
// chosen states, mostly with a callback that ends in Report, and return the filled box; the
// constructor stacks the boxes in a layout. Controls are mostly created without a parent, since
// adding them to a layout hands them to the widget that owns it. The toolbar section is only built
// here: main starts it once the window is shown.
class Gallery : public QWidget {
public:
    explicit Gallery(const QString& toolbarSettings = QString())
    {
        setWindowTitle("Pebblefuzz control gallery");
        // Child widgets inherit the palette, so labels and group boxes take the same face and text
        // colours without being set one by one.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, pf::ColorOf(pf::SysColor::BtnFace));
        pal.setColor(QPalette::WindowText, pf::ColorOf(pf::SysColor::BtnText));
        setPalette(pal);
        setAutoFillBackground(true);

        // Must exist before NumberEdits runs: the edits there already have their callback when
        // text is put into them, and Report uses status_ without a check. It joins the layout last
        // and so sits at the bottom.
        status_ = new QLabel(this); // the edits below report their typed examples as they are built
        auto* outer = new QVBoxLayout(this);
        outer->addWidget(Knobs());
        outer->addWidget(Sliders());
        auto* rangesAndPaths = new QHBoxLayout;
        rangesAndPaths->addWidget(RangeSliders(), 1);
        rangesAndPaths->addWidget(SplinePaths());
        outer->addLayout(rangesAndPaths);
        outer->addWidget(NumberEdits());
        outer->addWidget(FlatButtonsAndHint());
        outer->addWidget(Meters());
        outer->addWidget(Pianos());
        outer->addWidget(ZoomingScrollBars());
        outer->addWidget(PanesAndPaths());
        // The gallery is passed as the form, so the toolbars float over the whole window rather
        // than over the section alone.
        toolbars_ = new ToolbarSection(this, toolbarSettings);
        outer->addWidget(Titled("Toolbars", toolbars_));
        outer->addWidget(Patcher());
        outer->addWidget(status_);
        // Set after everything is built, so it replaces whatever the number edits reported on the
        // way.
        status_->setText("Drag a control (Ctrl: finer; range slider: Shift and Alt; spline path: Ctrl deletes, "
                         "Shift picks the first point).");
    }

private:
    void Report(const QString& what, const QString& value) { status_->setText(what + ": " + value); }

    // Puts a control above its caption in a box of its own. The bottom alignment keeps controls of
    // different heights in one row directly above their captions, and the centring stops the
    // layout from stretching them. The returned box owns both widgets.
    static QWidget* Captioned(QWidget* control, const QString& caption)
    {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(control, 0, Qt::AlignHCenter | Qt::AlignBottom);
        auto* label = new QLabel(caption);
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
        return box;
    }

    // row is an output: the caller passes an uninitialised pointer and gets back the layout to
    // fill. The layout belongs to the returned group box, so the caller must not delete it.
    QGroupBox* Group(const QString& title, QHBoxLayout*& row)
    {
        auto* group = new QGroupBox(title);
        row = new QHBoxLayout(group);
        return group;
    }

    KSDWKnob* Knob(int w, int h)
    {
        auto* k = new KSDWKnob;
        k->setFixedSize(w, h);
        return k;
    }

    // In this group, as in the slider groups below, the callback is attached after the value is
    // set, so building the controls writes nothing to the status line.
    QWidget* Knobs()
    {
        QHBoxLayout* row;
        QGroupBox* group = Group("Knobs", row);
        auto report = [this](KSDWKnob*, double v) { Report("Knob", Num(v)); };

        KSDWKnob* plain = Knob(35, 35);
        plain->SetValue(0.5);
        plain->OnChange = report;
        row->addWidget(Captioned(plain, "0..1, 0.5"));

        KSDWKnob* ticks = Knob(35, 35);
        ticks->SetTickStyle(tsAuto);
        ticks->SetFrequency(0.25);
        ticks->SetValue(0.0);
        ticks->OnChange = report;
        row->addWidget(Captioned(ticks, "ticks 0.25, at Min"));

        KSDWKnob* log = Knob(50, 50);
        log->SetScale(ksLogarithmic);
        // The range is set before the value, so 20000 already lies inside it when it arrives. It
        // starts at 20 because a logarithmic scale cannot reach 0.
        log->SetMin(20);
        log->SetMax(20000);
        log->SetTickStyle(tsManual);
        // Given one by one, since these values are not evenly spaced over 20..20000 and do not
        // start at Min, so a single frequency would not describe them.
        for (double t : {1000.0, 5000.0, 10000.0, 15000.0})
            log->AddTick(t);
        log->SetValue(20000);
        log->OnChange = report;
        row->addWidget(Captioned(log, "log 20..20000, Max"));

        KSDWKnob* tall = Knob(35, 50);
        tall->SetMin(-1);
        tall->SetMax(1);
        tall->SetValue(-0.5);
        tall->OnChange = report;
        row->addWidget(Captioned(tall, "35 x 50, -0.5"));

        KSDWKnob* big = Knob(70, 70);
        big->SetTickStyle(tsAuto);
        big->SetFrequency(0.1);
        big->SetValue(0.75);
        big->OnChange = report;
        row->addWidget(Captioned(big, "70 x 70, 0.75"));
        row->addStretch();
        return group;
    }

    QWidget* Sliders()
    {
        QHBoxLayout* row;
        QGroupBox* group = Group("Sliders", row);
        auto report = [this](KSDWSlider*, double v) { Report("Slider", Num(v)); };

        auto* v1 = new KSDWSlider;
        v1->setFixedSize(20, 120);
        v1->SetValue(0.3);
        v1->OnChange = report;
        row->addWidget(Captioned(v1, "vertical"));

        auto* v2 = new KSDWSlider;
        v2->setFixedSize(30, 120);
        v2->SetTickStyle(tsAuto);
        v2->SetFrequency(0.1);
        v2->SetValue(0.8);
        v2->OnChange = report;
        row->addWidget(Captioned(v2, "ticks 0.1"));

        // Counted in octaves, 1000 lies log2(1000 / 20) = 5.6 above Min in a range of about 10, so
        // a little over half way, although it is only 5 % of the way in plain numbers.
        auto* v3 = new KSDWSlider;
        v3->setFixedSize(30, 120);
        v3->SetScale(scOctave);
        v3->SetMin(20);
        v3->SetMax(20000);
        v3->SetTickStyle(tsManual);
        for (double t : {100.0, 1000.0, 10000.0})
            v3->AddTick(t);
        v3->SetValue(1000);
        v3->OnChange = report;
        row->addWidget(Captioned(v3, "octave, 1000"));

        auto* h1 = new KSDWSlider;
        h1->SetOrientation(soHorizontal);
        h1->setFixedSize(140, 20);
        h1->SetValue(0.5);
        h1->OnChange = report;
        row->addWidget(Captioned(h1, "horizontal 140 x 20"));

        auto* h2 = new KSDWSlider;
        h2->SetOrientation(soHorizontal);
        h2->setFixedSize(140, 30);
        h2->SetMin(-3);
        h2->SetMax(3);
        h2->SetTickStyle(tsAuto);
        h2->SetFrequency(1);
        // Set after Min and Max, so that 3 is the end of the range rather than a value outside the
        // default one.
        h2->SetValue(3);
        h2->OnChange = report;
        row->addWidget(Captioned(h2, "-3..3, ticks 1, at Max"));
        row->addStretch();
        return group;
    }

    QWidget* RangeSliders()
    {
        QHBoxLayout* row;
        QGroupBox* group = Group("Range sliders", row);
        auto report = [this](KSRangeSlider*, double v0, double v1) {
            Report("Range", Num(v0) + " .. " + Num(v1));
        };

        auto* v1 = new KSRangeSlider;
        v1->setFixedSize(35, 111);
        // The upper end is set before the lower one in the four sliders of this group, so when the
        // lower value arrives, the upper one is already final and not below it. Keep that order
        // when adding another slider.
        v1->SetValue1(0.7);
        v1->SetValue0(0.2);
        v1->OnChange = report;
        row->addWidget(Captioned(v1, "0.2 .. 0.7"));

        auto* v2 = new KSRangeSlider;
        v2->setFixedSize(45, 111);
        v2->SetTickStyle(tsAuto);
        v2->SetFrequency(0.25);
        v2->SetValue1(1.0);
        v2->SetValue0(0.0);
        v2->OnChange = report;
        row->addWidget(Captioned(v2, "ticks, full range"));

        auto* h1 = new KSRangeSlider;
        h1->SetOrientation(rsHorizontal);
        h1->setFixedSize(140, 20);
        h1->SetScale(rscLogarithmic);
        h1->SetMin(20);
        h1->SetMax(20000);
        h1->SetValue1(5000);
        h1->SetValue0(200);
        h1->OnChange = report;
        row->addWidget(Captioned(h1, "log 200 .. 5000 Hz"));

        auto* h2 = new KSRangeSlider;
        h2->SetOrientation(rsHorizontal);
        h2->setFixedSize(140, 30);
        h2->SetTickStyle(tsAuto);
        h2->SetFrequency(0.125);
        // Both ends at the same value give a range of width zero, the limiting case for drawing
        // and for grabbing one end.
        h2->SetValue1(0.5);
        h2->SetValue0(0.5);
        h2->OnChange = report;
        row->addWidget(Captioned(h2, "ticks, both at 0.5"));
        row->addStretch();
        return group;
    }

    // Sets the bounds before the value and brings the value into the text with ShowValue. OnChange
    // comes last, so this start value is not reported, but text that a caller puts in afterwards
    // can be.
    KSNumberEdit* Edit(double min, double max, double value)
    {
        auto* e = new KSNumberEdit;
        e->SetEditTabStop(true);
        e->setFixedWidth(80);
        e->SetMin(min);
        e->SetMax(max);
        e->SetValue(value);
        e->ShowValue();
        e->OnChange = [this](KSNumberEdit*, double v) { Report("Number", Num(v)); };
        return e;
    }

    QWidget* NumberEdits()
    {
        QHBoxLayout* row;
        QGroupBox* group = Group("Number edits", row);
        row->addWidget(Captioned(Edit(1, 240, 120), "tempo 1..240"));
        row->addWidget(Captioned(Edit(0, 1, 0.25), "0..1"));
        KSNumberEdit* ints = Edit(-512, 512, 7);
        ints->SetIntegersOnly(true);
        row->addWidget(Captioned(ints, "integers"));
        KSNumberEdit* above = Edit(0, 100, 50);
        // Goes through the inner line edit instead of SetValue, as typing would, so the control
        // itself has to deal with the text. The three cases are a number above Max, one below Min
        // and no number at all.
        above->Edit()->setText("150");
        row->addWidget(Captioned(above, "typed 150 (Max 100)"));
        KSNumberEdit* below = Edit(0, 100, 50);
        below->Edit()->setText("-3");
        row->addWidget(Captioned(below, "typed -3 (Min 0)"));
        KSNumberEdit* bad = Edit(0, 100, 50);
        bad->Edit()->setText("abc");
        row->addWidget(Captioned(bad, "pasted abc"));
        KSNumberEdit* off = Edit(0, 100, 42);
        off->setEnabled(false);
        row->addWidget(Captioned(off, "disabled"));
        row->addStretch();
        return group;
    }

    // The title strip's flat buttons (hover them: raised; press: sunken) and two value hints,
    // shown here inside the window instead of as tool-tips of their own.
    QWidget* FlatButtonsAndHint()
    {
        QHBoxLayout* row;
        QGroupBox* group = Group("Flat buttons and value hints", row);
        // Makes one button of the title strip's height, 13 pixels. The click handler copies the
        // caption because it runs long after this helper has returned; a button with an empty
        // caption reports itself as "glyph".
        auto button = [this](const QString& caption, KSFlatButton::Glyph glyph, int w) {
            auto* b = new KSFlatButton;
            b->setFixedSize(w, 13);
            b->SetCaption(caption);
            b->SetGlyph(glyph);
            b->OnClick = [this, caption](QWidget*) { Report("Flat button", caption.isEmpty() ? "glyph" : caption); };
            return b;
        };
        row->addWidget(Captioned(button("--", KSFlatButton::Glyph::None, 21), "preset"));
        KSFlatButton* held = button("3", KSFlatButton::Glyph::None, 21);
        held->SetDown(true);
        row->addWidget(Captioned(held, "held down"));
        row->addWidget(Captioned(button("", KSFlatButton::Glyph::Help, 15), "help"));
        row->addWidget(Captioned(button("", KSFlatButton::Glyph::Close, 15), "close"));
        KSFlatButton* off = button("12", KSFlatButton::Glyph::None, 21);
        off->setEnabled(false);
        row->addWidget(Captioned(off, "disabled"));
        for (const char* text : {"-6.02 dB", "2000.0 Hz\r\n100.0 Hz"}) {
            auto* hint = new PFValueHintWindow(this);
            hint->setWindowFlags(Qt::Widget); // in the gallery's layout rather than a window of its own
            // The second sample holds a line break and so becomes two lines. The window is made as
            // wide as the widest line plus 6, and as high as the lines plus 4: two lines of 13
            // pixels need 2 * 13 + 4 = 30.
            const QStringList lines = PFValueHintWindow::SplitLines(text);
            int width = 0;
            for (const QString& line : lines)
                width = std::max(width, hint->TextWidth(line));
            hint->setFixedSize(width + 6, hint->LineHeight() * static_cast<int>(lines.size()) + 4);
            hint->SetText(text);
            row->addWidget(Captioned(hint, lines.size() > 1 ? "range hint" : "value hint"));
        }
        row->addStretch();
        return group;
    }

    QWidget* Meters()
    {
        QHBoxLayout* row;
        QGroupBox* group = Group("Level meters", row);
        // Despite the name, one row of sample data for a meter: its caption and the levels of its
        // two channels.
        struct Toolbar {
            const char* caption;
            float left, right;
        };
        // The levels run from full scale down to 0.003, so the row shows a full, a half-filled and
        // a nearly silent meter side by side.
        for (const Toolbar& t : {Toolbar{"SoundIn", 0.5f, 0.25f}, Toolbar{"AuxIn1", 1.0f, 0.9f},
                                 Toolbar{"SoundOut", 0.01f, 0.003f}}) {
            auto* m = new KSMeter;
            m->SetOrientation(trHorizontal);
            m->SetSegmentCount(14);
            m->SetChannelCount(2);
            m->SetCaption(t.caption);
            m->setFixedSize(77, 22);
            m->SetValues(0, t.left);
            m->SetValues(1, t.right);
            row->addWidget(Captioned(m, QString("%1 / %2").arg(Num(t.left), Num(t.right))));
        }
        auto* off = new KSMeter;
        off->SetOrientation(trHorizontal);
        off->SetSegmentCount(14);
        off->SetChannelCount(2);
        off->setFixedSize(77, 22);
        // A full level is set before the meter is switched off, so the picture shows how the off
        // state treats a level that would otherwise light it up. SetEnabled is the meter's own
        // method, not QWidget::setEnabled, which the other disabled samples use.
        off->SetValues(0, 1.0f);
        off->SetEnabled(false);
        row->addWidget(Captioned(off, "off"));

        auto* nan = new KSMeter;
        nan->SetOrientation(trHorizontal);
        nan->SetSegmentCount(14);
        nan->SetChannelCount(2);
        nan->setFixedSize(77, 22);
        // NaN compares false with every number, so a plain test against a lower and an upper bound
        // does not catch it, and infinity has no segment to map to. This meter shows how the
        // control draws both.
        nan->SetValues(0, std::numeric_limits<float>::quiet_NaN());
        nan->SetValues(1, std::numeric_limits<float>::infinity());
        row->addWidget(Captioned(nan, "NaN / inf"));

        auto* vertical = new KSMeter; // vertical, 10 segments, 1 channel
        vertical->setFixedSize(22, 77);
        vertical->SetValues(0, 0.3f);
        row->addWidget(Captioned(vertical, "vertical 0.3"));

        auto* stereo = new KSMeter;
        stereo->SetSegmentCount(16);
        stereo->SetChannelCount(2);
        stereo->setFixedSize(30, 100);
        stereo->SetValues(0, 1.0f);
        stereo->SetValues(1, 0.06f);
        row->addWidget(Captioned(stereo, "16 segments"));

        auto* one = new KSMeter;
        one->SetOrientation(trHorizontal);
        // The smallest useful segment count, where a step worked out from "segments - 1" would be
        // zero.
        one->SetSegmentCount(1);
        one->setFixedSize(24, 14);
        one->SetValues(0, 1.0f);
        row->addWidget(Captioned(one, "1 segment"));

        // A live meter: the level swings as a decaying peak would.
        auto* live = new KSMeter;
        live->SetOrientation(trHorizontal);
        live->SetSegmentCount(14);
        live->SetChannelCount(2);
        live->SetCaption("live");
        live->setFixedSize(77, 22);
        // A child of the meter, so the timer goes away with it and the callback cannot run on a
        // deleted meter.
        auto* timer = new QTimer(live);
        QObject::connect(timer, &QTimer::timeout, live, [live, phase = 0]() mutable {
            ++phase;
            // The level halves every two ticks: 1 at phase 0, 0.5 at phase 2, about 0.00009 at
            // phase 27, then back to 1. At 50 ms a tick one fall takes 1.4 s. The second channel
            // has its own period of 24 ticks (1.2 s) and a head start of 9; with these numbers the
            // two never peak on the same tick.
            live->SetValues(0, static_cast<float>(std::pow(0.5, (phase % 28) / 2.0)));
            live->SetValues(1, static_cast<float>(std::pow(0.5, ((phase + 9) % 24) / 2.0)));
        });
        timer->start(50);
        row->addWidget(Captioned(live, "50 ms timer"));
        row->addStretch();
        return group;
    }

    // Makes a keyboard whose lowest key is 12 and which spans range keys, so 24 gives keys 12 to
    // 35. Only the height is fixed; the width of 100 is just a start and is left free for the
    // automatic size.
    KSPianoKeyboard* Piano(int height, int range, KSDWKeyboardMode mode)
    {
        auto* k = new KSPianoKeyboard;
        k->SetBounds(0, 0, 100, height);
        k->SetBottomKey(12);
        k->SetAutoSize(true);
        k->SetKeyRange(range);
        k->setFixedHeight(height);
        k->SetInputMode(mode);
        // Builds the list of selected notes afresh on each change. Each name is followed by a
        // blank, and trimmed drops the last one; with no key selected the report says "none".
        // Capturing k is fine, as the callback is a member of that same keyboard.
        k->OnChange = [this, k](QWidget*) {
            QString keys;
            for (int i = 0; i < k->SelectedKeysCount(); ++i)
                keys += QString::fromStdString(NoteName(k->SelectedKeys(i))) + " ";
            Report("Piano", keys.isEmpty() ? "none" : keys.trimmed());
        };
        return k;
    }

    // The keyboard in its three modes, the note chooser's window as it pops up (here inside the
    // gallery) and a button that pops up the real one.
    QWidget* Pianos()
    {
        QHBoxLayout* row;
        QGroupBox* group = Group("Piano keyboards and note chooser", row);
        auto* keyboards = new QWidget;
        auto* column = new QVBoxLayout(keyboards);
        column->setContentsMargins(0, 0, 0, 0);
        KSPianoKeyboard* single = Piano(65, 65, kbSingle);
        // 65 keys from 12 reach up to 76, so 60 is on the keyboard. The five keys selected below
        // likewise lie within 12 to 35.
        single->SetSelectedKey(60);
        column->addWidget(Captioned(single, "single, 12 + 65 keys, c5"));
        auto* pair = new QHBoxLayout;
        KSPianoKeyboard* multiple = Piano(53, 24, kbMultiple);
        for (int key : {12, 16, 19, 24, 31})
            multiple->SelectKey(key);
        pair->addWidget(Captioned(multiple, "multiple, 12 + 24 keys"));
        pair->addWidget(Captioned(Piano(53, 24, kbMomentary), "momentary (hold a key)"));
        pair->addWidget(Captioned(Piano(6, 24, kbSingle), "6 pixels high"));
        column->addLayout(pair);
        row->addWidget(keyboards);

        auto* chooser = new TPianoNotes(this);
        chooser->setWindowFlags(Qt::Widget); // in the gallery's layout rather than a window of its own
        // The same three numbers as the single keyboard above, so the embedded chooser and that
        // keyboard can be compared.
        chooser->Prepare(60, 12, 65);
        row->addWidget(Captioned(chooser, "note chooser window (Select A Note...)"));

        auto* choose = new QPushButton("Choose a note...");
        QObject::connect(choose, &QPushButton::clicked, this, [this, choose] {
            // The centre of the button in screen coordinates, since the chooser opens as a window
            // of its own.
            const QPoint middle = choose->mapToGlobal(choose->rect().center());
            const int note = ChooseNote(middle.x(), middle.y(), 60, 12, 84);
            // A result below 1 means that no note was chosen. No real choice can be mistaken for
            // it here, because the lowest key offered is 12.
            Report("Note chooser", note < 1 ? QString("cancelled") : QString::fromStdString(NoteName(note)));
        });
        row->addWidget(choose, 0, Qt::AlignVCenter);
        row->addStretch();
        return group;
    }

    // A zooming scroll bar acting as its owner would: the zoom requests halve or double the
    // visible amount around the visible part's middle.
    KSZoomingScrollBar* ZoomBar(int w, int h)
    {
        auto* bar = new KSZoomingScrollBar;
        bar->setFixedSize(w, h);
        bar->OnScroll = [this, bar](QWidget*, TScrollCode code, bool atEnd) {
            Report("Scroll bar", QString("code %1%2, position %3, visible %4")
                                     .arg(int(code))
                                     .arg(atEnd ? " at end" : "")
                                     .arg(Num(bar->Position()), Num(bar->VisibleRange())));
        };
        // Shared by both zoom handlers, which differ only in the factor. The visible amount is
        // limited first, then the position is worked out from the old middle, so the middle stays
        // put. With 0..1000, position 400 and visible 100, zooming out gives visible 200, middle
        // 450 and position 350. At position 900 the result would be 850, but the clamp makes it
        // 800, so the visible part still ends at 1000.
        auto zoom = [this, bar](double factor) {
            const double range = bar->Max() - bar->Min();
            const double visible = std::clamp(bar->VisibleRange() * factor, bar->MinVisibleRange(), range);
            const double middle = bar->Position() + bar->VisibleRange() / 2;
            const double position = std::clamp(middle - visible / 2, bar->Min(), bar->Max() - visible);
            // One call for position and visible amount, so the bar never holds the new one of the
            // two with the old other.
            bar->SetRange(position, visible, bar->Min(), bar->Max());
            Report("Zoom", "position " + Num(bar->Position()) + ", visible " + Num(bar->VisibleRange()));
        };
        bar->OnZoomIn = [zoom](QWidget*) { zoom(0.5); };
        bar->OnZoomOut = [zoom](QWidget*) { zoom(2.0); };
        return bar;
    }

    // Bars lie in the even rows of a grid and their descriptions in the row beneath. The wide bar
    // spans three columns; the otherwise empty fourth column takes the spare width, so the three
    // short bars stay together at the left.
    QWidget* ZoomingScrollBars()
    {
        auto* group = new QGroupBox("Zooming scroll bars");
        auto* grid = new QGridLayout(group);
        KSZoomingScrollBar* automation = ZoomBar(717, 13);
        automation->SetSmallChange(10);
        automation->SetLargeChange(100);
        grid->addWidget(automation, 0, 0, 1, 3);
        grid->addWidget(new QLabel("717 x 13, 0..1000, visible 500"), 1, 0, 1, 3);

        KSZoomingScrollBar* middle = ZoomBar(260, 17);
        middle->SetRange(400, 100, 0, 1000);
        middle->SetSmallChange(10);
        middle->SetLargeChange(100);
        grid->addWidget(middle, 2, 0);
        grid->addWidget(new QLabel("17 high, visible 100 at 400"), 3, 0);

        KSZoomingScrollBar* all = ZoomBar(200, 13);
        all->SetRange(0, 1000, 0, 1000);
        grid->addWidget(all, 2, 1);
        grid->addWidget(new QLabel("all visible"), 3, 1);

        KSZoomingScrollBar* none = ZoomBar(200, 13);
        // Max equals Min here, so a thumb size taken as visible / range would be 0 / 0. The sample
        // shows the bar in that state.
        none->SetRange(0, 0, 0, 0);
        grid->addWidget(none, 2, 2);
        grid->addWidget(new QLabel("empty range: no thumb"), 3, 2);
        grid->setColumnStretch(3, 1);
        return group;
    }

    QWidget* SplinePaths()
    {
        QHBoxLayout* row;
        QGroupBox* group = Group("Spline path editor", row);
        // One handler serves both editors. The cast from QWidget is valid only because the handler
        // is attached to KSTrigSplineEdit objects alone.
        auto report = [this](QWidget* sender) {
            Report("Spline path", QString::fromStdString(static_cast<KSTrigSplineEdit*>(sender)->CommaText()));
        };
        auto* plain = new KSTrigSplineEdit;
        plain->setFixedSize(151, 151);
        plain->OnChange = report;
        row->addWidget(Captioned(plain, "151 x 151, three points"));

        auto* five = new KSTrigSplineEdit;
        five->setFixedSize(121, 151);
        // Ten numbers read as x,y pairs make the five points; an odd count would leave a point
        // without its second coordinate.
        five->SetCommaText("-0.7,0.7, 0.7,0.7, 0.3,0, 0.7,-0.7, -0.7,-0.7");
        five->OnChange = report;
        row->addWidget(Captioned(five, "121 x 151, five points"));
        return group;
    }

    QWidget* PanesAndPaths()
    {
        QHBoxLayout* row;
        QGroupBox* group = Group("Splitter, animation, shortened paths", row);

        auto* panes = new QWidget;
        panes->setFixedSize(220, 80);
        auto* split = new QHBoxLayout(panes);
        split->setContentsMargins(0, 0, 0, 0);
        split->setSpacing(0);
        auto* target = new QLabel("target\nMin 30");
        target->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        target->setFixedWidth(80);
        // A plain QLabel has no alignment to a side of its parent, so it is recorded separately,
        // before the splitter receives the label as its target.
        pf::SetControlAlign(target, alLeft);
        auto* bar = new TWinSplit;
        bar->setFixedWidth(4);
        // The limits leave room for the other pane: at 180 the 220 pixels still hold the 4 of the
        // bar and 36 for the client. The starting width of 80 lies between the limits.
        bar->SetMinTargetSize(30);
        bar->SetMaxTargetSize(180);
        bar->SetTargetControl(target);
        auto* client = new QLabel("drag the bar");
        client->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        client->setAlignment(Qt::AlignCenter);
        split->addWidget(target);
        split->addWidget(bar);
        split->addWidget(client, 1);
        bar->OnEndSplit = [this](QWidget*) { Report("Splitter", "released"); };
        row->addWidget(Captioned(panes, "splitter beside a left pane"));

        auto* animate = new TAnimate;
        animate->SetRepetitions(-1);
        animate->SetResName("FileGenerationAvi");
        animate->SetActive(true);
        row->addWidget(Captioned(animate, "FileGenerationAvi, endless"));

        const QString path = "/home/user/Music/Samples/Drums/Loops/kick.wav";
        auto* paths = new QWidget;
        auto* lines = new QVBoxLayout(paths);
        lines->setContentsMargins(0, 0, 0, 0);
        for (int width : {320, 200, 120, 60, 30}) {
            auto* label = new QLabel;
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
            // The frame is added on both sides, so the text gets exactly width pixels: with a
            // frame 1 pixel wide, the label for 320 is 322 wide.
            label->setFixedWidth(width + 2 * label->frameWidth());
            const QFontMetrics metrics(label->font());
            // Text is measured with the label's own font, so shortening is judged by the widths
            // the label will draw.
            label->setText(ShortenPathToWidth(path, [&metrics](const QString& s) { return metrics.horizontalAdvance(s); }, width));
            lines->addWidget(label);
        }
        row->addWidget(Captioned(paths, "one path in 320, 200, 120, 60 and 30 pixels"));
        row->addStretch();
        return group;
    }

    QWidget* Patcher()
    {
        QHBoxLayout* row;
        QGroupBox* group = Group("Patcher pane", row);
        auto* panel = new KSPatcherPanel;
        panel->SetBorderStyle(bsSingle);
        panel->HorzScrollBar().Tracking = true;
        panel->VertScrollBar().Tracking = true;
        panel->setFixedSize(640, 230);
        // The last two numbers are the counts of inlets and outlets: the LFO has only an outlet
        // and "Sound Out 1" only inlets. The connections below count both from 0, so outlet 1 of
        // the delay is its second one, and an index must stay below the count given here.
        KSPatcherNode* osc = panel->AddNode(20, 20, "Oscillator 1", 1, 1);
        KSPatcherNode* lfo = panel->AddNode(200, 20, "LFO 1", 0, 1);
        KSPatcherNode* filter = panel->AddNode(60, 100, "Filter 1", 2, 1);
        KSPatcherNode* delay = panel->AddNode(260, 110, "Delay 1", 1, 2);
        KSPatcherNode* out = panel->AddNode(120, 180, "Sound Out 1", 2, 0);
        // Starts at x = 700, beyond the panel's width of 640, so it can be reached only by
        // scrolling. UpdateExtent is called once after the last box and line are in.
        KSPatcherNode* far = panel->AddNode(700, 150, "Reverb (scroll right)", 1, 1);
        panel->AddConnection(osc, 0, filter, 0);
        panel->AddConnection(lfo, 0, filter, 1);
        panel->AddConnection(filter, 0, delay, 0);
        KSPatcherConnection* selected = panel->AddConnection(delay, 0, out, 0);
        panel->AddConnection(delay, 1, out, 1);
        panel->AddConnection(delay, 1, far, 0);
        // SelectOnly starts the selection and the two calls after it add to it, ending with two
        // boxes and one connection selected. It has to come first.
        panel->SelectOnly(filter);
        panel->AddToSelection(delay);
        panel->AddConnectionToSelection(selected);
        panel->UpdateExtent();
        // Attached after the sample connections were made, so those cannot report. The bool
        // argument is left as it comes in.
        panel->OnCreateConnection = [this](KSPatcherPanel*, KSPatcherConnection* c, bool&) {
            Report("Patcher", c->Source()->Caption() + " > " + c->Destination()->Caption());
        };
        row->addWidget(Captioned(panel, "drag boxes, draw lines from outlets to inlets, rubber band, Delete, Ctrl+A"));
        row->addStretch();
        return group;
    }

    static QWidget* Titled(const QString& title, QWidget* inner)
    {
        auto* group = new QGroupBox(title);
        auto* layout = new QVBoxLayout(group);
        layout->addWidget(inner);
        return group;
    }

    QLabel* status_ = nullptr;

public:
    // Public because main drives the section after the window is shown. The layout's widget owns
    // it, so it is valid as long as the gallery is.
    ToolbarSection* toolbars_ = nullptr;
};

} // namespace

// Shows the gallery, starts its toolbar section and then either writes a picture and returns or
// runs the event loop. The exit code is 2 for wrong arguments, 1 if the picture cannot be written,
// and otherwise 0 after a picture or the event loop's own result.
int main(int argc, char** argv)
{
    // Takes Qt's own options out of argc and argv, so the loop below sees only what is left and
    // does not reject them.
    QApplication app(argc, argv);
    // Qt takes the user's locale while it starts; numbers are always written with '.'.
    std::setlocale(LC_NUMERIC, "C");

    QString grabPath;
    int quitAfter = -1;
    QString toolbarSettings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails the i + 1 test in each branch and so ends
        // at the usage message, like an unknown option.
        if (arg == "--grab" && i + 1 < argc) {
            grabPath = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--toolbar-settings" && i + 1 < argc) {
            toolbarSettings = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--quit-after" && i + 1 < argc) {
            // Text that is not a number becomes -1, the same as leaving the option out, so the
            // window stays open.
            quitAfter = static_cast<int>(pf::ParseInt(argv[++i]).value_or(-1));
        } else {
            std::fprintf(stderr, "usage: pf_gallery [--grab out.png] [--quit-after ms] [--toolbar-settings file]\n");
            return 2;
        }
    }

    // Declared after app and so destroyed before it, as Qt requires of widgets.
    Gallery gallery(toolbarSettings);
    gallery.show();
    // Handles the events queued by show, so the layout and the window's position are settled
    // before Start derives the floating toolbar's place from them.
    QApplication::processEvents();
    gallery.toolbars_->Start();
    if (!toolbarSettings.isEmpty())
        QTimer::singleShot(0, &gallery, [&gallery] { gallery.toolbars_->Report(); });
    if (!grabPath.isEmpty()) {
        // Lets the effects of Start, such as moved toolbars and pending repaints, take place
        // before the picture is taken. Floating toolbars are drawn in afterwards, as grab covers
        // only the gallery's own widget tree.
        QApplication::processEvents();
        QImage picture = gallery.grab().toImage();
        gallery.toolbars_->PaintFloating(picture);
        if (!picture.save(grabPath, "PNG")) {
            std::fprintf(stderr, "pf_gallery: cannot write %s\n", grabPath.toLocal8Bit().constData());
            return 1;
        }
        return 0;
    }
    // Zero is a valid time and quits as soon as the event loop runs; only a negative number means
    // no limit.
    if (quitAfter >= 0)
        QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
