#pragma once
// Saving and restoring where the tool windows of a window are: for each tool window (a section
// named by its object name) the format revision "Rev" (2), "Visible", "DockedTo" (the dock's
// object name, "+" when floating, empty in a dock that does not allow dragging), "DockRow",
// "DockPos", "FloatLeft", "FloatTop" and, for toolbars, "FloatRightX", all kept as text.
//
// Loading holds every dock of the window in an update, so each arranges once at the end. Values
// from the settings are kept sane before use: rows within the number of tool windows, positions
// within -8..32767, floating windows that lie entirely off the work area are brought back onto
// it, so a damaged settings file never loses a toolbar. A section of another revision is ignored.
//
// Thread rules: user-interface thread only.

#include <QString>

#include "toolbars/ToolWindow.h"

class QSettings;
class QWidget;

namespace pf {

// Reads a number the way saved positions are read: missing or not a number gives def; "0x" or
// "0X" starts a hexadecimal number.
int ReadPositionNumber(const QString& text, bool present, int def);

void CustomLoadToolbarPositions(QWidget* form, const PositionReader& reader);
void CustomSaveToolbarPositions(QWidget* form, const PositionWriter& writer);

// The program's settings (organisation "Larkspurworks", application "Pebblefuzz"), group
// "0.8/<keyPath>"; another QSettings can be given (the tests use a file of their own).
void LoadToolbarPositions(QWidget* form, const QString& keyPath, QSettings* settings = nullptr);
void SaveToolbarPositions(QWidget* form, const QString& keyPath, QSettings* settings = nullptr);
// The same for destructors: errors are returned in *error instead of thrown.
bool TrySaveToolbarPositions(QWidget* form, const QString& keyPath, QSettings* settings = nullptr,
                             QString* error = nullptr);

} // namespace pf
