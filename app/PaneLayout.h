#pragma once
// Where the main window's three panes and their two splitters lie in the content area: the patcher
// pane on the left, the properties pane filling the rest of the upper part, the automation pane
// along the bottom, a splitter bar between the patcher and the properties pane and one above the
// automation pane.
//
// A pane is either docked (the patcher to the left with its own width, the automation pane to the
// bottom with its own height) or fills what is left; a pane that fills takes the size it fills as
// its own. The show and hide operations dock and undock them so that the visible panes always
// cover the area: a pane left alone fills it, a pane that comes back beside another one gets half
// the area when its size would leave the other less than 30 pixels (as it does when it filled the
// area before), and the splitters are shown only between two visible panes. A pane that is hidden
// keeps its size for when it comes back.
//
// When the area shrinks below what the panes take, the docked pane keeps the share of the area it
// had when the shrinking began, no less than its splitter's smallest size and leaving the other at
// least 30 pixels. That is only while the area is smaller: the pane's own size stays as the user
// or the document set it, and it has that size again once the area is as large as before.
//
// Pure geometry: no widgets. The content area applies the rectangles to its children.

#include <QRect>

namespace pf {

class PaneLayout {
public:
    static constexpr int kSplitter1Width = 3;   // between patcher and properties
    static constexpr int kSplitter2Height = 4;  // above the automation pane
    static constexpr int kMargin = 30;          // what a docked pane leaves the others
    static constexpr int kPatcherMinimum = 30;     // the splitters' smallest target sizes
    static constexpr int kAutomationMinimum = 40;

    enum class Dock { Side, Fill };  // Side: the patcher to the left, the automation to the bottom

    PaneLayout();

    // The content area's size changed: the docked panes shrink in proportion when the panes no
    // longer fit, then everything is placed.
    void Resize(int clientWidth, int clientHeight);

    void ShowPatcher();
    void HidePatcher();
    void ShowProperties();
    void HideProperties();
    void ShowAutomation();
    void HideAutomation();

    // Sizes chosen by the user (a splitter drag) or read from a document; the panes are placed
    // again.
    void SetPatcherWidth(int width);
    void SetAutomationHeight(int height);

    bool PatcherVisible() const { return patcherVisible_; }
    bool PropertiesVisible() const { return propertiesVisible_; }
    bool AutomationVisible() const { return automationVisible_; }
    bool Splitter1Visible() const { return split1Visible_; }
    bool Splitter2Visible() const { return split2Visible_; }
    Dock PatcherDock() const { return patcherDock_; }
    Dock AutomationDock() const { return automationDock_; }

    // The patcher's width and the automation pane's height as kept (used while docked, and while
    // the area is large enough for them).
    int PatcherWidth() const { return patcherWidth_; }
    int AutomationHeight() const { return automationHeight_; }

    // Where each lies; a hidden pane or splitter keeps the place it had when last shown.
    QRect Patcher() const { return patcher_; }
    QRect Properties() const { return properties_; }
    QRect Automation() const { return automation_; }
    QRect Splitter1() const { return split1_; }
    QRect Splitter2() const { return split2_; }

    int ClientWidth() const { return width_; }
    int ClientHeight() const { return height_; }
    // The splitters' largest target sizes for the present area.
    int Splitter1MaxTarget() const { return width_ - kMargin; }
    int Splitter2MaxTarget() const { return height_ - kMargin; }

private:
    void Arrange();
    // The docked side pane's size when it comes back beside another: halved when it would leave
    // the other less than the margin.
    static int Halved(int size, int client);
    // The automation pane's height when an upper pane of that height comes back above it.
    int Remainder(int upperHeight) const;
    // The docked panes' sizes as placed: their own, or their share while the area is too small.
    int PlacedPatcherWidth() const;
    int PlacedAutomationHeight() const;
    // A show, hide or set of a size ends the shrinking on its axis: the size placed becomes the
    // pane's own.
    void EndWidthSqueeze();
    void EndHeightSqueeze();

    int width_ = 0;
    int height_ = 0;
    bool patcherVisible_ = true;
    bool propertiesVisible_ = true;
    bool automationVisible_ = true;
    bool split1Visible_ = true;
    bool split2Visible_ = true;
    Dock patcherDock_ = Dock::Side;
    Dock automationDock_ = Dock::Side;
    int patcherWidth_ = 180;
    int automationHeight_ = 109;
    // While the area is smaller than the panes took when it began to shrink: that size of the
    // area (0: not shrunk) and the docked pane's size then.
    int squeezeWidth_ = 0;
    int squeezePatcher_ = 0;
    int squeezeHeight_ = 0;
    int squeezeAutomation_ = 0;
    QRect patcher_;
    QRect properties_;
    QRect automation_;
    QRect split1_;
    QRect split2_;
};

} // namespace pf
