/*
 * Switches a label between QLabel's ordinary painting and its own, and asks for a repaint only
 * when the mode or the alarm flag really changes.
 */
#include "app/CpuLoadPanel.h"

#include <QPainter>

#include "controls/SysColor.h"

void CpuLoadPanel::SetOwnerDrawn(bool on)
{
    if (on == ownerDrawn_)
        return;
    ownerDrawn_ = on;
    update();
}

void CpuLoadPanel::SetAlarm(bool alarm)
{
    if (alarm == alarm_)
        return;
    alarm_ = alarm;
    update();
}

QColor CpuLoadPanel::TextColor() const
{
    return alarm_ ? QColor(255, 0, 0) : pf::ColorOf(pf::SysColor::BtnText);
}

void CpuLoadPanel::paintEvent(QPaintEvent* event)
{
    if (!ownerDrawn_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    // The sunken frame, as the plain panel has, then the text on the face inside it.
    drawFrame(&p);
    // contentsRect excludes the frame, so the fill below leaves the border just drawn intact.
    const QRect r = contentsRect();
    p.fillRect(r, pf::ColorOf(pf::SysColor::BtnFace));
    p.setClipRect(r);
    p.setPen(TextColor());
    p.drawText(r.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text());
}
