// Saved toolbar positions: the round trip through a settings file, the values read, and damaged
// or foreign settings that must not lose a toolbar.

#include <QSettings>
#include <QTemporaryDir>

#include "ToolbarTestSupport.h"
#include "toolbars/ToolbarPositions.h"

using namespace pf;
using namespace pf::test;

namespace {

// Each test here either saves one window's toolbars and reads the stored keys back, or writes keys
// by hand and loads them into a newly built window. Both ways meet in one INI file inside a
// temporary folder, which belongs to a single test, so no test sees another's keys. The folder is
// declared before the settings object and so is destroyed after it, which lets QSettings write its
// pending values while the folder still exists.
class PositionsTest : public ToolbarTest {
protected:
    void SetUp() override
    {
        // The base call installs the fixed 1600 x 1000 work area that the floating-position checks
        // below count on.
        ToolbarTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        settings_ = std::make_unique<QSettings>(dir_.filePath("positions.ini"), QSettings::IniFormat);
    }
    void Set(const QString& section, const QString& name, const QString& value)
    {
        // The key must match the one the save writes: Set("ViewsToolbar", "Rev", "2") lands at
        // 0.8/Toolbars/ViewsToolbar/Rev.
        settings_->setValue("0.8/Toolbars/" + section + "/" + name, value);
    }
    QString Get(const QString& section, const QString& name)
    {
        // An absent key and a stored empty value both come back as an empty string.
        return settings_->value("0.8/Toolbars/" + section + "/" + name).toString();
    }
    QTemporaryDir dir_;
    std::unique_ptr<QSettings> settings_;
};

// The main window's arrangement in small: two toolbars on the top dock, one hidden in row 1.
struct Design {
    Form form;
    TToolbarKS* standard;
    TToolbarKS* transport;
    TToolbarKS* views;
    // Row, position and visibility are set before docking, and Settle then runs the event loop so
    // that pending arranging is over before a test changes or counts anything. The window owns the
    // toolbars, so the raw pointers are valid only as long as form.
    Design()
    {
        standard = MakeToolbar(form.window.get(), "StandardToolbar", 3);
        transport = MakeToolbar(form.window.get(), "TransportToolbar", 4);
        views = MakeToolbar(form.window.get(), "ViewsToolbar", 2);
        transport->SetDockPos(100);
        views->SetDockRow(1);
        views->SetVisible(false);
        for (TToolbarKS* t : {standard, transport, views})
            t->SetDockedTo(form.top);
        form.Settle();
    }
};

} // namespace

TEST_F(PositionsTest, RoundTripOfDockedHiddenAndFloatingToolbars)
{
    {
        // The inner scope destroys the saved window first, so only the settings carry state over
        // to the second Design.
        Design d;
        d.transport->SetFloatPos(700, 500);
        d.transport->SetDockedTo(nullptr);
        d.transport->SetFloatRightX(54);
        d.views->SetVisible(true);
        d.standard->SetDockRow(0);
        d.standard->SetDockPos(30);
        SaveToolbarPositions(d.form.window.get(), "Toolbars", settings_.get());
    }
    EXPECT_EQ(Get("TransportToolbar", "Rev"), "2");
    EXPECT_EQ(Get("TransportToolbar", "DockedTo"), "+");
    EXPECT_EQ(Get("TransportToolbar", "FloatLeft"), "700");
    EXPECT_EQ(Get("TransportToolbar", "FloatRightX"), "54");
    EXPECT_EQ(Get("StandardToolbar", "DockedTo"), "TopDock");
    EXPECT_EQ(Get("ViewsToolbar", "Visible"), "1");
    // The fresh window starts with transport docked at 100, views hidden and standard at 0, so
    // each check below needs the load to have changed something.
    Design d;
    LoadToolbarPositions(d.form.window.get(), "Toolbars", settings_.get());
    EXPECT_TRUE(d.transport->Floating());
    EXPECT_EQ(d.transport->pos(), QPoint(700, 500));
    EXPECT_EQ(d.transport->FloatRightX(), 54);
    EXPECT_TRUE(d.views->Visible()); // shown after a run that ended with it visible
    EXPECT_EQ(d.standard->DockedTo(), d.form.top);
    EXPECT_EQ(d.standard->DockPos(), 30);
}

TEST_F(PositionsTest, LoadingArrangesEachDockOnce)
{
    {
        Design d;
        SaveToolbarPositions(d.form.window.get(), "Toolbars", settings_.get());
    }
    Design d;
    // Counted after the constructor has settled, so the difference is the load's alone: three
    // toolbars go to this dock, yet it arranges once.
    const int before = d.form.top->ArrangeCount();
    LoadToolbarPositions(d.form.window.get(), "Toolbars", settings_.get());
    EXPECT_EQ(d.form.top->ArrangeCount(), before + 1);
    EXPECT_FALSE(d.form.top->Updating());
}

TEST_F(PositionsTest, ForeignRevisionsUnknownDocksAndHexNumbers)
{
    // An entry of another revision is skipped whole, so the "Visible" of 0 below does not hide the
    // toolbar.
    Set("StandardToolbar", "Rev", "1");
    Set("StandardToolbar", "Visible", "0");
    Set("TransportToolbar", "Rev", "2");
    Set("TransportToolbar", "DockedTo", "NoSuchDock");
    Set("TransportToolbar", "Visible", "0");
    Set("ViewsToolbar", "Rev", "2");
    Set("ViewsToolbar", "Visible", "1");
    Set("ViewsToolbar", "DockedTo", "TopDock");
    Set("ViewsToolbar", "DockRow", "0");
    // Hexadecimal: 1 * 256 + 15 * 16 + 4 = 500.
    Set("ViewsToolbar", "DockPos", "0x1F4");
    Design d;
    LoadToolbarPositions(d.form.window.get(), "Toolbars", settings_.get());
    EXPECT_TRUE(d.standard->Visible()); // revision 1: as designed
    EXPECT_FALSE(d.transport->Visible()); // "Visible" applies even though the dock is unknown
    EXPECT_EQ(d.transport->DockedTo(), d.form.top);
    EXPECT_EQ(d.views->DockPos(), 500);
    EXPECT_EQ(d.views->DockRow(), 0);
}

