#pragma once
// The patcher pane: the patch drawn as boxes (nodes) with inlets on their top edge and outlets on
// their bottom edge, joined by straight lines (connections) from an outlet to an inlet, on a
// scrolling canvas. The user selects, moves, connects and deletes with the mouse and the Delete
// and Ctrl+A keys.
//
// The pane knows nothing of the patch it shows. A node carries a caption, its port counts and an
// opaque data pointer of the owner's; a connection carries its two nodes and port indices. The
// owner keeps its model in step through the events (a line drawn by the user in
// OnCreateConnection, a deleted line or box in OnDeleteConnection and OnDeleteNode, a moved box in
// OnMoveNode) and rebuilds the pane from its model with Clear, AddNode and AddConnection (with its
// handlers detached meanwhile, since Clear fires the delete events). AddNode and AddConnection
// fire nothing.
//
// Coordinates: nodes live in client coordinates, which a scroll shifts (every node moves, and no
// OnMoveNode fires). The owner stores positions in content coordinates, which a scroll leaves
// alone: ContentPosition(node) when a node is added or moved. ScrollOffset() is the sum of every
// scroll since the pane was cleared (content = client - offset); after Clear the pane is
// unscrolled, so a rebuild adds every node at its stored content position.
//
// Scrolling during a gesture: the view may scroll while the mouse button is held (the wheel, or
// the pointer held beyond an edge of the pane, which scrolls a step every kAutoScrollMs toward
// it). The boxes being dragged stay under the pointer and the view may scroll as far as they
// reach; a rubber band keeps its anchor and a line being drawn its start on the patch.
//
// Pictures: the whole patch is rendered into an off-screen back bitmap, and the screen shows a
// copy of it (or, while boxes are dragged, of the work bitmap: the still picture with the moving
// boxes drawn over it). Transient feedback (the highlighted port under the pointer, the line being
// drawn, the rubber band) is painted over that copy and never enters a bitmap. Both bitmaps grow
// with the pane and never shrink.
//
// Deletion order: DeleteNode deletes the node's connections (last attached first, each with
// OnDeleteConnection), fires OnDeleteNode while the node is still listed, then frees it. A handler
// may refuse a connection's deletion (abort) when the connection alone is deleted; when its node is
// being deleted the connection goes regardless, so no line ever refers to a freed node.
//
// User-interface thread only.

#include <functional>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QTimer>

#include "controls/KSScrollingCanvas.h"

class KSPatcherPanel;
class KSPatcherConnection;

// Where a point lies on a node.
enum class KSPatcherZone { None, Inlet, Outlet, Body };

class KSPatcherNode {
public:
    KSPatcherNode(KSPatcherPanel& panel, const QString& caption, int inletCount, int outletCount);
    ~KSPatcherNode();
    KSPatcherNode(const KSPatcherNode&) = delete;
    KSPatcherNode& operator=(const KSPatcherNode&) = delete;

    KSPatcherPanel& Panel() const { return panel_; }
    const QString& Caption() const { return caption_; }
    int InletCount() const { return inlets_; }
    int OutletCount() const { return outlets_; }
    // The owner's; never freed by the pane.
    void* Data() const { return data_; }
    void SetData(void* data) { data_ = data; }
    bool Selected() const { return selected_; }
    // Every connection attached to the node, as source or destination, in attachment order (a
    // connection from the node to itself is listed twice).
    const std::vector<KSPatcherConnection*>& Connections() const { return connections_; }

    // Client coordinates; right and bottom lie outside.
    pf::Rect Rectangle() const { return rect_; }
    int GetLeft() const { return rect_.left; }
    int GetTop() const { return rect_.top; }
    // Move the box, keeping its size; neither redraws nor moves the connections' ends.
    void SetLeft(int x);
    void SetTop(int y);

    bool IsInletConnected(int i) const;
    QPoint InletPoint(int i) const { return {rect_.left + 12 + 20 * i, rect_.top - 1}; }
    QPoint OutletPoint(int j) const { return {rect_.left + 12 + 20 * j, rect_.bottom}; }
    // The box and one pixel around it (two below, for the outlets' tabs).
    pf::Rect HitRect() const { return {rect_.left - 1, rect_.top - 1, rect_.right + 1, rect_.bottom + 2}; }
    // The zone and port index under a point; false outside the hit rectangle.
    bool HitTest(int x, int y, KSPatcherZone& zone, int& index) const;
    // Whether the box itself (not its hit rectangle) overlaps r.
    bool IntersectsRect(const pf::Rect& r) const;

