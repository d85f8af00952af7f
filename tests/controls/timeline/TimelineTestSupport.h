#pragma once
// A host for one breakpoint editor under test: a window holding it at a size that makes the
// coordinates plain, and lock hooks that fail the test when the list changes outside them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "controls/KSTimelinePanel.h"
#include "tests/controls/ControlTestSupport.h"

namespace pf::test {

// Records the editor's handle events and watches its lock hooks: the list may change only
// between OnLockBreakpoints and OnUnlockBreakpoints, the hooks pair up, and every change is
// followed by OnBreakpointsChanged.
template <class R>
struct EditorWatch {
    PFAutomationList<R>* list = nullptr;
    std::vector<R> outside;
    int depth = 0;
    int changes = 0;
    std::vector<std::string> events;

    void Install(KSTimelinePanel& editor, PFAutomationList<R>& l)
    {
        list = &l;
        outside = l.Items();
        depth = 0;
        changes = 0;
        events.clear();
        editor.OnLockBreakpoints = [this] {
            if (depth++ == 0) {
                EXPECT_EQ(list->Items(), outside) << "the list changed outside the lock hooks";
            }
        };
        editor.OnUnlockBreakpoints = [this] {
            ASSERT_GT(depth, 0);
            if (--depth == 0)
                outside = list->Items();
        };
        editor.OnBreakpointsChanged = [this](QWidget*) { ++changes; };
        editor.OnBeginHandleMove = [this](QWidget*) { events.push_back("begin"); };
        editor.OnHandleMove = [this](QWidget*) { events.push_back("move"); };
        editor.OnEndHandleMove = [this](QWidget*) { events.push_back("end"); };
    }
    // Called at the end: nothing changed after the last unlock.
    void Check() const
    {
        EXPECT_EQ(depth, 0);
        EXPECT_EQ(list->Items(), outside) << "the list changed outside the lock hooks";
    }
};

template <class R>
PFAutomationList<R> ListOf(std::initializer_list<R> records)
{
    PFAutomationList<R> list;
    for (const R& r : records)
        list.Append(r);
    return list;
}

// Shows an editor at a size in a window and gives it its windows.
template <class E>
struct EditorHost {
    QWidget window;
    E* editor = nullptr;

    EditorHost(int width, int height, double timeEnd, double valueLow, double valueHigh)
    {
        window.resize(width + 40, height + 40);
        editor = new E(&window);
        editor->setGeometry(20, 20, width, height);
        editor->SetLimits(0.0, 1e300, valueLow, valueHigh);
        editor->SetWindows(0.0, timeEnd, valueLow, valueHigh, -1.0);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// The client point of time t and value v in the editors these tests build: one pixel per tick and
// per value unit inside the 5-pixel margin, value 0 on row 105.
inline QPoint At(double t, double v)
{
    return {static_cast<int>(t) + 5, 105 - static_cast<int>(v)};
}

} // namespace pf::test
