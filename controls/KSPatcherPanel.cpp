/*
 * Keeps, draws and scrolls a patch of boxes joined by lines from outlets to inlets. The panel owns
 * boxes and lines, and a line enters itself in the lists of both its boxes, so lines have to go
 * before the boxes they join. Box rectangles are in client coordinates: scrolling moves the boxes
 * themselves and adds the shift to an offset. The patch is rendered into a back picture; during a
 * drag the selected boxes are left out of it and drawn with their lines on a copy, the work
 * picture. Painting shows one of the two and adds the pointer feedback on top.
 */
#include "controls/KSPatcherPanel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>

using pf::Canvas;
using pf::Rect;
using pf::SysColor;

namespace {

// Removes one entry at most and does nothing if the item is absent. A line from a box to itself is
// listed twice there, so it takes two calls to remove it.
template <class T>
void EraseFirst(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

// Compares addresses without following them, so it can be asked about a pointer whose object has
// been deleted meanwhile.
template <class T>
bool Contains(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The canvas's line rule (from the first point up to, not including, the second) written straight
// into a 32-bit picture: the patch's lines are most of what a full rendering draws. Only the part
// of a line inside the picture is stepped, however far away its ends lie.
void PlotLine(QImage& image, long long x0, long long y0, long long x1, long long y1, QRgb color)
{
    // The picture's size goes in here because the write below has no bounds check of its own.
    pf::LinePixels line(x0, y0, x1, y1, image.width(), image.height());
    uchar* bits = image.bits();
    // The stride counts bytes, so the row offset is added to the byte pointer before the cast to
    // pixels.
    const qsizetype stride = image.bytesPerLine();
    int x = 0;
    int y = 0;
    while (line.Next(x, y))
        reinterpret_cast<QRgb*>(bits + y * stride)[x] = color;
}

void PlotPixel(QImage& image, long long x, long long y, QRgb color)
{
    // Tested in 64 bits before narrowing: a far-away coordinate cut down to int first could land
    // inside the picture.
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
        reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)))[x] = color;
}

} // namespace

// ---- Nodes ----------------------------------------------------------------------------------

KSPatcherNode::KSPatcherNode(KSPatcherPanel& panel, const QString& caption, int inletCount, int outletCount)
    : panel_(panel), caption_(caption), inlets_(std::max(0, inletCount)), outlets_(std::max(0, outletCount))
{
}

// Leaves the lines alone: they must be deleted earlier, because a line's destructor reaches into
// the lists of both its boxes.
KSPatcherNode::~KSPatcherNode() = default;

// Moves the box and keeps its width. The right edge goes first, as it needs the old left: from
// 10..50 to x = 30 gives right 70, then left 30. The lines keep their old ends until
// UpdateEndPoints is called on them.
void KSPatcherNode::SetLeft(int x)
{
    rect_.right += x - rect_.left;
    rect_.left = x;
}

void KSPatcherNode::SetTop(int y)
{
    rect_.bottom += y - rect_.top;
    rect_.top = y;
}

// The list holds outgoing lines as well, so an inlet number counts only when this box is the
// line's destination.
bool KSPatcherNode::IsInletConnected(int i) const
{
    for (const KSPatcherConnection* c : connections_)
        if (c->Destination() == this && c->Inlet() == i)
            return true;
    return false;
}

// Tells which part of the box lies under a point. Ports repeat every 20 pixels: with left = 100, x
// = 125 gives (125 - 100 - 2) / 20 = 1, the second port. A column beyond the last port counts as
// body, and for the body the index stays -1.
bool KSPatcherNode::HitTest(int x, int y, KSPatcherZone& zone, int& index) const
{
    zone = KSPatcherZone::None;
    index = -1;
    if (!HitRect().Contains(x, y))
        return false;
    // Toward zero: the pixel left of the box still belongs to column 0.
    const int column = (x - rect_.left - 2) / 20;
    // Both port strips reach a little into the frame; the inlet strip is tested first and includes
    // row top + 6.
    if (y <= rect_.top + 6) {
        zone = column < inlets_ ? KSPatcherZone::Inlet : KSPatcherZone::Body;
    } else if (y < rect_.bottom - 6) {
        zone = KSPatcherZone::Body;
    } else {
        zone = column < outlets_ ? KSPatcherZone::Outlet : KSPatcherZone::Body;
    }
    if (zone != KSPatcherZone::Body)
        index = column;
    return true;
}

// The comparisons are strict, so rectangles that merely share an edge, or an empty one, do not
// intersect.
bool KSPatcherNode::IntersectsRect(const Rect& r) const
{
    return std::max(rect_.left, r.left) < std::min(rect_.right, r.right) &&
           std::max(rect_.top, r.top) < std::min(rect_.bottom, r.bottom);
}

