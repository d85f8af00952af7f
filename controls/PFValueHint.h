#pragma once
// The value hint: a small tool-tip that shows a bound control's value with its units while the
// user holds a knob, slider or range slider. One or two lines (a range shows its high value over
// its low value). It sits right of the control, or left of it where the screen ends, and never
// takes the focus or the mouse. Every editor window owns one, sized per binding for the widest
// value text of the property's range.
//
// User-interface thread only.

#include <QString>
#include <QStringList>

#include "controls/Canvas.h"
#include "controls/CustomControl.h"

class PFValueHintWindow : public pf::CustomControl {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 2;
    static constexpr int kMaxLineLength = 49;

    // A window of its own, destroyed with its owner.
    explicit PFValueHintWindow(QWidget* owner);
    ~PFValueHintWindow() override;

    // The width of a text in the hint's font.
    int TextWidth(const QString& text) const;
    // Shows the hint beside a control (its bounds in screen coordinates) with a text of one line,
    // or two separated by "\r\n", width pixels of text wide.
    void ShowAt(const pf::Rect& control, const QString& text, int width);
    // Replaces the text and repaints at once; the bounds stay.
    void SetText(const QString& text);
    void Hide();

    const QStringList& Lines() const { return lines_; }
    int LineHeight() const { return lineHeight_; }

    // Where a hint of textWidth and lineCount lines goes beside a control on a screen of that size:
    // right of the control, top level with it; moved up to end at the screen's bottom; left of the
    // control when it would pass the screen's right edge; never left of or above the screen.
    static QRect Placement(const pf::Rect& control, int textWidth, int lineCount, int lineHeight, QSize screen);
    // "a" is one line, "high\r\nlow" two; a '\r' ends a line and the '\n' after it is skipped.
    // Lines are cut to kMaxLineLength characters, and text beyond the second line is dropped.
    static QStringList SplitLines(const QString& text);

protected:
    void Paint(pf::Canvas& canvas) override;

private:
    QStringList lines_{QString()};
    int lineHeight_ = 0;
};
