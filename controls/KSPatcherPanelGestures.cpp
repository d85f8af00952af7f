// The patcher pane's gestures: select and multi-select with the mouse, drag the selected boxes,
// draw a line from a port to a port of the other kind, select with a rubber band, highlight the
// port under the pointer, Delete and Ctrl+A. Each press starts at most one of dragging,
// connecting and rubber-banding, and the next release ends it. The view may scroll meanwhile
// (the wheel, or the pointer held beyond an edge); each gesture keeps its hold on the patch.

#include "controls/KSPatcherPanel.h"

#include <algorithm>

using pf::MouseButton;
using pf::Rect;
using pf::ShiftState;

KSPatcherNode* KSPatcherPanel::NodeUnder(int x, int y, KSPatcherZone& zone, int& index) const
{
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
        if ((*it)->HitTest(x, y, zone, index))
            return *it;
    zone = KSPatcherZone::None;
    index = -1;
    return nullptr;
}

void KSPatcherPanel::RemoveHighlight()
{
    if (highlightedInlet_ >= 0 || highlightedOutlet_ >= 0)
        update();
    highlightedInlet_ = -1;
    highlightedOutlet_ = -1;
}

void KSPatcherPanel::MouseDown(MouseButton button, ShiftState shift, int x, int y)
{
    last_ = QPoint(x, y);
    pointer_ = last_;
    moved_ = false;
    rubberBand_ = false;
    const bool hadFocus = hasFocus();
    if (!hadFocus)
        setFocus(Qt::MouseFocusReason);

    const bool left = button == MouseButton::Left;
    const bool withShift = (shift & pf::ssShift) != 0;
    KSPatcherZone zone;
    int index;
    KSPatcherNode* node = NodeUnder(x, y, zone, index);
    if (node) {
        // The pressed box comes to the top from the next drawing on.
        nodes_.erase(std::find(nodes_.begin(), nodes_.end(), node));
        nodes_.push_back(node);
        bool redraw = false;
        if (left && withShift) {
            if (node->selected_ && selectedNodes_.size() > 1)
                RemoveFromSelection(node);
            else
                AddToSelection(node);
        } else if (left && zone == KSPatcherZone::Body) {
            if (!node->selected_)
                SelectOnly(node);
            // The pressed box is the current node now; no port of it is highlighted.
            RemoveHighlight();
            current_ = node;
            dragging_ = true;
            // The still picture without the boxes that will move, and the boxes over it.
            Render(true);
            DrawDragPicture();
        } else if (left && (zone == KSPatcherZone::Inlet || zone == KSPatcherZone::Outlet)) {
            redraw = !selectedConnections_.empty();
            ClearSelection();
            startIsOutlet_ = zone == KSPatcherZone::Outlet;
            connectionStart_ = startIsOutlet_ ? node->OutletPoint(index) : node->InletPoint(index);
            startPort_ = index;
            startNode_ = node;
            connecting_ = true;
        } else if (button == MouseButton::Right && !withShift) {
            // On a selected box the selection stays, so the popup menu acts on all of it.
            if (!node->selected_)
                SelectOnly(node);
        }
        if (redraw)
            RenderAndShow();
    } else {
        KSPatcherConnection* hit = nullptr;
        for (KSPatcherConnection* c : connections_) {
            if (c->HitTest(x, y)) {
                hit = c;
                break;
            }
        }
        if (hit) {
            if (left && withShift) {
                if (hit->selected_)
                    RemoveConnectionFromSelection(hit);
                else
                    AddConnectionToSelection(hit);
            } else {
                SelectConnectionOnly(hit);
            }
            RenderAndShow();
        } else if (!left) {
            ClearSelection();
            RenderAndShow();
        } else {
            rubberBand_ = true;
            // The first press into a pane without the focus keeps the selection.
            if (hadFocus) {
                ClearSelection();
                RenderAndShow();
            }
            anchor_ = QPoint(x, y);
            corner_ = anchor_;
        }
    }
    KSScrollingCanvas::MouseDown(button, shift, x, y);
}

