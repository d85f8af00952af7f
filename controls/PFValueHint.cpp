/*
 * Cuts a value text into at most two lines, finds a screen rectangle for them beside a control and
 * paints them inside a one-pixel frame. ShowAt goes through all of these steps. SetText replaces
 * only the lines and keeps the rectangle of the last ShowAt, so the width passed there has to fit
 * the later texts too. Both leave their result in lines_, which Paint reads together with
 * lineHeight_.
 */
#include "controls/PFValueHint.h"

#include <algorithm>

#include <QFontMetrics>
#include <QToolTip>

#include "controls/ScreenGeometry.h"

PFValueHintWindow::PFValueHintWindow(QWidget* owner)
    : pf::CustomControl(owner)
{
    // Qt::ToolTip makes this a top-level window in spite of its owner, so setGeometry takes screen
    // coordinates.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(false);
    setFont(QToolTip::font());
    SetBackground(pf::SysColor::InfoBk);
    lineHeight_ = QFontMetrics(font()).height();
}

PFValueHintWindow::~PFValueHintWindow() = default;

int PFValueHintWindow::TextWidth(const QString& text) const
{
    return QFontMetrics(font()).horizontalAdvance(text);
}

QStringList PFValueHintWindow::SplitLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            lines.append(line);
            line.clear();
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            // Met at the second '\r': "a\rb\rc" returns "a" and "b". With fewer breaks the last
            // line is added after the loop, so an empty text still gives one empty line.
            if (lines.size() == kMaxLines)
                return lines;
            continue;
        }
        if (line.size() < kMaxLineLength)
            line.append(c);
    }
    lines.append(line);
    return lines;
}

QRect PFValueHintWindow::Placement(const pf::Rect& control, int textWidth, int lineCount, int lineHeight,
                                   QSize screen)
{
    int left = control.right;
    int top = control.top;
    const int width = textWidth + 6;
    const int height = lineHeight * lineCount + 4;
    // With a control at 700..740, top 590, one line of 14, text width 60 and a screen of 800 x
    // 600, the hint is 66 x 18. 590 + 18 passes 600, so top becomes 582; 740 + 66 passes 800, so
    // left becomes 634 and the hint ends at 700, where the control begins.
    if (screen.height() < top + height)
        top = screen.height() - height;
    if (screen.width() < left + width)
        left = control.left - 6 - textWidth;
    // Done last, so that it wins over both moves above.
    left = std::max(left, 0);
    top = std::max(top, 0);
    return QRect(left, top, width, height);
}

void PFValueHintWindow::ShowAt(const pf::Rect& control, const QString& text, int width)
{
    lines_ = SplitLines(text);
    lineHeight_ = QFontMetrics(font()).height();
    const QRect bounds =
        Placement(control, width, static_cast<int>(lines_.size()), lineHeight_, pf::ScreenSize());
    setGeometry(bounds);
    Invalidate();
    show();
    raise();
}

void PFValueHintWindow::SetText(const QString& text)
{
    lines_ = SplitLines(text);
    Invalidate();
    if (isVisible())
        repaint();
}

void PFValueHintWindow::Hide() { hide(); }

void PFValueHintWindow::Paint(pf::Canvas& canvas)
{
    // A one-pixel frame; the client area lies inside it.
    canvas.SetPenColor(QColor(Qt::black));
    canvas.SetBrushClear();
    canvas.Rectangle(0, 0, width(), height());
    canvas.SetFont(font());
    canvas.SetFontColor(pf::SysColor::InfoText);
    const int clientRight = width() - 1;
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        const pf::Rect band{1 + 1, 1 + i * lineHeight_, clientRight, 1 + (i + 1) * lineHeight_};
        canvas.SetBrushClear();
        canvas.DrawText(band, lines_[i], pf::DT_NOPREFIX | pf::DT_NOCLIP);
        // Whatever a longer earlier text left right of this one is background again.
        const pf::Rect rest{band.left + canvas.TextWidth(lines_[i]) + 1, band.top, clientRight, band.bottom};
        if (!rest.Empty()) {
            canvas.SetBrushColor(pf::SysColor::InfoBk);
            canvas.FillRect(rest);
        }
    }
}
