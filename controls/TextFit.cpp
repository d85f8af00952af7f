/*
 * Measures controls through their Qt size hints and widens them in place, never making one
 * narrower. Both fitting functions take each control's present width as its designed width and get
 * the needed width from WidthForText.
 */
#include "controls/TextFit.h"

#include <algorithm>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

namespace pf {

int WidthForText(const QWidget& control)
{
    // (A combo box's size hint is as wide as its widest item.)
    const bool hasText = (qobject_cast<const QLabel*>(&control) && !static_cast<const QLabel&>(control).text().isEmpty()) ||
                         (qobject_cast<const QAbstractButton*>(&control) &&
                          !static_cast<const QAbstractButton&>(control).text().isEmpty()) ||
                         (qobject_cast<const QComboBox*>(&control) && static_cast<const QComboBox&>(control).count() > 0);
    // An empty label or button keeps its width, whatever its size hint says.
    if (!hasText)
        return control.width();
    return std::max(control.width(), control.sizeHint().width());
}

int FitRowToText(std::initializer_list<QWidget*> row)
{
    int shift = 0;
    int right = 0;
    for (QWidget* control : row) {
        // The old width is read before the resize, because the shift for later controls is the sum
        // of the growths so far. If a control at 0 grows from 40 to 50, one at 44 moves to 54.
        const int designWidth = control->width();
        const int width = WidthForText(*control);
        control->setGeometry(control->x() + shift, control->y(), width, control->height());
        shift += width - designWidth;
        right = control->x() + control->width();
    }
    return right;
}

int FitColumnToText(std::initializer_list<QWidget*> column, std::initializer_list<QWidget*> followers)
{
    int designWidth = 0;
    int width = 0;
    for (const QWidget* control : column) {
        designWidth = std::max(designWidth, control->width());
        width = std::max(width, WidthForText(*control));
    }
    // Growth counts from the widest control: widths 60 and 80 needing 70 and 95 all become 95, and
    // the followers move by 15.
    const int grow = width - designWidth;
    if (grow <= 0)
        return 0;
    for (QWidget* control : column)
        control->resize(width, control->height());
    for (QWidget* control : followers)
        control->move(control->x() + grow, control->y());
    return grow;
}

} // namespace pf