void KSPatcherNode::SizeToCaption(int textWidth, int textHeight)
{
    // The last notch or tab slot ends at 20 * (n - 1) + 24, which is 20 * n + 4. A caption 30
    // pixels wide on a box with 3 inlets and 1 outlet gives max(44, 64) = 64.
    const int width = std::max(textWidth + 14, 20 * std::max(inlets_, outlets_) + 4);
    rect_.right = rect_.left + width;
    rect_.bottom = rect_.top + textHeight + 14;
}

// Returns the cached picture while face and font are unchanged. Remaking it also sizes the box, so
// the right and bottom edges mean nothing before the first call. Colours are not part of the test:
// whoever changes them has to clear pictureValid_, as changeEvent does.
const QImage& KSPatcherNode::Picture(const QFont& font, bool activeFace)
{
    if (pictureValid_ && pictureActive_ == activeFace && pictureFont_ == font)
        return picture_;
    const QFontMetrics metrics(font);
    // Has to come before the picture is allocated, since the picture takes its size from the
    // rectangle.
    SizeToCaption(metrics.horizontalAdvance(caption_), metrics.height());
    // The box covers its rectangle and its right and bottom edges; what it leaves out (around the
    // notches and between the tabs) stays transparent, so the picture beneath shows through.
    picture_ = QImage(rect_.Width() + 1, rect_.Height() + 1, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and DrawBox does not cover them all.
    picture_.fill(Qt::transparent);
    Canvas canvas(&picture_);
    canvas.SetFont(font);
    // Drawn from 0, 0 and not from the box's position, so moving the box leaves the picture valid.
    DrawBox(canvas, 0, 0, rect_.Width(), rect_.Height(), activeFace);
    pictureFont_ = font;
    pictureActive_ = activeFace;
    pictureValid_ = true;
    return picture_;
}

void KSPatcherNode::Draw(Canvas& canvas, bool focused)
{
    const QImage& picture = Picture(canvas.Font(), selected_ && focused);
    canvas.Draw(rect_.left, rect_.top, picture);
}

// Paints from the outside in: frame, face and caption, then the ports over the frame. R and B are
// the last column and row drawn, while a line stops short of its second point and a fill short of
// its right and bottom. Several coordinates are one larger for that reason.
void KSPatcherNode::DrawBox(Canvas& c, int L, int T, int R, int B, bool activeFace) const
{
    const QColor face = pf::ColorOf(activeFace ? SysColor::ActiveCaption : SysColor::BtnFace);
    const QColor text = pf::ColorOf(activeFace ? SysColor::CaptionText : SysColor::BtnText);
    auto line = [&c](SysColor color, int x0, int y0, int x1, int y1) {
        c.SetPenColor(color);
        c.MoveTo(x0, y0);
        c.LineTo(x1, y1);
    };
    auto fill = [&c](QColor color, int l, int t, int r, int b) {
        c.SetBrushColor(color);
        c.FillRect({l, t, r, b});
    };
    // With inlets the left edge rises to T and joins the first notch; without them the body begins
    // at T + 4 and the strip above stays transparent.
    const bool hasInlets = inlets_ > 0;

    // Outer frame of the raised body.
    line(SysColor::BtnFace, L, B - 5, L, hasInlets ? T : T + 4);
    line(SysColor::BtnFace, L + 1, T + 4, R, T + 4);
    line(SysColor::DkShadow3D, R, B - 5, R, T + 4);
    line(SysColor::DkShadow3D, L + 1, B - 4, R, B - 4);

    // Face and caption.
    fill(face, L + 1, T + 5, R - 1, B - 5);
    c.SetBrushColor(face);
    c.SetFontColor(text);
    c.TextOut(L + 5, T + 7, caption_);

    // Inner frame.
    line(SysColor::BtnShadow, R - 1, B - 5, R - 1, T + 5);
    line(SysColor::BtnShadow, L + 1, B - 5, R - 1, B - 5);
    line(SysColor::BtnHighlight, L + 1, B - 5, L + 1, hasInlets ? T : T + 5);
    line(SysColor::BtnHighlight, L + 1, T + 5, R, T + 5);

    // Inlets: notches in the strip above the body.
    for (int i = 0; i < inlets_; ++i) {
        // Notches are 25 pixels wide at a pitch of 20, so neighbours overlap: the first ends at L
        // + 24, the second starts at L + 20. Drawing from left to right lets the later one cover
        // the shared columns.
        const int x0 = L + 20 * i;
        fill(face, x0 + 2, T + 1, x0 + 24, T + 6);
        fill(pf::ColorOf(SysColor::BtnFace), x0 + 5, T + 1, x0 + 19, T + 5);
        line(SysColor::BtnFace, x0 + 1, T, x0 + 24, T);
        line(SysColor::BtnFace, x0 + 24, T + 1, x0 + 24, T + 5);
        line(SysColor::BtnShadow, x0 + 5, T + 2, x0 + 5, T + 6);
        line(SysColor::BtnHighlight, x0 + 2, T + 1, x0 + 5, T + 1);
        // Continues with the highlight pen set by the line call just above, so the two must stay
        // together.
        c.MoveTo(x0 + 6, T + 5);
        c.LineTo(x0 + 19, T + 5);
        c.LineTo(x0 + 19, T + 1);
        line(SysColor::BtnHighlight, x0 + 20, T + 1, x0 + 24, T + 1);
        line(SysColor::BtnShadow, x0 + 23, T + 2, x0 + 23, T + 6);
        line(SysColor::DkShadow3D, x0 + 24, T + 1, x0 + 24, T + 5);
    }

    // Outlets: tabs below the body.
    for (int j = 0; j < outlets_; ++j) {
        const int x0 = L + 20 * j;
        line(SysColor::BtnFace, x0 + 4, B - 1, x0 + 4, B - 4);
        line(SysColor::DkShadow3D, x0 + 5, B, x0 + 20, B);
        line(SysColor::DkShadow3D, x0 + 20, B - 3, x0 + 20, B);
        // Starts at B - 6 to wipe out the body's bottom frame at B - 5 and B - 4, which opens the
        // tab into the face.
        fill(face, x0 + 6, B - 6, x0 + 19, B - 1);
        line(SysColor::BtnShadow, x0 + 5, B - 1, x0 + 19, B - 1);
        // Goes on from where the shadow line above ended, in the same pen; a call put between them
        // would move the start or change the colour.
        c.LineTo(x0 + 19, B - 6);
        line(SysColor::BtnHighlight, x0 + 5, B - 1, x0 + 5, B - 5);
    }
}

// Repaints just the 13 by 4 hole of one port, sunken when highlighted and otherwise as DrawBox
// leaves it. ox and oy are the box-space position of the canvas's origin; 0, 0 draws in place.
void KSPatcherNode::DrawPort(Canvas& c, bool inlet, int k, bool activeFace, bool highlighted, int ox, int oy) const
{
    const int x0 = rect_.left + 20 * k - ox;
    const Rect hole = inlet ? Rect{x0 + 6, rect_.top + 1 - oy, x0 + 19, rect_.top + 5 - oy}
                            : Rect{x0 + 6, rect_.bottom - 5 - oy, x0 + 19, rect_.bottom - 1 - oy};
    // The canvas belongs to the caller, so its pen and brush are put back at the end.
    const QColor savedPen = c.PenColor();
    const QColor savedBrush = c.BrushColor();
    if (highlighted) {
        c.SetBrushColor(SysColor::DkShadow3D);
        c.FillRect(hole);
        const int r = hole.right - 1;
        const int b = hole.bottom - 1;
        c.SetPenColor(SysColor::BtnHighlight);
        c.MoveTo(r, b);
        // One row past the hole, because the line leaves out its end point.
        c.LineTo(r, hole.top - 1);
        c.MoveTo(hole.left, b);
        c.LineTo(r, b);
        c.SetPenColor(SysColor::BtnShadow);
        c.MoveTo(hole.left, b);
        c.LineTo(hole.left, hole.top);
        c.LineTo(r, hole.top);
    } else {
        // DrawBox keeps inlet holes in the button colour on a selected box too, while outlet tabs
        // take the face colour; this has to match it.
        const bool faceActive = !inlet && activeFace;
        c.SetBrushColor(faceActive ? SysColor::ActiveCaption : SysColor::BtnFace);
        c.FillRect(hole);
    }
    c.SetPenColor(savedPen);
    c.SetBrushColor(savedBrush);
}

void KSPatcherNode::DrawInlet(Canvas& canvas, int i, bool highlighted)
{
    DrawPort(canvas, true, i, false, highlighted, 0, 0);
}

void KSPatcherNode::DrawOutlet(Canvas& canvas, int j, bool focused, bool highlighted)
{
    DrawPort(canvas, false, j, selected_ && focused, highlighted, 0, 0);
}

// ---- Connections ----------------------------------------------------------------------------

KSPatcherConnection::KSPatcherConnection(KSPatcherNode* source, int outlet, KSPatcherNode* destination, int inlet)
    : source_(source), destination_(destination), outlet_(outlet), inlet_(inlet)
{
}

// Both boxes must still exist here if the line was attached.
KSPatcherConnection::~KSPatcherConnection()
{
    if (!attached_)
        return;
    // One entry each; a line from a node to itself is listed twice in that node.
    EraseFirst(source_->connections_, this);
    EraseFirst(destination_->connections_, this);
}

// Enters the line in both boxes and works out its ends. A second call is ignored: it would add
// entries that the destructor, taking one per end, would leave dangling.
void KSPatcherConnection::Attach()
{
    if (attached_)
        return;
    attached_ = true;
    source_->connections_.push_back(this);
    destination_->connections_.push_back(this);
    UpdateEndPoints();
}

// The ends are stored, not computed on use, and drawing and hit testing read the stored ones. Call
// this after either box has moved or changed size.
void KSPatcherConnection::UpdateEndPoints()
{
    start_ = source_->OutletPoint(outlet_);
    end_ = destination_->InletPoint(inlet_);
}

// Accepts points close to the line by taking the stretch it covers between rows y - 2 and y + 2
// and widening that by 2. For a line from (0, 0) to (100, 50) and y = 20, k is 2, the stretch is
// 36..44 and x from 34 to 46 hits.
bool KSPatcherConnection::HitTest(int x, int y) const
{
    const long long sx = start_.x(), sy = start_.y(), ex = end_.x(), ey = end_.y();
    if (!(std::min(sy, ey) - 2 < y && y < std::max(sy, ey) + 2))
        return false;
    // Also keeps the slope below from dividing by zero.
    if (sy == ey) {
        // A level line has no slope to follow: the band above and below it, up to its ends.
        return std::min(sx, ex) - 2 <= x && x <= std::max(sx, ex) + 2;
    }
    const float k = static_cast<float>(ex - sx) / static_cast<float>(ey - sy);
    const int x1 = pf::TruncToPixel(sx + static_cast<float>(y - 2 - sy) * k);
    const int x2 = pf::TruncToPixel(sx + static_cast<float>(y + 2 - sy) * k);
    return std::min(x1, x2) - 2 <= x && x <= std::max(x1, x2) + 2;
}

void KSPatcherConnection::Draw(Canvas& canvas, bool skipSelected, bool focused) const
{
    // It is the selection of the boxes that counts here, not that of the line: these lines move
    // with a drag and are drawn separately.
    if (skipSelected && (source_->Selected() || destination_->Selected()))
        return;
    if (selected_ && focused) {
        const int saved = canvas.PenWidth();
        canvas.SetPenWidth(2);
        canvas.MoveTo(start_.x(), start_.y());
        canvas.LineTo(end_.x(), end_.y());
        canvas.SetPenWidth(saved);
    } else {
        // The end point itself is not drawn, so the line aims one row lower to reach the inlet's
        // row when it runs down.
        canvas.MoveTo(start_.x(), start_.y());
        canvas.LineTo(end_.x(), end_.y() + 1);
    }
}

// ---- The panel ------------------------------------------------------------------------------

KSPatcherPanel::KSPatcherPanel(QWidget* parent) : KSScrollingCanvas(parent)
{
    // The press takes the focus itself, after noting whether the panel had it.
    setFocusPolicy(Qt::TabFocus);
    autoScroll_ = new QTimer(this);
    autoScroll_->setInterval(kAutoScrollMs);
    connect(autoScroll_, &QTimer::timeout, this, &KSPatcherPanel::AutoScrollStep);
}

KSPatcherPanel::~KSPatcherPanel()
{
    // Lines first: their destructors still write to the boxes' lists. OnDeleteConnection and
    // OnDeleteNode are not called here.
    for (KSPatcherConnection* c : connections_)
        delete c;
    for (KSPatcherNode* n : nodes_)
        delete n;
}

// x and y are client coordinates, so they include the current scroll. The new box becomes the
// whole selection, and the panel keeps ownership of the returned pointer.
KSPatcherNode* KSPatcherPanel::AddNode(int x, int y, const QString& caption, int inletCount, int outletCount, void* data)
{
    auto* node = new KSPatcherNode(*this, caption, inletCount, outletCount);
    node->SetData(data);
    node->SetLeft(x);
    node->SetTop(y);
    // Must be listed before it is selected: if the pictures do not fit yet, drawing it renders the
    // whole patch from this list.
    nodes_.push_back(node);
    // Sizes the node: its picture is made for the selection's drawing.
    SelectOnly(node);
    DrawNodeNow(node);
    Show(false);
    modified_ = true;
    return node;
}

KSPatcherConnection* KSPatcherPanel::AddConnection(KSPatcherNode* source, int outlet, KSPatcherNode* destination, int inlet)
{
    auto* c = new KSPatcherConnection(source, outlet, destination, inlet);
    // Sets the end points too, which the rendering below needs.
    c->Attach();
    connections_.push_back(c);
    RenderAndShow();
    modified_ = true;
    return c;
}

// Empties the patch through DeleteNode, so the delete callbacks run for each line and box. The
// selection is dropped beforehand, flags and lists together, which spares DeleteNode the search.
void KSPatcherPanel::Clear()
{
    for (KSPatcherNode* n : selectedNodes_)
        n->selected_ = false;
    for (KSPatcherConnection* c : selectedConnections_)
        c->selected_ = false;
    selectedNodes_.clear();
    selectedConnections_.clear();
    while (!nodes_.empty())
        DeleteNode(nodes_.back());
    // An empty pane is unscrolled: content and client coordinates agree again.
    offset_ = QPoint();
    UpdateExtent();
}

void KSPatcherPanel::DeleteSelected()
{
    // Copies: a refused deletion leaves its line selected, and the rest goes on.
    const std::vector<KSPatcherConnection*> lines = selectedConnections_;
    // The callback may itself delete other lines, so each copied pointer is checked against the
    // live list before use.
    for (KSPatcherConnection* c : lines)
        if (Contains(connections_, c))
            DeleteConnection(c);
    // Lines refused above can still go here, because deleting a box forces its lines out.
    const std::vector<KSPatcherNode*> boxes = selectedNodes_;
    for (KSPatcherNode* n : boxes)
        if (Contains(nodes_, n))
            DeleteNode(n);
    RenderAndShow();
}

// Selects the boxes and no lines. The flags are set directly so that the patch is drawn once at
// the end, not once per box.
void KSPatcherPanel::SelectAll()
{
    ClearSelection();
    for (KSPatcherNode* n : nodes_) {
        n->selected_ = true;
        selectedNodes_.push_back(n);
    }
    RenderAndShow();
}

// Redraws the boxes at once but not the lines: a thick line cannot be taken off the picture by
// drawing over it. After deselecting lines, RenderAndShow is needed.
void KSPatcherPanel::ClearSelection()
{
    const std::vector<KSPatcherNode*> boxes = std::move(selectedNodes_);
    selectedNodes_.clear();
    for (KSPatcherNode* n : boxes) {
        n->selected_ = false;
        DrawNodeNow(n);
    }
    for (KSPatcherConnection* c : selectedConnections_)
        c->selected_ = false;
    selectedConnections_.clear();
}

void KSPatcherPanel::SelectOnly(KSPatcherNode* node)
{
    ClearSelection();
    // Set before drawing, since the flag decides which face the box gets.
    node->selected_ = true;
    DrawNodeNow(node);
    selectedNodes_.push_back(node);
}

void KSPatcherPanel::AddToSelection(KSPatcherNode* node)
{
    // Keeps the list free of duplicates; RemoveFromSelection takes out a single entry.
    if (node->selected_)
        return;
    node->selected_ = true;
    DrawNodeNow(node);
    selectedNodes_.push_back(node);
}

void KSPatcherPanel::RemoveFromSelection(KSPatcherNode* node)
{
    if (!node->selected_)
        return;
    node->selected_ = false;
    DrawNodeNow(node);
    EraseFirst(selectedNodes_, node);
}

// Changes the selection without rendering the line; the caller follows with RenderAndShow.
void KSPatcherPanel::SelectConnectionOnly(KSPatcherConnection* connection)
{
    ClearSelection();
    connection->selected_ = true;
    selectedConnections_.push_back(connection);
}

void KSPatcherPanel::AddConnectionToSelection(KSPatcherConnection* connection)
{
    if (connection->selected_)
        return;
    connection->selected_ = true;
    selectedConnections_.push_back(connection);
}

void KSPatcherPanel::RemoveConnectionFromSelection(KSPatcherConnection* connection)
{
    if (!connection->selected_)
        return;
    connection->selected_ = false;
    EraseFirst(selectedConnections_, connection);
}

// Where boxes overlap, the one earliest in the list is returned; -1 means no box.
int KSPatcherPanel::NodeIndexAt(int x, int y) const
{
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i]->HitRect().Contains(x, y))
            return static_cast<int>(i);
    return -1;
}

