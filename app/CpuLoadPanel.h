#pragma once
// The status bar's first panel: the CPU load while audio is on. While audio is on the panel draws
// itself (its text on the button face, two pixels in), in red after a dropout until the next load
// figure; while audio is off it is a plain empty panel.
//
// User-interface thread only.

#include <QLabel>

class CpuLoadPanel : public QLabel {
public:
    explicit CpuLoadPanel(QWidget* parent = nullptr) : QLabel(parent) {}

    // Whether the panel draws itself (audio on).
    bool OwnerDrawn() const { return ownerDrawn_; }
    void SetOwnerDrawn(bool on);
    // A dropout happened since the last load figure: the text shows red.
    bool Alarm() const { return alarm_; }
    void SetAlarm(bool alarm);
    // The text's colour as drawn now.
    QColor TextColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool ownerDrawn_ = false;
    bool alarm_ = false;
};
