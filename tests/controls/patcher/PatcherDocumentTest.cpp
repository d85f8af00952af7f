// The pane wired to a real patch document the way the main window wires it: a line drawn in the
// pane becomes a connection of the document's graph and carries sound; deleting in the pane
// deletes in the document; a double click opens the editor windows of the selected boxes;
// positions are stored in content coordinates, so the layout survives scrolling and a rebuild.

#include "PatcherFixture.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QLabel>
#include <QMouseEvent>

#include "controls/KSDWKnob.h"
#include "controls/PFEditorWindows.h"
#include "controls/TContraptionForm.h"
#include "controls/TPatternedScrollBox.h"

#include "patch/PFContraption.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFDocument.h"
#include "patch/TContraptionFormState.h"
#include "patch/testing/PFFakes.h"
#include "patch/testing/PFTestTypes.h"

using namespace pf::test;

namespace {

PFContraption* ContraptionOf(const KSPatcherNode* n)
{
    return static_cast<PFContraption*>(n->Data());
}

// The main window's part: the pane's events become document edits.
class PatchOwner {
public:
    PatchOwner(PFDocument& doc, KSPatcherPanel& panel) : doc_(doc), panel_(panel) { Attach(); }

    void Attach()
    {
        panel_.OnCreateConnection = [this](KSPatcherPanel*, KSPatcherConnection* c, bool&) {
            doc_.Connect(*ContraptionOf(c->Source()), c->Outlet(), *ContraptionOf(c->Destination()), c->Inlet());
        };
        panel_.OnDeleteConnection = [this](KSPatcherPanel*, KSPatcherConnection* c, bool&) {
            doc_.Disconnect(*ContraptionOf(c->Source()), c->Outlet(), *ContraptionOf(c->Destination()), c->Inlet());
        };
        panel_.OnDeleteNode = [this](KSPatcherPanel*, KSPatcherNode* n) { doc_.DeleteContraption(ContraptionOf(n)); };
        panel_.OnMoveNode = [this](KSPatcherPanel* p, KSPatcherNode* n) {
            const QPoint at = p->ContentPosition(n);
            ContraptionOf(n)->SetPatcherPosition(at.x(), at.y());
        };
        panel_.OnDblClick = [this](QWidget*) {
            for (int i = 0; i < panel_.SelectedNodeCount(); ++i) {
                PFContraption* c = ContraptionOf(panel_.SelectedNodes(i));
                if (c->HasForm())
                    c->ShowForm();
            }
        };
    }
    void Detach()
    {
        panel_.OnCreateConnection = nullptr;
        panel_.OnDeleteConnection = nullptr;
        panel_.OnDeleteNode = nullptr;
    }

    // A new contraption placed at a point of the pane.
    KSPatcherNode* Create(const char* type, QPoint client)
    {
        PFContraption* c = doc_.CreateContraptionByType(type);
        KSPatcherNode* n = panel_.AddNode(client.x(), client.y(), QString::fromStdString(c->Name()), c->InletCount(),
                                          c->OutletCount(), c);
        c->SetPatcherNode(n);
        const QPoint at = panel_.ContentPosition(n);
        c->SetPatcherPosition(at.x(), at.y());
        return n;
    }