void KSPatcherPanel::DeleteConnection(KSPatcherConnection* connection)
{
    DeleteConnection(connection, false);
}

// The callback runs while the line is still whole and listed, and may refuse by setting abort.
// When forced it is still told, but its refusal is ignored.
void KSPatcherPanel::DeleteConnection(KSPatcherConnection* connection, bool forced)
{
    bool abort = false;
    if (OnDeleteConnection)
        OnDeleteConnection(this, connection, abort);
    // A line whose node goes cannot stay: it would refer to a freed node.
    if (!abort || forced) {
        if (connection->selected_)
            EraseFirst(selectedConnections_, connection);
        // Taken off the panel's list before the delete; the destructor then removes it from both
        // boxes.
        EraseFirst(connections_, connection);
        delete connection;
    }
    modified_ = true;
}

// Does not render; the caller does that once after its last deletion.
void KSPatcherPanel::DeleteNode(KSPatcherNode* node)
{
    // Forced, because the loop ends only when the list is empty: a line that was allowed to stay
    // would keep it running forever.
    while (!node->connections_.empty())
        DeleteConnection(node->connections_.back(), true);
    if (OnDeleteNode)
        OnDeleteNode(this, node);
    if (node->selected_) {
        node->selected_ = false;
        EraseFirst(selectedNodes_, node);
    }
    // Drops the gesture pointers to this box before it is freed, as painting would follow them.
    EndGesturesOn(node);
    EraseFirst(nodes_, node);
    delete node;
    modified_ = true;
}