void KSPatcherPanel::HoverAt(int x, int y)
{
    // The port under the pointer: while a line is drawn, only a port of the other kind on another
    // box.
    KSPatcherZone zone;
    int index;
    KSPatcherNode* node = NodeUnder(x, y, zone, index);
    if (!node || zone == KSPatcherZone::Body) {
        RemoveHighlight();
        current_ = nullptr;
    } else if (zone == KSPatcherZone::Inlet) {
        if (!(node == current_ && highlightedInlet_ == index)) {
            const bool may = !connecting_ || (startIsOutlet_ && node != startNode_);
            RemoveHighlight();
            if (may)
                highlightedInlet_ = index;
            update();
        }
        current_ = node;
    } else {
        if (!(node == current_ && highlightedOutlet_ == index)) {
            const bool may = !connecting_ || (!startIsOutlet_ && node != startNode_);
            RemoveHighlight();
            if (may)
                highlightedOutlet_ = index;
            update();
        }
        current_ = node;
    }
    if (connecting_)
        update();
}

void KSPatcherPanel::BandTo(int x, int y)
{
    corner_ = QPoint(x, y);
    const Rect band{std::min(anchor_.x(), x), std::min(anchor_.y(), y), std::max(anchor_.x(), x),
                    std::max(anchor_.y(), y)};
    // Copy: a selection change never reorders the nodes, but stay safe against handlers.
    const std::vector<KSPatcherNode*> boxes = nodes_;
    for (KSPatcherNode* n : boxes) {
        if (n->IntersectsRect(band))
            AddToSelection(n);
        else
            RemoveFromSelection(n);
    }
    update();
}

void KSPatcherPanel::MouseMove(ShiftState shift, int x, int y)
{
    moved_ = true;
    if (dragging_) {
        const int dx = x - last_.x();
        const int dy = y - last_.y();
        for (KSPatcherNode* n : selectedNodes_) {
            n->SetLeft(n->GetLeft() + dx);
            n->SetTop(n->GetTop() + dy);
        }
        DrawDragPicture();
        last_ = QPoint(x, y);
        pointer_ = last_;
        if (!selectedNodes_.empty())
            modified_ = true;
        FollowPointer();
        // No OnMouseMove while boxes are dragged.
        return;
    }
    last_ = QPoint(x, y);
    pointer_ = last_;

    if (rubberBand_)
        BandTo(x, y);
    else
        HoverAt(x, y);
    FollowPointer();
    KSScrollingCanvas::MouseMove(shift, x, y);
}

void KSPatcherPanel::MouseUp(MouseButton button, ShiftState shift, int x, int y)
{
    if (dragging_) {
        // A plain click on one box of a multiple selection selects that box alone.
        if (!moved_ && !(shift & pf::ssShift) && current_)
            SelectOnly(current_);
        dragging_ = false;
        Render(false);
        Show(false);
        if (OnMoveNode && moved_) {
            const std::vector<KSPatcherNode*> boxes = selectedNodes_;
            for (KSPatcherNode* n : boxes)
                if (std::find(nodes_.begin(), nodes_.end(), n) != nodes_.end())
                    OnMoveNode(this, n);
        }
    } else if (connecting_) {
        connecting_ = false;
        KSPatcherConnection* made = nullptr;
        if (current_ && startNode_) {
            if (startIsOutlet_ && highlightedInlet_ >= 0)
                made = new KSPatcherConnection(startNode_, startPort_, current_, highlightedInlet_);
            else if (!startIsOutlet_ && highlightedOutlet_ >= 0)
                made = new KSPatcherConnection(current_, highlightedOutlet_, startNode_, startPort_);
        }
        startNode_ = nullptr;
        if (made) {
            bool abort = false;
            if (OnCreateConnection)
                OnCreateConnection(this, made, abort);
            if (abort) {
                delete made;
            } else {
                made->Attach();
                connections_.push_back(made);
                Render(false);
            }
        }
        Show(false);
    } else if (rubberBand_) {
        rubberBand_ = false;
        update();
    }
    autoScroll_->stop();
    KSScrollingCanvas::MouseUp(button, shift, x, y);
    UpdateExtent();
}

void KSPatcherPanel::KeyDown(int& key, ShiftState shift)
{
    // Not while a gesture is under way: its boxes must outlive it.
    const bool gesture = dragging_ || connecting_ || rubberBand_;
    bool handled = false;
    if (key == Qt::Key_Delete) {
        if (!gesture)
            DeleteSelected();
        handled = true;
    } else if (key == Qt::Key_A && (shift & pf::ssCtrl)) {
        if (!gesture)
            SelectAll();
        handled = true;
    }
    KSScrollingCanvas::KeyDown(key, shift);
    if (handled)
        key = 0;
}
