/*
 * Keeps the child widgets and the PaneLayout in step in both directions. A resize of the area goes
 * into the layout and Apply puts the result on the widgets; a splitter changes a pane directly,
 * and the event filter carries that size back into the layout before applying it again. The
 * applying_ flag separates the two directions, so that the area's own placing is not mistaken for
 * a drag.
 */
#include "app/ContentArea.h"

#include <algorithm>

#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/Glyphs.h"
#include "controls/Align.h"
#include "controls/KSPatcherPanel.h"
#include "controls/SysColor.h"
#include "controls/TPatternedScrollBox.h"
#include "controls/WinSplit.h"

namespace {

void Place(QWidget* widget, const QRect& r, bool visible)
{
    // A splitter drag fixes its target's size; the layout decides sizes from here on.
    widget->setMinimumSize(0, 0);
    // Both limits are lifted before setGeometry, which would otherwise clamp the rectangle to
    // them.
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    widget->setGeometry(r);
    widget->setVisible(visible);
}

} // namespace

ContentArea::ContentArea(QWidget* parent) : QWidget(parent)
{
    setObjectName("ContentArea");

    patcherHost_ = new QWidget(this);
    patcherHost_->setObjectName("PatcherHostPanel");
    pf::SetControlAlign(patcherHost_, alLeft);
    patcher_ = new KSPatcherPanel(patcherHost_);
    patcher_->setObjectName("PatcherPanel");
    patcher_->SetBorderStyle(bsSingle);
    patcher_->HorzScrollBar().Tracking = true;
    patcher_->VertScrollBar().Tracking = true;
    auto* hostLayout = new QVBoxLayout(patcherHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(patcher_);

    properties_ = new TPatternedScrollBox(this);
    properties_->setObjectName("PropertiesScrollBox");
    properties_->SetTile(pf::MakePropertiesTile());
    properties_->SetTileShiftPercent(50.0);

    automation_ = new QWidget(this);
    automation_->setObjectName("AutomationPanel");
    pf::SetControlAlign(automation_, alBottom);

    split1_ = new TWinSplit(this);
    split1_->setObjectName("WinSplit1");
    split1_->SetTargetControl(patcherHost_);
    split1_->SetMinTargetSize(pf::PaneLayout::kPatcherMinimum);
    split2_ = new TWinSplit(this);
    split2_->setObjectName("WinSplit2");
    split2_->SetTargetControl(automation_);
    split2_->SetMinTargetSize(pf::PaneLayout::kAutomationMinimum);

    // Only these two panes are watched, as they are the splitters' targets; the properties pane
    // has no splitter of its own to resize it.
    patcherHost_->installEventFilter(this);
    automation_->installEventFilter(this);
    // Comes last because it places every pane and splitter, so all of them must exist by now.
    Apply();
}

ContentArea::~ContentArea()
{
    // The panes are children, deleted by the QWidget destructor after layout_ and OnPaneSized are
    // gone. The filter is taken off while those members still exist.
    patcherHost_->removeEventFilter(this);
    automation_->removeEventFilter(this);
}

void ContentArea::Apply()
{
    // setGeometry and setVisible can deliver resize events before they return. With the flag set,
    // eventFilter ignores them; otherwise a half-finished placement would be read as a drag and
    // Apply would be entered again.
    applying_ = true;
    Place(patcherHost_, layout_.Patcher(), layout_.PatcherVisible());
    Place(properties_, layout_.Properties(), layout_.PropertiesVisible());
    Place(automation_, layout_.Automation(), layout_.AutomationVisible());
    Place(split1_, layout_.Splitter1(), layout_.Splitter1Visible());
    Place(split2_, layout_.Splitter2(), layout_.Splitter2Visible());
    // The layout's maximum can be used as it stands unless it is negative; then the splitter gets
    // 0.
    split1_->SetMaxTargetSize(std::max(layout_.Splitter1MaxTarget(), 0));
    split2_->SetMaxTargetSize(std::max(layout_.Splitter2MaxTarget(), 0));
    applying_ = false;
}

void ContentArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout must have the new size first, since Apply only reads what it has computed.
    layout_.Resize(width(), height());
    Apply();
}

bool ContentArea::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && !applying_) {
        // Only a splitter resizes a pane behind the layout's back.
        bool sized = false;
        // Comparing with the layout filters out resize events that come after Apply has ended,
        // such as those sent when a pane is first shown. If the layout holds 200 and the pane is
        // now 260 wide, 260 is stored; if both are 200, nothing happens. The pane must also be
        // docked at the side, or its width is not the layout's to remember.
        if (watched == patcherHost_ && layout_.PatcherDock() == pf::PaneLayout::Dock::Side &&
            patcherHost_->width() != layout_.Patcher().width()) {
            layout_.SetPatcherWidth(patcherHost_->width());
            sized = true;
        } else if (watched == automation_ && layout_.AutomationDock() == pf::PaneLayout::Dock::Side &&
                   automation_->height() != layout_.Automation().height()) {
            layout_.SetAutomationHeight(automation_->height());
            sized = true;
        }
        if (sized) {
            // Moves the neighbours to fit and applies the width or height the layout settled on,
            // so OnPaneSized runs when the geometry is final.
            Apply();
            if (OnPaneSized)
                OnPaneSized();
        }
    }
    // The resize event is not consumed, so the pane still handles it and lays out its own
    // contents.
    return QWidget::eventFilter(watched, event);
}