void KSPatcherPanel::EndGesturesOn(KSPatcherNode* node)
{
    if (node == current_) {
        current_ = nullptr;
        highlightedInlet_ = -1;
        highlightedOutlet_ = -1;
    }
    // A line being drawn from a box that goes is dropped; a drag goes on with the other boxes.
    if (connecting_ && node == startNode_) {
        connecting_ = false;
        startNode_ = nullptr;
        update();
    }
}

// ---- Pictures -------------------------------------------------------------------------------

void KSPatcherPanel::Render(bool skipSelected)
{
    // At least one pixel, since a QImage of zero width or height is null.
    const int cw = std::max(1, ClientWidth());
    const int ch = std::max(1, ClientHeight());
    // Replaced only when too small, so the pictures may be larger than the client area. Both are
    // made together in one size and format, which the raw copy in DrawDragPicture relies on.
    if (back_.isNull() || back_.width() < cw || back_.height() < ch) {
        back_ = QImage(cw, ch, QImage::Format_RGB32);
        work_ = QImage(cw, ch, QImage::Format_RGB32);
        back_.fill(pf::ColorOf(SysColor::Window));
        work_.fill(pf::ColorOf(SysColor::Window));
    }
    const bool focused = hasFocus();
    const QFont& f = font();
    {
        // The inner block ends this painter before the lines are written straight into the
        // picture's memory.
        QPainter p(&back_);
        p.fillRect(QRect(0, 0, cw, ch), pf::ColorOf(SysColor::Window));
        for (KSPatcherNode* n : nodes_) {
            if (skipSelected && n->selected_)
                continue;
            const QImage& picture = n->Picture(f, n->selected_ && focused);
            p.drawImage(n->rect_.left, n->rect_.top, picture);
        }
    }
    // After all the boxes, so that lines lie on top of them.
    for (const KSPatcherConnection* c : connections_)
        DrawConnectionFast(back_, *c, skipSelected, focused);
}

