/*
 * Keeps a pane's docking side as an integer in a dynamic property of the widget; a null widget, an
 * unset property or a value outside the enum reads back as alNone.
 */
#include "controls/Align.h"

#include <QVariant>
#include <QWidget>

namespace pf {

namespace {
constexpr const char* kAlignProperty = "pfAlign";
}

void SetControlAlign(QWidget* control, TAlign align)
{
    if (control)
        control->setProperty(kAlignProperty, static_cast<int>(align));
}

TAlign ControlAlign(const QWidget* control)
{
    if (!control)
        return alNone;
    bool ok = false;
    const int v = control->property(kAlignProperty).toInt(&ok);
    if (!ok || v < alNone || v > alClient)
        return alNone;
    return static_cast<TAlign>(v);
}

} // namespace pf