    // Width = max(caption width + 14, 20 x ports + 4), height = caption height + 14.
    void SizeToCaption(int textWidth, int textHeight);
    // The box, sized from the caption in the canvas's font; the face shows the selection colour
    // when the node is selected and focused is set.
    void Draw(pf::Canvas& canvas, bool focused);
    void DrawInlet(pf::Canvas& canvas, int i, bool highlighted);
    void DrawOutlet(pf::Canvas& canvas, int j, bool focused, bool highlighted);

private:
    friend class KSPatcherPanel;
    friend class KSPatcherConnection;

    // The box drawn once per caption, font and face: copied wherever the node is drawn.
    const QImage& Picture(const QFont& font, bool activeFace);
    void DrawBox(pf::Canvas& canvas, int L, int T, int R, int B, bool activeFace) const;
    void DrawPort(pf::Canvas& canvas, bool inlet, int k, bool activeFace, bool highlighted, int ox, int oy) const;

    KSPatcherPanel& panel_;
    std::vector<KSPatcherConnection*> connections_;
    QString caption_;
    int inlets_;
    int outlets_;
    void* data_ = nullptr;
    bool selected_ = false;
    pf::Rect rect_;

    QImage picture_;
    QFont pictureFont_;
    bool pictureActive_ = false;
    bool pictureValid_ = false;
};

class KSPatcherConnection {
public:
    KSPatcherConnection(KSPatcherNode* source, int outlet, KSPatcherNode* destination, int inlet);
    // An attached connection leaves both nodes' lists.
    ~KSPatcherConnection();
    KSPatcherConnection(const KSPatcherConnection&) = delete;
    KSPatcherConnection& operator=(const KSPatcherConnection&) = delete;

    KSPatcherNode* Source() const { return source_; }
    KSPatcherNode* Destination() const { return destination_; }
    int Outlet() const { return outlet_; }
    int Inlet() const { return inlet_; }
    bool Selected() const { return selected_; }
    bool Attached() const { return attached_; }
    QPoint StartPoint() const { return start_; }
    QPoint EndPoint() const { return end_; }

    // Into both nodes' connection lists (once), with the end points computed.
    void Attach();
    // The source's outlet point and the destination's inlet point.
    void UpdateEndPoints();
    // Within about two pixels of the line; a level line is hit within two pixels above or below
    // it and two pixels beyond its ends.
    bool HitTest(int x, int y) const;
    // Nothing when skipSelected is set and one of its nodes is selected; 2 pixels wide when
    // selected and focused, else 1.
    void Draw(pf::Canvas& canvas, bool skipSelected, bool focused) const;

private:
    friend class KSPatcherPanel;

    bool selected_ = false;
    KSPatcherNode* source_;
    KSPatcherNode* destination_;
    int outlet_;
    int inlet_;
    QPoint start_;
    QPoint end_;
    bool attached_ = false;
};

class KSPatcherPanel : public KSScrollingCanvas {
    Q_OBJECT

public:
    explicit KSPatcherPanel(QWidget* parent = nullptr);
    // Frees every connection, then every node, firing nothing.
    ~KSPatcherPanel() override;

    using NodeEvent = std::function<void(KSPatcherPanel* sender, KSPatcherNode* node)>;
    using ConnectionEvent = std::function<void(KSPatcherPanel* sender, KSPatcherConnection* connection, bool& abort)>;

    // Every node deletion, after its connections are gone and before it is freed.
    NodeEvent OnDeleteNode;
    // A line drawn by the user, before it is attached; abort discards it.
    ConnectionEvent OnCreateConnection;
    // Every connection deletion, before it is removed; abort keeps it (unless its node is being
    // deleted).
    ConnectionEvent OnDeleteConnection;
    // After a drag, once per selected node in selection order, with its final position.
    NodeEvent OnMoveNode;

    int GetNodeCount() const { return static_cast<int>(nodes_.size()); }
    // In drawing order: the first lies at the bottom.
    KSPatcherNode* GetNodes(int i) const { return nodes_.at(i); }
    int GetConnectionCount() const { return static_cast<int>(connections_.size()); }
    // In creation order.
    KSPatcherConnection* GetConnections(int i) const { return connections_.at(i); }

    // Set by every addition, deletion (refused ones too) and drag that moved boxes; the pane
    // never clears it.
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