// The fast counterpart of KSPatcherConnection::Draw; the two should give the same pixels, so
// change them together.
void KSPatcherPanel::DrawConnectionFast(QImage& image, const KSPatcherConnection& c, bool skipSelected, bool focused) const
{
    if (skipSelected && (c.source_->selected_ || c.destination_->selected_))
        return;
    const QRgb color = pf::ColorOf(SysColor::WindowText).rgb();
    const long long sx = c.start_.x(), sy = c.start_.y(), ex = c.end_.x(), ey = c.end_.y();
    if (c.selected_ && focused) {
        // The canvas's two-pixel pen: two lines side by side across the direction, ends included.
        const bool steep = std::llabs(ey - sy) > std::llabs(ex - sx);
        // A line from (0, 0) to (10, 50) is steep, so its copy lies one column to the right; from
        // (0, 0) to (50, 10) it lies one row down. PlotPixel adds the end that PlotLine leaves
        // out.
        for (int k = 0; k < 2; ++k) {
            const int ox = steep ? k : 0;
            const int oy = steep ? 0 : k;
            PlotLine(image, sx + ox, sy + oy, ex + ox, ey + oy, color);
            PlotPixel(image, ex + ox, ey + oy, color);
        }
    } else {
        PlotLine(image, sx, sy, ex, ey + 1, color);
    }
}