    // The pane rebuilt from the document, with the handlers detached meanwhile.
    void Rebuild()
    {
        Detach();
        panel_.Clear();
        for (int i = 0; i < doc_.ContraptionCount(); ++i) {
            PFContraption* c = doc_.GetContraption(i);
            int left = 0, top = 0;
            c->GetPatcherPosition(left, top);
            c->SetPatcherNode(panel_.AddNode(left, top, QString::fromStdString(c->Name()), c->InletCount(),
                                             c->OutletCount(), c));
        }
        for (int i = 0; i < doc_.ContraptionCount(); ++i) {
            PFContraption* d = doc_.GetContraption(i);
            int inlet = 0, outlet = 0;
            PFContraption* s = nullptr;
            for (int k = 0; d->GetInputConnection(k, inlet, s, outlet); ++k)
                panel_.AddConnection(static_cast<KSPatcherNode*>(s->PatcherNode()), outlet,
                                     static_cast<KSPatcherNode*>(d->PatcherNode()), inlet);
        }
        Attach();
        panel_.UpdateExtent();
    }

private:
    PFDocument& doc_;
    KSPatcherPanel& panel_;
};

// The gain's editor window: one knob.
class GainForm : public TContraptionForm {
public:
    explicit GainForm(PFContraption& c) : TContraptionForm(c)
    {
        SetClientSize(100, 70);
        BindKnob(Add<KSDWKnob>(10, 25, 35, 35), "Gain");
    }
};

class PatcherDocument : public PatcherFixture {
protected:
    void SetUp() override
    {
        PatcherFixture::SetUp();
        gain.SetFormFactory(&MakeContraptionForm<GainForm>);
        pane.resize(400, 300);
        pane.show();
        windows = std::make_unique<PFEditorWindows>(pane);
        pf::SetUiPorts(pf::UiPorts{&ports.clipboard, &ports.help, windows.get()});
        ASSERT_EQ(PFContraptionFactory::Instance().RegisterMakers({&source, &gain, &sink}), 0);
        doc = PFDocument::CreateInstance(dialogs, std::make_unique<pf::fake::AppData>());
        owner = std::make_unique<PatchOwner>(*doc, *panel);
    }
    void TearDown() override
    {
        // The pane goes first, without events; then the document and its contraptions.
        delete panel;
        panel = nullptr;
        owner.reset();
        PFDocument::DestroyInstance();
        PFContraptionFactory& factory = PFContraptionFactory::Instance();
        while (factory.ContraptionCount() > 0)
            delete factory.GetContraption(factory.ContraptionCount() - 1);
        for (PFContraptionMaker* m : std::initializer_list<PFContraptionMaker*>{&source, &gain, &sink})
            factory.UnregisterMaker(*m);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pf::SetUiPorts(pf::UiPorts{});
        windows.reset();
    }

