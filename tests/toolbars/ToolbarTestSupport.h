#pragma once
// Shared pieces of the toolbar tests: a form with four docks, toolbars of buttons, and seams
// reset between tests.

#include <memory>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "toolbars/Dock.h"
#include "toolbars/ToolHooks.h"
#include "toolbars/Toolbar.h"
#include "toolbars/ToolbarButton.h"

namespace pf::test {

// A window with a dock on each edge around a centre area, at a fixed place on a fixed work area.
struct Form {
    std::unique_ptr<QWidget> window;
    TDockKS* top = nullptr;
    TDockKS* bottom = nullptr;
    TDockKS* left = nullptr;
    TDockKS* right = nullptr;
    QWidget* centre = nullptr;

    explicit Form(QSize size = QSize(600, 400))
    {
        window = std::make_unique<QWidget>();
        auto* v = new QVBoxLayout(window.get());
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        top = new TDockKS(window.get(), dpTop);
        top->setObjectName("TopDock");
        bottom = new TDockKS(window.get(), dpBottom);
        bottom->setObjectName("BottomDock");
        left = new TDockKS(window.get(), dpLeft);
        left->setObjectName("LeftDock");
        right = new TDockKS(window.get(), dpRight);
        right->setObjectName("RightDock");
        centre = new QWidget(window.get());
        auto* h = new QHBoxLayout;
        h->setSpacing(0);
        h->addWidget(left);
        h->addWidget(centre, 1);
        h->addWidget(right);
        v->addWidget(top);
        v->addLayout(h, 1);
        v->addWidget(bottom);
        window->setGeometry(100, 100, size.width(), size.height());
        window->show();
        Settle();
    }
    ~Form()
    {
        // Floating toolbars are children of the window; docked ones of its docks.
        window.reset();
    }
    void Settle() const
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
};

// A toolbar of n buttons of w x h.
inline TToolbarKS* MakeToolbar(QWidget* form, const QString& name, int n, int w = 23, int h = 22)
{
    auto* bar = new TToolbarKS(form);
    bar->setObjectName(name);
    bar->SetCaption(name);
    for (int i = 0; i < n; ++i) {
        auto* b = new TToolbarButtonKS(bar);
        b->resize(w, h);
    }
    return bar;
}

// A pointer move delivered as it is, even to the place of the last one.
inline void MoveTo(QWidget* w, QPoint p, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers mods = {})
{
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// A double click as the system delivers it: press, release, double-click press, release.
inline void DoubleClick(QWidget* w, QPoint p)
{
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
    QTest::mouseDClick(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
}

// Arranges now what the toolbar would arrange at the next turn of the event loop.
inline void Arrange(TCustomToolWindowKS* w)
{
    QApplication::processEvents();
    w->ArrangeControls();
    if (w->DockedTo())
        w->DockedTo()->ArrangeToolbars();
}

class ToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetApplicationIsActiveSeam([this] { return active_; });
        SetWorkAreaSeam([](QPoint) { return QRect(0, 0, 1600, 1000); });
        TToolbarButtonKS::SetWidgetUnderPointerSeam([this] { return under_; });
    }
    void TearDown() override
    {
        SetApplicationIsActiveSeam({});
        SetWorkAreaSeam({});
        TToolbarButtonKS::SetWidgetUnderPointerSeam({});
        TToolbarButtonKS::SetMenuPopupSeam({});
    }
    bool active_ = true;
    QWidget* under_ = nullptr;
};

} // namespace pf::test