// Testing back_ is enough, as Render makes work_ in the same size.
bool KSPatcherPanel::BitmapsFit() const
{
    return !back_.isNull() && back_.width() >= ClientWidth() && back_.height() >= ClientHeight();
}

// Refreshes one box in place after a change of look. It does not erase an old position, and it
// covers lines crossing the box until the next rendering, so a moved box needs RenderAndShow.
void KSPatcherPanel::DrawNodeNow(KSPatcherNode* node)
{
    if (!BitmapsFit()) {
        // The first picture: render everything (this node included, as it is now).
        Render(dragging_);
        return;
    }
    const bool focused = hasFocus();
    const QImage& picture = node->Picture(font(), node->selected_ && focused);
    {
        QPainter p(&back_);
        p.drawImage(node->rect_.left, node->rect_.top, picture);
    }
    // During a drag the work picture is the one on show, so it needs the change as well.
    if (showWork_) {
        QPainter p(&work_);
        p.drawImage(node->rect_.left, node->rect_.top, picture);
    }
    update();
}

// Composes one drag frame from the resting patch, the selected boxes and their lines. It expects
// back_ to have been rendered without the selection, as RenderAndShow does while dragging.
void KSPatcherPanel::DrawDragPicture()
{
    if (!BitmapsFit())
        Render(true);
    // Wipes the previous frame. Copying bytes keeps work_'s own memory, where an assignment would
    // share back_'s and detach at the next write.
    std::memcpy(work_.bits(), back_.constBits(), static_cast<std::size_t>(back_.sizeInBytes()));
    {
        QPainter p(&work_);
        const QFont& f = font();
        for (KSPatcherNode* n : selectedNodes_)
            p.drawImage(n->rect_.left, n->rect_.top, n->Picture(f, true));
    }
    // A line between two moving boxes is drawn twice; that costs less than finding out.
    for (KSPatcherNode* n : selectedNodes_) {
        for (KSPatcherConnection* c : n->connections_) {
            // The boxes may have moved since the last frame, so the stored ends are renewed before
            // drawing.
            c->UpdateEndPoints();
            DrawConnectionFast(work_, *c, false, true);
        }
    }
    Show(true);
}

