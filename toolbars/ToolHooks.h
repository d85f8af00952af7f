#pragma once
// Shared watchers of the toolbar set: components learn of events outside their own windows (the
// application being activated or deactivated, windows moved, shown or hidden, windows destroyed,
// the mouse moving over any window) by registering a callback. Each kind of watcher exists once
// and only while some registration needs it:
//   - the window-message watcher (kinds AppActivate and WindowPos) is an application event filter;
//   - the destruction watcher (kind WindowDestroy) follows the destroyed signal of every window;
//   - the mouse watcher (kind MouseMove) is an application event filter on mouse moves.
// Callbacks are counted per function: registering one twice needs two unregistrations. They run
// in the order of first registration; an exception from one is swallowed so the others and the
// event's own receiver still see the event.
//
// Thread rules: user-interface thread only.

#include <functional>
#include <vector>

class QObject;

namespace pf {

enum HookKind { hkAppActivate = 0, hkWindowPos = 1, hkWindowDestroy = 2, hkMouseMove = 3 };
using HookKinds = unsigned; // bit (1 << kind) for each kind
constexpr HookKinds HookBit(HookKind k) { return 1u << k; }

// The watchers, each installed at most once.
enum HookType { htCallWndProc = 0, htCbt = 1, htGetMessage = 2 };

// kind, the window (or object) the event is about, and for activation 1 (activated) or 0.
using HookCallback = void (*)(HookKind kind, QObject* window, int param);

void RegisterHookCallback(HookCallback callback, HookKinds kinds);
void UnregisterHookCallback(HookCallback callback);
// Whether a watcher is installed now, and the number of registrations (for the tests).
bool HookInstalled(HookType type);
int HookRegistrationCount();
// Runs the callbacks registered for kind, as the watchers do (the tests use it to stand in for
// events the offscreen platform never produces, such as another application becoming active).
void CallHooks(HookKind kind, QObject* window, int param);

// True when the application has an active window. Tests replace the answer.
bool ApplicationIsActive();
void SetApplicationIsActiveSeam(std::function<bool()> seam); // empty: the real answer

// Sorts items in place with a comparison that receives extra data: quicksort, pivot the middle
// item, not stable.
void SortPointerList(std::vector<void*>& list, int (*compare)(void* a, void* b, void* data), void* data);

} // namespace pf
