#pragma once
// The main window's content area: the patcher pane, the properties pane and the automation pane
// with the two splitter bars between them, placed by a PaneLayout. The area holds the panes'
// widgets; the main window decides which are shown through Layout() and then calls Apply().
//
// A splitter drag sizes its pane (the patcher's width, the automation pane's height); the area
// takes the new size into its layout, places everything again and tells OnPaneSized.
//
// User-interface thread only.

#include <functional>

#include <QWidget>

#include "app/PaneLayout.h"

class KSPatcherPanel;
class TPatternedScrollBox;
class TWinSplit;

class ContentArea : public QWidget {
    Q_OBJECT

public:
    explicit ContentArea(QWidget* parent = nullptr);
    ~ContentArea() override;

    pf::PaneLayout& Layout() { return layout_; }
    const pf::PaneLayout& Layout() const { return layout_; }
    // Places and shows or hides the children as the layout says.
    void Apply();

    QWidget* PatcherHostPanel() const { return patcherHost_; }
    KSPatcherPanel* PatcherPanel() const { return patcher_; }
    TWinSplit* WinSplit1() const { return split1_; }
    TPatternedScrollBox* PropertiesScrollBox() const { return properties_; }
    TWinSplit* WinSplit2() const { return split2_; }
    QWidget* AutomationPanel() const { return automation_; }

    // A splitter drag gave a pane a new size.
    std::function<void()> OnPaneSized;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    pf::PaneLayout layout_;
    QWidget* patcherHost_;
    KSPatcherPanel* patcher_;
    TWinSplit* split1_;
    TPatternedScrollBox* properties_;
    TWinSplit* split2_;
    QWidget* automation_;
    bool applying_ = false;
};