void KSPatcherPanel::Show(bool work)
{
    showWork_ = work;
    update();
}

void KSPatcherPanel::RenderAndShow()
{
    if (dragging_) {
        // Takes the dragged boxes and their lines out of the back picture before the frame is
        // composed on it.
        Render(true);
        DrawDragPicture();
    } else {
        Render(false);
        Show(false);
    }
}

// Drawn anew at each paint and not kept in back_ or work_, so a moving pointer needs no rendering
// of the patch.
void KSPatcherPanel::PaintFeedback(QPainter& painter)
{
    // The port under the pointer, highlighted.
    if (current_ && (highlightedInlet_ >= 0 || highlightedOutlet_ >= 0)) {
        const bool inlet = highlightedInlet_ >= 0;
        const int k = inlet ? highlightedInlet_ : highlightedOutlet_;
        const Rect r = current_->rect_;
        const int x0 = r.left + 20 * k + 6;
        const int y0 = inlet ? r.top + 1 : r.bottom - 5;
        // Needs no fill, as the highlighted hole covers all of it.
        QImage port(13, 4, QImage::Format_RGB32);
        Canvas canvas(&port);
        // Passing the hole's own corner as the origin brings it to 0, 0: rect.left + 20 * k - x0
        // is -6, and the hole starts 6 further on.
        current_->DrawPort(canvas, inlet, k, false, true, x0, y0);
        painter.drawImage(x0, y0, port);
    }
    // The line being drawn follows the pointer.
    if (connecting_) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(pf::ColorOf(SysColor::WindowText), 0));
        painter.drawLine(connectionStart_, pointer_);
    }
    // The rubber band.
    if (rubberBand_ && anchor_ != corner_) {
        const int l = std::min(anchor_.x(), corner_.x());
        const int t = std::min(anchor_.y(), corner_.y());
        const int r = std::max(anchor_.x(), corner_.x());
        const int b = std::max(anchor_.y(), corner_.y());
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(128, 128, 128), 0));
        painter.setBrush(Qt::NoBrush);
        // drawRect puts its far edge one pixel beyond the rectangle: l = 10 and r = 30 give a
        // width of 20 and edges at columns 10 and 30.
        painter.drawRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
    }
}

QImage KSPatcherPanel::ScreenPicture()
{
    if (back_.isNull())
        Render(false);
    const QImage& shown = showWork_ ? work_ : back_;
    // A copy, so the feedback painted next does not end up in the stored pictures.
    QImage picture = shown.copy(0, 0, std::max(1, ClientWidth()), std::max(1, ClientHeight()));
    QPainter painter(&picture);
    PaintFeedback(painter);
    return picture;
}

void KSPatcherPanel::paintEvent(QPaintEvent*)
{
    if (back_.isNull())
        Render(false);
    QPainter painter(this);
    const QImage& shown = showWork_ ? work_ : back_;
    painter.drawImage(QPoint(0, 0), shown, QRect(0, 0, ClientWidth(), ClientHeight()));
    PaintFeedback(painter);
    PaintFrame(painter);
}

void KSPatcherPanel::focusInEvent(QFocusEvent* event)
{
    KSScrollingCanvas::focusInEvent(event);
    // Selected boxes change colour with the focus.
    RenderAndShow();
}

void KSPatcherPanel::focusOutEvent(QFocusEvent* event)
{
    KSScrollingCanvas::focusOutEvent(event);
    RenderAndShow();
}

void KSPatcherPanel::changeEvent(QEvent* event)
{
    KSScrollingCanvas::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // System colours are baked into the box pictures, and Picture would not notice that they
        // changed.
        for (KSPatcherNode* n : nodes_)
            n->pictureValid_ = false;
        RenderAndShow();
    }
}

// The position on the patch, independent of scrolling: a box placed at 100 and scrolled by -30 has
// left 70 and offset -30, which gives 100 again.
QPoint KSPatcherPanel::ContentPosition(const KSPatcherNode* node) const
{
    return QPoint(node->GetLeft(), node->GetTop()) - offset_;
}