    // A node at (x, y) on top of the others, selected alone. Fires nothing.
    KSPatcherNode* AddNode(int x, int y, const QString& caption, int inletCount, int outletCount, void* data = nullptr);
    // A line between valid ports (the caller's duty). Fires nothing.
    KSPatcherConnection* AddConnection(KSPatcherNode* source, int outlet, KSPatcherNode* destination, int inlet);
    // Deletes every node, the top-most first, with their events; the pane is then unscrolled.
    void Clear();
    // The selected connections, then the selected nodes, each with its events.
    void DeleteSelected();
    // Every node in list order; no connection.
    void SelectAll();
    void ClearSelection();
    void SelectOnly(KSPatcherNode* node);
    void AddToSelection(KSPatcherNode* node);
    void RemoveFromSelection(KSPatcherNode* node);
    void SelectConnectionOnly(KSPatcherConnection* connection);
    void AddConnectionToSelection(KSPatcherConnection* connection);
    void RemoveConnectionFromSelection(KSPatcherConnection* connection);
    int SelectedNodeCount() const { return static_cast<int>(selectedNodes_.size()); }
    KSPatcherNode* SelectedNodes(int i) const { return selectedNodes_.at(i); }
    int SelectedConnectionCount() const { return static_cast<int>(selectedConnections_.size()); }
    KSPatcherConnection* SelectedConnections(int i) const { return selectedConnections_.at(i); }

    // The first node in list order (the bottom-most) whose hit rectangle holds the point, or -1.
    int NodeIndexAt(int x, int y) const;

    // With its events; nothing is redrawn.
    void DeleteConnection(KSPatcherConnection* connection);
    void DeleteNode(KSPatcherNode* node);

    // The whole patch into the back bitmap, leaving out the selected boxes and their lines when
    // skipSelected is set.
    void Render(bool skipSelected);
    // The extent around the boxes (3 pixels of margin), then render and show.
    void UpdateExtent();

    // Content coordinates (unchanged by scrolling) of a node, and the offset between the two.
    QPoint ContentPosition(const KSPatcherNode* node) const;
    QPoint ScrollOffset() const { return offset_; }

    // The pictures, for tests and benchmarks: the bitmaps (null before the first rendering), the
    // picture the screen shows now, and that picture with the transient feedback painted over it.
    const QImage& BackBitmap() const { return back_; }
    const QImage& WorkBitmap() const { return work_; }
    bool ShowingWorkBitmap() const { return showWork_; }
    QImage ScreenPicture();

    // One step of the scroll that follows a pointer held beyond an edge during a gesture (the
    // pane's timer runs it; tests call it directly). Stops the timer once the pointer is back in
    // the pane or the gesture has ended.
    void AutoScrollStep();
    bool AutoScrolling() const;
    static constexpr int kAutoScrollMs = 75;

    // Gesture state.
    bool DraggingNodes() const { return dragging_; }
    bool Connecting() const { return connecting_; }
    bool RubberBanding() const { return rubberBand_; }
    KSPatcherNode* CurrentNode() const { return current_; }
    int HighlightedInlet() const { return highlightedInlet_; }
    int HighlightedOutlet() const { return highlightedOutlet_; }

protected:
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void KeyDown(int& key, pf::ShiftState shift) override;
    void ScrollContents(int dx, int dy) override;
    void ScrollFinished() override;

    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void DeleteConnection(KSPatcherConnection* connection, bool forced);
    bool BitmapsFit() const;
    // The still picture with the selected boxes and their lines over it, on the work bitmap, shown.
    void DrawDragPicture();
    // Draws a node on the screen and into the back bitmap at once.
    void DrawNodeNow(KSPatcherNode* node);
    void Show(bool work);
    void RenderAndShow();
    void PaintFeedback(QPainter& painter);
    KSPatcherNode* NodeUnder(int x, int y, KSPatcherZone& zone, int& index) const;
    void RemoveHighlight();
    // The port under the pointer highlighted (while a line is drawn, only a port it may end on).
    void HoverAt(int x, int y);
    // The rubber band's corner at the point, and the boxes it touches selected.
    void BandTo(int x, int y);
    // Starts the scroll toward a pointer beyond the pane's edges, or stops it.
    void FollowPointer();
    void DrawConnectionFast(QImage& image, const KSPatcherConnection& c, bool skipSelected, bool focused) const;
    void EndGesturesOn(KSPatcherNode* node);

    std::vector<KSPatcherNode*> nodes_;
    std::vector<KSPatcherConnection*> connections_;
    KSPatcherNode* current_ = nullptr;
    bool dragging_ = false;
    QPoint last_;
    int highlightedInlet_ = -1;
    int highlightedOutlet_ = -1;
    QImage back_;
    QImage work_;
    bool showWork_ = false;
    std::vector<KSPatcherNode*> selectedNodes_;
    std::vector<KSPatcherConnection*> selectedConnections_;
    bool connecting_ = false;
    bool moved_ = false;
    bool rubberBand_ = false;
    QPoint anchor_;
    QPoint corner_;
    QPoint connectionStart_;
    int startPort_ = 0;
    bool startIsOutlet_ = false;
    KSPatcherNode* startNode_ = nullptr;
    QPoint pointer_; // the latest pointer point, for the line being drawn
    bool modified_ = false;
    QPoint offset_;
    QTimer* autoScroll_ = nullptr;
};
