// The shared watchers: installed while some registration needs them, one per kind of watcher;
// callbacks counted, called in order, their exceptions swallowed.

#include <memory>
#include <vector>

#include <QEvent>
#include <QWidget>

#include "ToolbarTestSupport.h"

using namespace pf;

namespace {

// The callbacks carry no state of their own, so they record here; each test that reads the list
// clears it first.
std::vector<int> gCalls;
void First(HookKind, QObject*, int) { gCalls.push_back(1); }
void Throwing(HookKind, QObject*, int) { throw std::runtime_error("broken component"); }
void Last(HookKind, QObject*, int) { gCalls.push_back(3); }

class Bar : public TToolbarKS {
public:
    using TToolbarKS::TToolbarKS;
};

} // namespace

TEST(ToolHooks, HundredButtonsLeaveNoWatcherBehind)
{
    QWidget parent;
    {
        // Each button has two owners, its unique_ptr and the parent widget. The vector must end
        // before the parent, or the parent would delete the buttons a second time.
        std::vector<std::unique_ptr<TToolbarButtonKS>> buttons;
        for (int i = 0; i < 100; ++i)
            buttons.push_back(std::make_unique<TToolbarButtonKS>(&parent));
        EXPECT_TRUE(HookInstalled(htCallWndProc));
        EXPECT_TRUE(HookInstalled(htGetMessage));
        EXPECT_FALSE(HookInstalled(htCbt));
        EXPECT_EQ(HookRegistrationCount(), 1); // one procedure, counted 100 times
        EXPECT_TRUE(TToolbarButtonKS::HotTrackTimerExists());
    }
    // The parent is still alive here, so it is the buttons' own destruction that gave back all 100
    // counts.
    EXPECT_FALSE(HookInstalled(htCallWndProc));
    EXPECT_FALSE(HookInstalled(htGetMessage));
    EXPECT_EQ(HookRegistrationCount(), 0);
    EXPECT_FALSE(TToolbarButtonKS::HotTrackTimerExists());
}

TEST(ToolHooks, ToolWindowAndButtonShareWatchersAndTheWindowTakesOnlyItsOwn)
{
    QWidget parent;
    auto button = std::make_unique<TToolbarButtonKS>(&parent);
    auto bar = std::make_unique<Bar>(&parent);
    EXPECT_TRUE(HookInstalled(htCallWndProc));
    EXPECT_TRUE(HookInstalled(htCbt));
    EXPECT_TRUE(HookInstalled(htGetMessage));
    bar.reset();
    // The bar was the one that needed htCbt, so that watcher goes with it; the other two stay
    // because the button still counts on them.
    EXPECT_TRUE(HookInstalled(htCallWndProc));
    EXPECT_FALSE(HookInstalled(htCbt));
    EXPECT_TRUE(HookInstalled(htGetMessage));
    button.reset();
    EXPECT_FALSE(HookInstalled(htCallWndProc));
    EXPECT_FALSE(HookInstalled(htGetMessage));
}

TEST(ToolHooks, AFailingCallbackStopsNeitherTheOthersNorTheEvent)
{
    gCalls.clear();
    RegisterHookCallback(&First, HookBit(hkWindowPos));
    RegisterHookCallback(&Throwing, HookBit(hkWindowPos));
    RegisterHookCallback(&Last, HookBit(hkWindowPos));
    QWidget w;
    w.resize(50, 50);
    w.show();
    QApplication::processEvents();
    // Showing the widget and the first resize have already called the callbacks. Clearing again
    // makes gCalls[0] belong to the resize below.
    gCalls.clear();
    w.resize(60, 60); // a window-position event with a throwing callback in the middle
    QApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(60, 60));
    // One resize may be reported more than once, so the size is a lower bound; the assertion also
    // guards the two index reads.
    ASSERT_GE(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0], 1);
    // A 3 directly after the 1 shows that Last still ran although the callback between them threw.
    EXPECT_EQ(gCalls[1], 3);
    // Registrations outlast the test body, and other tests check the watchers and the count, so
    // all three must be taken back here.
    UnregisterHookCallback(&First);
    UnregisterHookCallback(&Throwing);
    UnregisterHookCallback(&Last);
    EXPECT_FALSE(HookInstalled(htCallWndProc));
    EXPECT_EQ(HookRegistrationCount(), 0);
}

TEST(ToolHooks, RegistrationsAreCountedAndUnknownOnesChangeNothing)
{
    RegisterHookCallback(&First, HookBit(hkMouseMove));
    // The second call raises the count to 2. Its kind is ignored, which is why htCbt stays
    // uninstalled below.
    RegisterHookCallback(&First, HookBit(hkWindowDestroy)); // kinds stay as first registered
    EXPECT_TRUE(HookInstalled(htGetMessage));
    EXPECT_FALSE(HookInstalled(htCbt));
    // Last was not registered here, so this must leave First's count alone; the next two calls
    // then take it from 2 to 1 and from 1 to 0.
    UnregisterHookCallback(&Last);
    UnregisterHookCallback(&First);
    EXPECT_TRUE(HookInstalled(htGetMessage));
    UnregisterHookCallback(&First);
    EXPECT_FALSE(HookInstalled(htGetMessage));
}

TEST(ToolHooks, DestroyedWindowsAreReported)
{
    std::vector<QObject*> seen;
    // A static needs no capture, so the lambda can reach the local vector and still be registered
    // like a plain function.
    static std::vector<QObject*>* sink;
    sink = &seen;
    auto cb = [](HookKind, QObject* o, int) { sink->push_back(o); };
    auto w = std::make_unique<QWidget>();
    w->show();
    QApplication::processEvents();
    RegisterHookCallback(cb, HookBit(hkWindowDestroy));
    // After the reset this pointer is compared, not dereferenced.
    QObject* raw = w.get();
    w.reset();
    UnregisterHookCallback(cb);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], raw);
}

TEST(ToolHooks, SortPointerList)
{
    // The data pointer carries the sign, so one comparison serves both directions. Comparing
    // instead of subtracting cannot overflow.
    auto cmp = [](void* a, void* b, void* data) {
        const int sign = *static_cast<int*>(data);
        const int x = *static_cast<int*>(a), y = *static_cast<int*>(b);
        return sign * (x < y ? -1 : x > y ? 1 : 0);
    };
    int up = 1, down = -1;
    std::vector<void*> empty;
    SortPointerList(empty, cmp, &up);
    EXPECT_TRUE(empty.empty());
    int one = 7;
    std::vector<void*> single{&one};
    SortPointerList(single, cmp, &up);
    EXPECT_EQ(single[0], &one);
    // The values 3 and 7 occur twice, so the checks below compare neighbours with "not greater"
    // and "not less" and promise nothing about the order of equals.
    int v[] = {5, 3, 9, 1, 3, 8, 2, 7, 7, 0};
    std::vector<void*> many;
    for (int& x : v)
        many.push_back(&x);
    SortPointerList(many, cmp, &up);
    for (size_t i = 1; i < many.size(); ++i)
        EXPECT_LE(*static_cast<int*>(many[i - 1]), *static_cast<int*>(many[i]));
    SortPointerList(many, cmp, &down);
    for (size_t i = 1; i < many.size(); ++i)
        EXPECT_GE(*static_cast<int*>(many[i - 1]), *static_cast<int*>(many[i]));
}
