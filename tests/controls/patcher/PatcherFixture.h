/*
 * Sets up a fresh window for each test, holding the pane and a line edit as its children, and
 * waits until that window is active, because a widget has the focus only in an active window. A
 * test adds boxes to the pane, calls Listen if it wants to compare the log, and then works the
 * pane directly or through the points that Body, In and Out compute. The handlers log plain
 * strings, so the entries stay readable after the boxes and lines they name are gone.
 */
#pragma once
// A patcher pane in a window of its own, with a second field that can take the focus from it, and
// an event log of the pane's four events.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <string>
#include <vector>

#include "controls/KSPatcherPanel.h"
#include "tests/controls/ControlTestSupport.h"

class PatcherFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(640, 520);
        panel = new KSPatcherPanel(&host);
        panel->setGeometry(0, 0, 600, 400);
        other = new QLineEdit(&host);
        other->setGeometry(0, 440, 100, 24);
        host.show();
        host.activateWindow();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without an
        // active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        thickness = panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, panel->VerticalBar());
    }

    // Logs every event; abortCreate / abortDelete make the handlers refuse.
    void Listen()
    {
        panel->OnDeleteNode = [this](KSPatcherPanel*, KSPatcherNode* n) {
            log.push_back("node " + n->Caption().toStdString());
        };
        panel->OnDeleteConnection = [this](KSPatcherPanel*, KSPatcherConnection* c, bool& abort) {
            log.push_back("line " + Name(c));
            abort = abortDelete;
        };
        panel->OnCreateConnection = [this](KSPatcherPanel*, KSPatcherConnection* c, bool& abort) {
            log.push_back("create " + Name(c));
            abort = abortCreate;
        };
        panel->OnMoveNode = [this](KSPatcherPanel*, KSPatcherNode* n) {
            log.push_back("move " + n->Caption().toStdString() + " " + std::to_string(n->GetLeft()) + "," +
                          std::to_string(n->GetTop()));
        };
    }

    static std::string Name(const KSPatcherConnection* c)
    {
        return c->Source()->Caption().toStdString() + ":" + std::to_string(c->Outlet()) + ">" +
               c->Destination()->Caption().toStdString() + ":" + std::to_string(c->Inlet());
    }

    // ASSERT_TRUE leaves just this helper, so on a failure the calling test records the error and
    // runs on.
    void FocusPanel()
    {
        panel->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(panel->hasFocus());
    }
    void FocusOther()
    {
        other->setFocus(Qt::OtherFocusReason);
        ASSERT_FALSE(panel->hasFocus());
    }

    // The middle of a node's body; the points of its ports.
    static QPoint Body(const KSPatcherNode* n)
    {
        const pf::Rect r = n->Rectangle();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Ports stand 20 pixels apart, the first 12 from the left edge: inlet 1 of a box at 50,50 is
    // pressed at 82,53.
    static QPoint In(const KSPatcherNode* n, int i) { return {n->GetLeft() + 12 + 20 * i, n->GetTop() + 3}; }
    static QPoint Out(const KSPatcherNode* n, int j) { return {n->GetLeft() + 12 + 20 * j, n->Rectangle().bottom - 2}; }

    QWidget host;
    KSPatcherPanel* panel = nullptr;
    QLineEdit* other = nullptr;
    int thickness = 0;
    std::vector<std::string> log;
    bool abortCreate = false;
    bool abortDelete = false;
};