// The default, 7, comes back unless the whole text is a number that fits an int. "12abc" does not
// yield 12, 99999999999 exceeds 2147483647, and the last case ignores a good "3" because the value
// is marked as not present.
TEST_F(PositionsTest, NumbersAsRead)
{
    struct Case {
        const char* text;
        bool present;
        int expect;
    } cases[] = {{"16", true, 16}, {"0x10", true, 16}, {"0X10", true, 16}, {"-8", true, -8},
                 {"", true, 7},    {"12abc", true, 7},  {"0x", true, 7},    {"99999999999", true, 7},
                 {"3", false, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(ReadPositionNumber(c.text, c.present, 7), c.expect) << c.text;
}

TEST_F(PositionsTest, ANoDragDockIsSavedEmptyAndKeepsItsBars)
{
    {
        Design d;
        d.form.top->SetAllowDrag(false);
        SaveToolbarPositions(d.form.window.get(), "Toolbars", settings_.get());
    }
    EXPECT_EQ(Get("StandardToolbar", "DockedTo"), "");
    // Overwrites what the save stored for the hidden toolbar, showing that the rest of an entry
    // applies even when its dock is empty.
    Set("ViewsToolbar", "Visible", "1");
    Set("ViewsToolbar", "DockedTo", "");
    Design d;
    // The setting belongs to the dock object, so the new window's dock needs it again before the
    // load.
    d.form.top->SetAllowDrag(false);
    LoadToolbarPositions(d.form.window.get(), "Toolbars", settings_.get());
    EXPECT_EQ(d.standard->DockedTo(), d.form.top);
    EXPECT_TRUE(d.views->Visible());
}

TEST_F(PositionsTest, DamagedValuesAreKeptSane)
{
    Set("StandardToolbar", "Rev", "2");
    Set("StandardToolbar", "DockedTo", "TopDock");
    // The largest int, so adding even 1 to the row as read would overflow.
    Set("StandardToolbar", "DockRow", "2147483647");
    Set("StandardToolbar", "DockPos", "-2000000000");
    Set("TransportToolbar", "Rev", "2");
    Set("TransportToolbar", "DockedTo", "+");
    Set("TransportToolbar", "FloatLeft", "-900000");
    Set("TransportToolbar", "FloatTop", "2147483647");
    Set("TransportToolbar", "FloatRightX", "-5");
    Set("ViewsToolbar", "Rev", "2");
    Set("ViewsToolbar", "Visible", "banana");
    Design d;
    LoadToolbarPositions(d.form.window.get(), "Toolbars", settings_.get());
    // Rows close up, positions start at the dock's beginning, the floating one is on the work area.
    EXPECT_GE(d.standard->DockRow(), 0);
    EXPECT_LE(d.standard->DockRow(), 1);
    EXPECT_GE(d.standard->x(), 0);
    EXPECT_TRUE(d.transport->Floating());
    // The whole toolbar must fit, not just its corner, so its size counts in the clamping too.
    EXPECT_TRUE(QRect(0, 0, 1600, 1000).contains(d.transport->geometry()));
    EXPECT_EQ(d.transport->FloatRightX(), 0);
    EXPECT_FALSE(d.views->Visible()); // not a number: the current value
}

TEST_F(PositionsTest, ToolbarSavedOffScreenComesBackOnTheWorkArea)
{
    Set("TransportToolbar", "Rev", "2");
    Set("TransportToolbar", "DockedTo", "+");
    Set("TransportToolbar", "FloatLeft", "2500"); // a second monitor that is gone
    Set("TransportToolbar", "FloatTop", "300");
    Design d;
    LoadToolbarPositions(d.form.window.get(), "Toolbars", settings_.get());
    // The left edge is pulled back from 2500 to 1600 minus the toolbar's width, while the top of
    // 300 already fits and stays.
    EXPECT_EQ(d.transport->x() + d.transport->width(), 1600);
    EXPECT_EQ(d.transport->y(), 300);
}

TEST_F(PositionsTest, AToolWindowWithoutANameIsAnError)
{
    Design d;
    d.views->setObjectName("");
    // The plain save throws on an unnamed toolbar, while the Try form turns the same failure into
    // false and a message.
    EXPECT_THROW(SaveToolbarPositions(d.form.window.get(), "Toolbars", settings_.get()), std::runtime_error);
    QString error;
    EXPECT_FALSE(TrySaveToolbarPositions(d.form.window.get(), "Toolbars", settings_.get(), &error));
    EXPECT_EQ(error, "Cannot save tool window's position because Name property is not set");
    Set("StandardToolbar", "Rev", "2");
    EXPECT_THROW(LoadToolbarPositions(d.form.window.get(), "Toolbars", settings_.get()), std::runtime_error);
    // The exception leaves the load midway, so this checks that the dock is not left in its
    // updating state, as it would be if only the normal path ended it.
    EXPECT_FALSE(d.form.top->Updating()); // the docks' updates still end
}
