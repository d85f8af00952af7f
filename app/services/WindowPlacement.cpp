/*
 * Carries the main window's place from the settings to the window and back. Loading goes in three
 * steps: ReadWindowPlacement collects the values that are usable, PlaceMainWindow computes a
 * result from them and a screen size without touching a window, and LoadWindowPlacement applies
 * it. Saving writes the same value names directly from the window.
 */
#include "app/services/WindowPlacement.h"

#include <string>

#include <QMainWindow>
#include <QStatusBar>

#include "controls/ScreenGeometry.h"
#include "engine/SettingsStore.h"

namespace pf {

namespace {

constexpr const char* kKey = "Main Window";
// Rectangles are kept within this size: larger values are damaged.
constexpr long long kLargest = 1000000;

// A missing value and one that cannot be read as an integer give the same answer, so callers have
// a single case to handle.
std::optional<long long> Integer(const SettingsStore& settings, const char* name)
{
    if (!settings.HasValue(kKey, name))
        return std::nullopt;
    try {
        return settings.ReadInteger(kKey, name);
    } catch (const SettingsError&) {
        return std::nullopt;
    }
}

std::optional<int> Coordinate(const SettingsStore& settings, const char* name)
{
    // The limit is tested on the wide integer, before the cast, so a huge number in the settings
    // is dropped instead of being cut down to some plausible int.
    std::optional<long long> value = Integer(settings, name);
    if (!value || *value < -kLargest || *value > kLargest)
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<bool> Flag(const SettingsStore& settings, const char* name)
{
    std::optional<long long> value = Integer(settings, name);
    if (!value)
        return std::nullopt;
    return *value != 0;
}

} // namespace

SavedWindowPlacement ReadWindowPlacement(const SettingsStore& settings)
{
    SavedWindowPlacement saved;
    saved.keyExists = settings.HasKey(kKey);
    if (!saved.keyExists)
        return saved;
    saved.left = Coordinate(settings, "Left");
    saved.top = Coordinate(settings, "Top");
    saved.width = Coordinate(settings, "Width");
    saved.height = Coordinate(settings, "Height");
    saved.maximized = Flag(settings, "Maximized");
    saved.statusBar = Flag(settings, "StatusBar");
    return saved;
}

WindowPlacementResult PlaceMainWindow(const SavedWindowPlacement& saved, QSize screen)
{
    WindowPlacementResult result;
    if (!saved.keyExists)
        return result;
    // Taken before the rectangle is tested, so the status bar's state survives a damaged
    // rectangle.
    result.statusBar = saved.statusBar;
    if (!saved.left || !saved.top || !saved.width || !saved.height || *saved.width < 1 || *saved.height < 1)
        return result;  // no rectangle to restore: maximised, as on a first run

    const long long w = screen.width();
    const long long h = screen.height();
    long long width = *saved.width;
    long long height = *saved.height;
    long long left = *saved.left;
    long long top = *saved.top;
    // The size is settled before the position, since centring uses it. On a screen 1920 wide, a
    // width of 1930 stays and 1931 becomes 1920.
    if (width > w + 10)
        width = w;
    if (height > h + 10)
        height = h;
    // With a width of 800 on a screen 1920 wide, a left edge of -795 leaves only 5 pixels in view,
    // so the window moves to (1920 - 800) / 2 = 560. A left edge of -790 leaves 10 and stays.
    if (left > w || left + width < 10)
        left = (w - width) / 2;
    if (top > h || top < 0)
        top = (h - height) / 2;
    result.rect = QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height));
    // With a usable rectangle, a missing "Maximized" means a normal window, unlike the default of
    // the result, which is maximised.
    result.maximized = saved.maximized.value_or(false);
    return result;
}

} // namespace pf

void LoadWindowPlacement(QMainWindow& window, const pf::SettingsStore& settings)
{
    const pf::WindowPlacementResult placement =
        pf::PlaceMainWindow(pf::ReadWindowPlacement(settings), pf::ScreenSize());
    // Set before the window state, so a maximised window has this rectangle to return to when it
    // is restored.
    if (placement.rect)
        window.setGeometry(*placement.rect);
    window.setWindowState(placement.maximized ? (window.windowState() | Qt::WindowMaximized)
                                              : (window.windowState() & ~Qt::WindowMaximized));
    if (placement.statusBar)
        window.statusBar()->setVisible(*placement.statusBar);
}

void SaveWindowPlacement(const QMainWindow& window, pf::SettingsStore& settings)
{
    // Full screen counts here only for choosing the rectangle, because geometry() would then be
    // the whole screen. The stored "Maximized" looks at the maximised state alone.
    const bool maximized = window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    settings.WriteBool(pf::kKey, "Maximized", window.windowState() & Qt::WindowMaximized);
    const QRect normal = maximized ? window.normalGeometry() : window.geometry();
    if (normal.isValid()) {
        settings.WriteInteger(pf::kKey, "Left", normal.left());
        settings.WriteInteger(pf::kKey, "Top", normal.top());
        settings.WriteInteger(pf::kKey, "Width", normal.width());
        settings.WriteInteger(pf::kKey, "Height", normal.height());
    }
    // QMainWindow::statusBar() would create a bar where there is none, so an existing one is
    // looked up instead. isHidden() tells the bar's own state, even while the window itself is not
    // shown.
    if (QStatusBar* bar = window.findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly))
        settings.WriteBool(pf::kKey, "StatusBar", !bar->isHidden());
}
