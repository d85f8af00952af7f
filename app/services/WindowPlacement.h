#pragma once
// Where the main window stands between runs: its normal (restored) rectangle, whether it was
// maximised and whether its status bar was shown, kept in the settings key "Main Window" (values
// "Left", "Top", "Width", "Height", "Maximized", "StatusBar").
//
// A saved rectangle is brought onto the screen the program finds now (one may start on a smaller
// screen than it closed on): a width or height larger than the screen's by more than 10 pixels
// becomes the screen's; a window whose left edge lies beyond the screen, or whose right edge lies
// within 10 pixels of the screen's left, is centred horizontally; a top edge beyond the screen or
// above it centres it vertically. Without the key (the first run) the window starts maximised.
// The values may have been edited by hand: one that is missing, not a number, or makes no
// rectangle (a width or height below 1) never stops the program; the window then starts maximised
// as on a first run, and "Maximized" and "StatusBar" are still taken when they are usable.
//
// The screen is the one of controls/ScreenGeometry.h (tests install a screen of their size).
// User-interface thread only.

#include <optional>

#include <QRect>
#include <QSize>

class QMainWindow;

namespace pf {
class SettingsStore;

// The values as read; each is none when missing or unusable.
struct SavedWindowPlacement {
    bool keyExists = false;
    std::optional<int> left, top, width, height;
    std::optional<bool> maximized, statusBar;
};

// Where the window goes: rect is none when it starts maximised with no saved rectangle.
struct WindowPlacementResult {
    std::optional<QRect> rect;
    bool maximized = true;
    std::optional<bool> statusBar;  // none: the status bar keeps its design (shown)
};

SavedWindowPlacement ReadWindowPlacement(const SettingsStore& settings);
WindowPlacementResult PlaceMainWindow(const SavedWindowPlacement& saved, QSize screen);

} // namespace pf

// Reads the placement and applies it to the window before it is first shown.
void LoadWindowPlacement(QMainWindow& window, const pf::SettingsStore& settings);
// Writes the window's normal rectangle (also while it is maximised), its state and whether its
// status bar is shown.
void SaveWindowPlacement(const QMainWindow& window, pf::SettingsStore& settings);