    // A double click on a point, as the window system delivers it.
    void DoubleClick(QPoint at)
    {
        Press(panel, at);
        Release(panel, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, panel->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(panel, &dbl);
        Release(panel, at);
    }

    float Heard(const KSPatcherNode* sinkNode)
    {
        doc->ProcessBlock();
        return static_cast<TestSink&>(ContraptionOf(sinkNode)->Processor()).last;
    }

    void Connect(KSPatcherNode* from, int outlet, KSPatcherNode* to, int inlet)
    {
        Press(panel, Out(from, outlet));
        Move(panel, (Out(from, outlet) + In(to, inlet)) / 2);
        Move(panel, In(to, inlet));
        Release(panel, In(to, inlet));
    }

    TestMaker<TestSource> source{"Source", "Sources"};
    TestMaker<TestProcessor> gain{"Gain", "Effects"};
    TestMaker<TestSink> sink{"Sink", "Outputs"};
    pf::fake::DocDialogs dialogs;
    pf::fake::ScopedPorts ports;
    TPatternedScrollBox pane;
    std::unique_ptr<PFEditorWindows> windows;
    PFDocument* doc = nullptr;
    std::unique_ptr<PatchOwner> owner;
};

} // namespace

TEST_F(PatcherDocument, LinesDrawnInThePaneCarrySound)
{
    KSPatcherNode* src = owner->Create("Source", {40, 30});
    KSPatcherNode* amp = owner->Create("Gain", {40, 130});
    KSPatcherNode* out = owner->Create("Sink", {40, 260});
    EXPECT_EQ(amp->InletCount(), 2);
    EXPECT_EQ(Heard(out), 0.0f);

    Connect(src, 0, amp, 0);
    Connect(amp, 0, out, 0);
    ASSERT_EQ(panel->GetConnectionCount(), 2);
    EXPECT_EQ(ContraptionOf(amp)->InputConnectionCount(), 1);
    EXPECT_EQ(ContraptionOf(out)->InputConnectionCount(), 1);
    EXPECT_EQ(Heard(out), 1.0f);

    // Click the first line and press Delete: the document loses the connection, the sink hears
    // nothing.
    const QPoint onLine = (src->OutletPoint(0) + amp->InletPoint(0)) / 2;
    Press(panel, onLine);
    Release(panel, onLine);
    ASSERT_EQ(panel->SelectedConnectionCount(), 1);
    QTest::keyClick(panel, Qt::Key_Delete);
    EXPECT_EQ(panel->GetConnectionCount(), 1);
    EXPECT_EQ(ContraptionOf(amp)->InputConnectionCount(), 0);
    EXPECT_EQ(Heard(out), 0.0f);
}

TEST_F(PatcherDocument, DeletingABoxDeletesItsContraptionAndItsConnections)
{
    KSPatcherNode* src = owner->Create("Source", {40, 30});
    KSPatcherNode* amp = owner->Create("Gain", {40, 130});
    KSPatcherNode* out = owner->Create("Sink", {40, 260});
    Connect(src, 0, amp, 0);
    Connect(amp, 0, out, 0);
    Connect(src, 0, out, 0);
    ASSERT_EQ(ContraptionOf(out)->InputConnectionCount(), 2);
    Press(panel, Body(amp));
    Release(panel, Body(amp));
    QTest::keyClick(panel, Qt::Key_Delete);
    EXPECT_EQ(doc->ContraptionCount(), 2);
    EXPECT_EQ(panel->GetNodeCount(), 2);
    EXPECT_EQ(ContraptionOf(out)->InputConnectionCount(), 1);
    EXPECT_EQ(Heard(out), 1.0f); // straight from the source now
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(PatcherDocument, TheLayoutSurvivesScrollingAndARebuild)
{
    KSPatcherNode* a = owner->Create("Source", {40, 30});
    KSPatcherNode* b = owner->Create("Gain", {300, 150});
    Connect(a, 0, b, 0);
    // Drag b far to the right, scroll there, drag it a little and add a box beside it.
    Press(panel, Body(b));
    Move(panel, Body(b) + QPoint(500, 0));
    Release(panel, Body(b) + QPoint(500, 0));
    panel->HScroll(KSScrollCode::Bottom);
    ASSERT_NE(panel->ScrollOffset(), QPoint());
    Press(panel, Body(b));
    Move(panel, Body(b) + QPoint(-20, 30));
    Release(panel, Body(b) + QPoint(-20, 30));
    KSPatcherNode* c = owner->Create("Sink", {b->GetLeft(), b->Rectangle().bottom + 60});
    Connect(b, 0, c, 0);

    std::map<std::string, QPoint> before;
    for (int i = 0; i < panel->GetNodeCount(); ++i)
        before[panel->GetNodes(i)->Caption().toStdString()] = panel->ContentPosition(panel->GetNodes(i));
    const QPoint ab(b->GetLeft() - a->GetLeft(), b->GetTop() - a->GetTop());
    const QPoint bc(c->GetLeft() - b->GetLeft(), c->GetTop() - b->GetTop());

    owner->Rebuild();
    ASSERT_EQ(panel->GetNodeCount(), 3);
    EXPECT_EQ(panel->GetConnectionCount(), 2);
    EXPECT_EQ(panel->ScrollOffset(), QPoint());
    std::map<std::string, KSPatcherNode*> after;
    for (int i = 0; i < panel->GetNodeCount(); ++i)
        after[panel->GetNodes(i)->Caption().toStdString()] = panel->GetNodes(i);
    for (const auto& [name, at] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(QPoint(after[name]->GetLeft(), after[name]->GetTop()), at) << name;
    }
    // The boxes keep their places relative to one another.
    const KSPatcherNode* na = static_cast<KSPatcherNode*>(doc->GetContraption(0)->PatcherNode());
    const KSPatcherNode* nb = static_cast<KSPatcherNode*>(doc->GetContraption(1)->PatcherNode());
    const KSPatcherNode* nc = static_cast<KSPatcherNode*>(doc->GetContraption(2)->PatcherNode());
    EXPECT_EQ(QPoint(nb->GetLeft() - na->GetLeft(), nb->GetTop() - na->GetTop()), ab);
    EXPECT_EQ(QPoint(nc->GetLeft() - nb->GetLeft(), nc->GetTop() - nb->GetTop()), bc);
    // The extent reaches the far box, so it can be scrolled to.
    EXPECT_GE(panel->Extent().right, nb->Rectangle().right);
    EXPECT_EQ(Heard(nc), 1.0f);
}

TEST_F(PatcherDocument, ADoubleClickOpensTheBoxsEditorWindow)
{
    KSPatcherNode* src = owner->Create("Source", {40, 30});
    KSPatcherNode* amp = owner->Create("Gain", {40, 130});
    // A box without an editor window opens nothing.
    DoubleClick(Body(src));
    EXPECT_TRUE(TContraptionForm::LiveForms().empty());

    DoubleClick(Body(amp));
    TContraptionForm* form = ContraptionOf(amp)->FormState().Form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->parentWidget(), pane.Content());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->NameLabel()->text().toStdString(), ContraptionOf(amp)->Name());
    // Again on an open one: the same window, brought forward.
    DoubleClick(Body(amp));
    EXPECT_EQ(ContraptionOf(amp)->FormState().Form(), form);
    EXPECT_EQ(TContraptionForm::LiveForms().size(), 1u);

