/*
 * Passes application activation, changes to top-level windows, window destruction and pointer
 * moves on to plain callbacks. Registering a callback counts a use of every hook type its kinds
 * need, and a type's Watcher, an event filter on the application, exists only while it has uses.
 * The watchers translate Qt events into CallHooks, which walks the shared list gList. Each
 * registration must be matched by one UnregisterHookCallback, or the watchers stay installed. A
 * replaceable activity test and a pointer sort stand beside this.
 */
#include "toolbars/ToolHooks.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace pf {

namespace {

// One entry per distinct callback; refs counts how often it was registered.
struct Registration {
    HookCallback callback;
    int refs;
    HookKinds kinds;
};

std::vector<Registration>* gList = nullptr;

// One hook type may serve several kinds: a callback for hkAppActivate and hkWindowPos uses
// htCallWndProc once, while adding hkMouseMove also uses htGetMessage.
bool KindNeeds(HookKinds kinds, HookType type)
{
    switch (type) {
    case htCallWndProc:
        return kinds & (HookBit(hkAppActivate) | HookBit(hkWindowPos));
    case htCbt:
        return kinds & HookBit(hkWindowDestroy);
    case htGetMessage:
        return kinds & HookBit(hkMouseMove);
    }
    return false;
}

class Watcher : public QObject {
public:
    explicit Watcher(HookType type) : type_(type)
    {
        qApp->installEventFilter(this);
        // Windows already open may never send another Show, so they are followed from the start.
        if (type_ == htCbt) {
            for (QWidget* w : QApplication::topLevelWidgets())
                Follow(w);
        }
    }
    ~Watcher() override
    {
        // The slots are static and can outlive the application object.
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (type_) {
        case htCallWndProc:
            switch (event->type()) {
            case QEvent::ApplicationActivate:
                CallHooks(hkAppActivate, watched, 1);
                break;
            case QEvent::ApplicationDeactivate:
                CallHooks(hkAppActivate, watched, 0);
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::WindowStateChange:
                // The filter sees the events of every object in the application; child widgets are
                // dropped here.
                if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                    CallHooks(hkWindowPos, watched, 0);
                break;
            default:
                break;
            }
            break;
        case htCbt:
            // ParentChange catches a widget that becomes a window of its own.
            if ((event->type() == QEvent::Show || event->type() == QEvent::ParentChange) &&
                watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                Follow(static_cast<QWidget*>(watched));
            break;
        // Widgets then receive the move as events of their own, so counting only QWindow objects
        // reports it once.
        case htGetMessage:
            // Every pointer move reaches the window it happens over first.
            if (event->type() == QEvent::MouseMove && watched->isWindowType())
                CallHooks(hkMouseMove, watched, 0);
            break;
        }
        // Watchers only listen; every event goes on to its receiver.
        return false;
    }

private:
    // A window can be shown many times; the unique connection keeps its destruction reported once.
    void Follow(QWidget* w) { connect(w, &QObject::destroyed, this, &Watcher::Destroyed, Qt::UniqueConnection); }
    // By the time destroyed is emitted the widget part is gone, so callbacks may use the pointer
    // only to identify the window.
    void Destroyed(QObject* o) { CallHooks(hkWindowDestroy, o, 0); }

    HookType type_;
};

struct HookSlot {
    std::unique_ptr<Watcher> watcher;
    // Counts registrations, not distinct callbacks.
    int uses = 0;
};
HookSlot gHooks[3];

std::function<bool()>& ActiveSeam()
{
    static std::function<bool()> seam;
    return seam;
}

// Recurses into the left part and loops on the right. The scans have no bounds test and rely on
// the pivot to stop them, so compare must be consistent and return 0 for equal items. For 3, 1, 2
// the pivot 1 gives 1, 3, 2, and the next turn sorts the rest.
void QuickSort(std::vector<void*>& list, int lo, int hi, int (*compare)(void*, void*, void*), void* data)
{
    while (lo < hi) {
        int i = lo;
        int j = hi;
        void* pivot = list[static_cast<size_t>((lo + hi) / 2)];
        do {
            while (compare(list[static_cast<size_t>(i)], pivot, data) < 0)
                ++i;
            while (compare(list[static_cast<size_t>(j)], pivot, data) > 0)
                --j;
            if (i <= j) {
                std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            QuickSort(list, lo, j, compare, data);
        lo = i;
    }
}

} // namespace

void RegisterHookCallback(HookCallback callback, HookKinds kinds)
{
    if (!gList)
        gList = new std::vector<Registration>;
    auto it = std::find_if(gList->begin(), gList->end(),
                           [&](const Registration& r) { return r.callback == callback; });
    if (it != gList->end()) {
        ++it->refs;
        // A repeated registration keeps the kinds of the first, so that unregistering lowers
        // exactly the counts that were raised.
        kinds = it->kinds;
    } else {
        gList->push_back({callback, 1, kinds});
    }
    for (int t = 0; t < 3; ++t) {
        if (!KindNeeds(kinds, static_cast<HookType>(t)))
            continue;
        ++gHooks[t].uses;
        // Before the application object exists only the use is counted; a later registration
        // needing this type creates the watcher.
        if (!gHooks[t].watcher && qApp)
            gHooks[t].watcher = std::make_unique<Watcher>(static_cast<HookType>(t));
    }
}

void UnregisterHookCallback(HookCallback callback)
{
    if (!gList)
        return;
    auto it = std::find_if(gList->begin(), gList->end(),
                           [&](const Registration& r) { return r.callback == callback; });
    if (it == gList->end())
        return;
    // Copied because the erase below invalidates the iterator.
    const HookKinds kinds = it->kinds;
    if (--it->refs == 0)
        gList->erase(it);
    for (int t = 0; t < 3; ++t) {
        if (!KindNeeds(kinds, static_cast<HookType>(t)))
            continue;
        if (gHooks[t].uses > 0)
            --gHooks[t].uses;
        // The last use takes the event filter away with the watcher.
        if (gHooks[t].uses == 0)
            gHooks[t].watcher.reset();
    }
    if (gList->empty()) {
        delete gList;
        gList = nullptr;
    }
}

bool HookInstalled(HookType type)
{
    return gHooks[type].watcher != nullptr;
}

int HookRegistrationCount()
{
    return gList ? static_cast<int>(gList->size()) : 0;
}

// Because a copy is walked, a callback removed during the round is still called in it, and one
// added waits for the next event.
void CallHooks(HookKind kind, QObject* window, int param)
{
    if (!gList)
        return;
    // A callback may register or unregister others: walk a copy.
    const std::vector<Registration> regs = *gList;
    for (const Registration& r : regs) {
        if (!(r.kinds & HookBit(kind)))
            continue;
        try {
            r.callback(kind, window, param);
        } catch (...) {
            // One failing component does not stop the others.
        }
    }
}

bool ApplicationIsActive()
{
    // A seam that is set decides alone; setting an empty function returns to the real state.
    if (ActiveSeam())
        return ActiveSeam()();
    // The application's state, not its active window: the state has changed already when the
    // activation and deactivation events go out (which the hooks pass on), the active window only
    // after them.
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void SetApplicationIsActiveSeam(std::function<bool()> seam)
{
    ActiveSeam() = std::move(seam);
}

// Sorts in place by the sign of compare, handing data through unchanged. Equal items may change
// their order.
void SortPointerList(std::vector<void*>& list, int (*compare)(void* a, void* b, void* data), void* data)
{
    if (list.size() < 2)
        return;
    QuickSort(list, 0, static_cast<int>(list.size()) - 1, compare, data);
}

} // namespace pf
