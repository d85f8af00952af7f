// The plug-in's own editor on a real X server: the window it makes is a child of the panel's native
// window, sized as it asked, and deleting the contraption closes it cleanly (the order of the close
// and the panel's destruction is pinned down by the offscreen test, since Qt sends its own requests
// to the X server later). Runs in the x11 test (under Xvfb); on the offscreen platform it is
// skipped, since the window id the plug-in gets there means nothing to an X server.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "tests/vst/editor/EditorFixture.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using pf::test::PluginPath;
using pf::test::ProbeOf;

class VstX11 : public pf::test::VstEditorFixture {};

TEST_F(VstX11, ThePluginsEditorLivesInThePanelUntilItIsClosedBeforeThePanelGoes)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server: ctest -L x11 runs it under Xvfb";
    VSTContraptionMaker& maker = Plugin("XSynth", "tp_xsynth");
    maker.SetFormFactory(&MakeContraptionForm<TVSTContraptionForm>);
    PFContraption* c = doc->CreateContraptionByType("XSynth");
    ASSERT_NE(c, nullptr);
    auto* probe = ProbeOf(PluginPath("tp_xsynth"));
    probe->useX11 = true;
    c->ShowForm();
    TVSTContraptionForm* form = Form(c);
    ASSERT_NE(form, nullptr);
    QCoreApplication::processEvents();
    ASSERT_NE(probe->xWindow, 0u) << "the plug-in made no window";

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(display, probe->xWindow, &root, &parent, &children, &count));
    if (children)
        XFree(children);
    EXPECT_EQ(parent, static_cast<Window>(form->EditorPanel()->winId()));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, probe->xWindow, &attributes));
    EXPECT_EQ(attributes.width, 300);
    EXPECT_EQ(attributes.height, 200);
    EXPECT_EQ(form->EditorPanel()->size(), QSize(300, 200));

    doc->DeleteContraption(c);
    EXPECT_TRUE(probe->xWindowAliveAtClose) << "the editor's window was gone when it was closed";
    XCloseDisplay(display);
}

} // namespace