    // Deleting the box deletes the contraption, and its window goes with it.
    QTest::keyClick(panel, Qt::Key_Delete);
    EXPECT_EQ(doc->ContraptionCount(), 1);
    EXPECT_TRUE(TContraptionForm::LiveForms().empty());
}

// A document whose boxes were saved near the far limits of int opens with them within the pane's
// bounds, and the pane draws the line between them across the view: the part of the line outside
// the picture is never walked.
TEST_F(PatcherDocument, ADocumentWithBoxesFarApartOpensAndDraws)
{
    PFContraption* from = doc->CreateContraptionByType("Source");
    PFContraption* to = doc->CreateContraptionByType("Sink");
    ASSERT_TRUE(doc->Connect(*from, 0, *to, 0));
    from->SetPatcherPosition(-2147483000, 10);
    to->SetPatcherPosition(2147483000, 200);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pf-far-boxes-" + std::to_string(::getpid()) + ".pfz")).string();
    dialogs.savePaths.push_back(path);
    ASSERT_TRUE(doc->SaveAs());
    const bool opened = doc->Open(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(opened);
    ASSERT_EQ(doc->ContraptionCount(), 2);

    owner->Rebuild();
    const KSPatcherNode* a = static_cast<KSPatcherNode*>(doc->GetContraption(0)->PatcherNode());
    const KSPatcherNode* b = static_cast<KSPatcherNode*>(doc->GetContraption(1)->PatcherNode());
    EXPECT_EQ(QPoint(a->GetLeft(), a->GetTop()), QPoint(-pf::kMaxPatcherCoordinate, 10));
    EXPECT_EQ(QPoint(b->GetLeft(), b->GetTop()), QPoint(pf::kMaxPatcherCoordinate, 200));
    // Both boxes lie within the extent, so the scroll bars reach them.
    EXPECT_LE(panel->Extent().left, a->GetLeft());
    EXPECT_GE(panel->Extent().right, b->Rectangle().right);

    panel->Render(false);
    const QImage& picture = panel->BackBitmap();
    const QRgb ink = pf::ColorOf(pf::SysColor::WindowText).rgb();
    const QPoint s = a->OutletPoint(0);
    const QPoint e = b->InletPoint(0) + QPoint(0, 1);  // a line's last pixel is one below the inlet
    for (int x : {0, 150, 300, picture.width() - 1}) {
        SCOPED_TRACE(x);
        const double y = s.y() + (e.y() - s.y()) * (static_cast<double>(x) - s.x()) / (e.x() - s.x());
        std::vector<int> inked;
        for (int row = 0; row < picture.height(); ++row) {
            if ((picture.pixel(x, row) & 0xffffff) == (ink & 0xffffff))
                inked.push_back(row);
        }
        ASSERT_EQ(inked.size(), 1u);
        EXPECT_LE(std::abs(inked[0] - y), 0.5);
    }
}