// ---- Scrolling ------------------------------------------------------------------------------

void KSPatcherPanel::UpdateExtent()
{
    if (nodes_.empty()) {
        SetExtent(0, 0, 0, 0);
    } else {
        // Starts from a real box; starting from an empty rectangle at 0, 0 would draw the origin
        // into the extent.
        Rect u = nodes_.front()->rect_;
        for (const KSPatcherNode* n : nodes_) {
            u.left = std::min(u.left, n->rect_.left);
            u.top = std::min(u.top, n->rect_.top);
            u.right = std::max(u.right, n->rect_.right);
            u.bottom = std::max(u.bottom, n->rect_.bottom);
        }
        SetExtent(u.left - 3, u.top - 3, u.right + 3, u.bottom + 3);
    }
    RenderAndShow();
}

// Shifts the whole patch by moving the boxes, then brings along what depends on them: line ends,
// extent, offset and the running gesture.
void KSPatcherPanel::ScrollContents(int dx, int dy)
{
    if (!nodes_.empty()) {
        for (KSPatcherNode* n : nodes_) {
            n->SetLeft(n->rect_.left + dx);
            n->SetTop(n->rect_.top + dy);
        }
        // Boxes being dragged stay under the pointer: the patch moves beneath them.
        if (dragging_ && !selectedNodes_.empty()) {
            // Undoes the shift for dragged boxes: with dx = -10 a left of 50 goes to 40 and back
            // to 50. On the patch they have moved by 10, hence the two flags below.
            for (KSPatcherNode* n : selectedNodes_) {
                n->SetLeft(n->rect_.left - dx);
                n->SetTop(n->rect_.top - dy);
            }
            moved_ = true;
            modified_ = true;
        }
        // After both loops, when the boxes have their final positions.
        for (KSPatcherConnection* c : connections_)
            c->UpdateEndPoints();
        const Rect e = Extent();
        SetExtent(e.left + dx, e.top + dy, e.right + dx, e.bottom + dy);
        offset_ += QPoint(dx, dy);
    }
    // A band keeps its anchor and a line its start where they are on the patch.
    if (rubberBand_)
        anchor_ += QPoint(dx, dy);
    if (connecting_)
        connectionStart_ += QPoint(dx, dy);
    RenderAndShow();
    // The patch slid beneath a resting pointer, so what the band covers is worked out again
    // without a mouse move.
    if (rubberBand_)
        BandTo(corner_.x(), corner_.y());
    else if (connecting_)
        HoverAt(pointer_.x(), pointer_.y()); // another port may lie under the pointer now
}

// Runs the scroll timer exactly while a gesture is on and the pointer is outside the client area.
void KSPatcherPanel::FollowPointer()
{
    const bool gesture = dragging_ || connecting_ || rubberBand_;
    const bool outside =
        last_.x() < 0 || last_.y() < 0 || last_.x() >= ClientWidth() || last_.y() >= ClientHeight();
    if (gesture && outside) {
        // Starting a running QTimer begins its interval anew, so steady mouse moves would keep
        // putting off the next step.
        if (!autoScroll_->isActive())
            autoScroll_->start();
    } else {
        autoScroll_->stop();
    }
}

bool KSPatcherPanel::AutoScrolling() const
{
    return autoScroll_->isActive();
}

void KSPatcherPanel::AutoScrollStep()
{
    // The gesture may have ended or the pointer come back since the last tick; this stops the
    // timer then.
    FollowPointer();
    if (!autoScroll_->isActive())
        return;
    if (dragging_ && !selectedNodes_.empty()) {
        // The view may go as far as the dragged boxes reach, with the usual margin.
        Rect e = Extent();
        for (const KSPatcherNode* n : selectedNodes_) {
            e.left = std::min(e.left, n->rect_.left - 3);
            e.top = std::min(e.top, n->rect_.top - 3);
            e.right = std::max(e.right, n->rect_.right + 3);
            e.bottom = std::max(e.bottom, n->rect_.bottom + 3);
        }
        // Grows the range and does not shrink it; UpdateExtent fits it to the boxes again when
        // scrolling finishes.
        SetExtent(e.left, e.top, e.right, e.bottom);
    }
    if (last_.x() < 0)
        HScroll(KSScrollCode::LineUp);
    else if (last_.x() >= ClientWidth())
        HScroll(KSScrollCode::LineDown);
    // Separate from the horizontal test, so a pointer beyond a corner scrolls both ways in one
    // tick.
    if (last_.y() < 0)
        VScroll(KSScrollCode::LineUp);
    else if (last_.y() >= ClientHeight())
        VScroll(KSScrollCode::LineDown);
}

void KSPatcherPanel::ScrollFinished()
{
    UpdateExtent();
}
