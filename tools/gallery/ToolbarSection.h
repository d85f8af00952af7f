#pragma once
// The toolbar part of the gallery: a small window area with docks on its four edges, a docked
// toolbar and a floating one with buttons of every look. With a settings file the toolbar
// positions are loaded at start and saved whenever a toolbar is placed somewhere else, and as the
// program ends.

#include <QImage>
#include <QString>
#include <QWidget>

class ToolbarSection : public QWidget {
public:
    // form: the gallery window (the toolbars float over it).
    ToolbarSection(QWidget* form, const QString& settingsFile);
    ~ToolbarSection() override;

    // After the form is shown: the floating toolbar's place, the saved positions.
    void Start();
    // Writes the screen places of the docks and toolbars to stdout (for the X test script); also
    // done after every save of the positions.
    void Report() const;
    // Draws the floating toolbars over a picture of the form.
    void PaintFloating(QImage& picture) const;

private:
    void Save() const;
    void ScheduleSave();

    QWidget* form_;
    QString settingsFile_;
    bool started_ = false;
    bool saveQueued_ = false;
};
