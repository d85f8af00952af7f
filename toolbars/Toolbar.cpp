/*
 * Lays out a toolbar's child controls in rows, draws the lines between those rows, and limits edge
 * sizing of a floating bar to widths at which its controls wrap exactly. One routine,
 * OrderControls, both measures a layout and applies it, so sizing can try many widths without
 * moving a child. The wrap width floatRightX_ is the state that layout, sizing and the saved
 * position share. BeginSizing fills a list of layouts, GetSizingRect picks from it at each step,
 * and EndSizing keeps or drops the choice. Separators end a group of controls that stays together
 * where it can, and they ask the bar and its dock to arrange again when their size changes.
 */
#include "toolbars/Toolbar.h"

#include <algorithm>
#include <climits>

#include <QChildEvent>
#include <QCoreApplication>
#include <QPainter>

#include "controls/SysColor.h"

using namespace pf;

// Lives from BeginSizing to EndSizing. Sizes are outer sizes, frame and caption included, while
// wrap is a client width to be stored in floatRightX_.
struct TCustomToolbarKS::SizingRecord {
    int hitTest = 0;
    std::vector<SizeEntry> sizes;
    int wrap = 0;
    bool chosen = false;
    bool changed = false;
    int lastGrowing = -1; // -1 none yet, 0 shrinking, 1 growing
    int snap = 12;
    int current = 0; // size along the axis of the layout chosen so far
};

TCustomToolbarKS::TCustomToolbarKS(QWidget* form) : TCustomToolWindowKS(form)
{
    // GetSizingRect works along one axis for one edge at a time and has no case for corners.
    cornerZones_ = false;
}

TCustomToolbarKS::~TCustomToolbarKS() = default;

// Zero means no wrapping, so the bar floats as a single row; negative input becomes zero.
void TCustomToolbarKS::SetFloatRightX(int x)
{
    floatRightX_ = std::max(0, x);
    ArrangeControls();
}

// Follows the kept order of the children, not their positions, and skips entries whose widget has
// been destroyed.
std::vector<QWidget*> TCustomToolbarKS::OrderList() const
{
    std::vector<QWidget*> out;
    for (const auto& w : order_)
        if (w)
            out.push_back(w);
    return out;
}

bool TCustomToolbarKS::ChildControlTransparent(QWidget* child) const
{
    return qobject_cast<TToolbarSepKS*>(child) != nullptr;
}

// The thickness of one row: the largest control measured across the bar, which is its width in a
// left or right dock and its height elsewhere. Separators don't count because they are stretched
// to the row, and an empty bar still gets 8. Testing isHidden() rather than visibility keeps the
// result the same while the toolbar itself is hidden.
int TCustomToolbarKS::GetBarSize(int dockType) const
{
    int size = 8;
    for (QWidget* w : OrderList()) {
        if (w->isHidden() || qobject_cast<TToolbarSepKS*>(w))
            continue;
        size = std::max(size, dockType == 2 ? w->width() : w->height());
    }
    return size;
}

// Takes the order from where the children now stand along the bar's axis. The sort is stable, so
// children at the same coordinate keep their earlier order.
void TCustomToolbarKS::InitializeOrdering()
{
    const bool vert = DockedTo() && DockedTo()->Vertical();
    std::stable_sort(order_.begin(), order_.end(), [vert](const QPointer<QWidget>& a, const QPointer<QWidget>& b) {
        if (!a || !b)
            return false;
        return vert ? a->y() < b->y() : a->x() < b->x();
    });
    ArrangeControls();
}

// Returns the client size, without the frame, for a place that need not be the current one. With
// apply false no child moves and rowLines_ is untouched, which lets BeginSizing call it
// repeatedly. For example, three controls of 20 by 20 floating in one row give 4 + 60 + 4 = 68
// wide and 2 + 20 + 1 = 23 high.
QSize TCustomToolbarKS::OrderControls(bool apply, int dockType, TDockKS* dock)
{
    const bool floating = dockType == 0;
    const bool vert = dockType == 2;
    int widest = 0;
    std::vector<QWidget*> children;
    for (QWidget* w : OrderList()) {
        if (w->isHidden())
            continue;
        children.push_back(w);
        if (!qobject_cast<TToolbarSepKS*>(w))
            widest = std::max(widest, w->width());
    }
    // Only a floating bar wraps. The lower limit is the widest control plus the left and right
    // margins of 4 each, so a control always fits on a row: with a widest control of 40, a stored
    // 30 acts as 48.
    const int wrap = (!floating || floatRightX_ == 0) ? INT_MAX : std::max(floatRightX_, widest + 8);
    const int barSize = GetBarSize(dockType);
    // The dock's row may be thicker than this bar, so where the bar now sits its controls are
    // centred in the whole row. A trial for another place can only go by the bar's own thickness.
    const int rowThick = (dock == DockedTo() && (dock != nullptr || Floating())) ? GetRowSize() : barSize;

    // A run of controls up to and including the separator that closes it. The sums leave the
    // separator out, so it never pushes its own group onto a new row.
    struct Group {
        std::vector<QWidget*> members;
        int width = 0;
        int height = 0;
        TToolbarSepKS* endSep = nullptr;
    };
    std::vector<Group> groups(1);
    for (QWidget* w : children) {
        groups.back().members.push_back(w);
        if (auto* sep = qobject_cast<TToolbarSepKS*>(w)) {
            groups.back().endSep = sep;
            groups.emplace_back();
        } else {
            groups.back().width += w->width();
            groups.back().height += w->height();
        }
    }
    // A separator in last place opens a group that stays empty, as does a bar with no children
    // shown.
    if (groups.back().members.empty())
        groups.pop_back();
    if (apply)
        rowLines_.clear();

    const int L = floating ? 4 : 0, T = floating ? 2 : 0, R = floating ? 4 : 0, B = floating ? 1 : 0;
    const QMargins frame = FrameFor(dock);
    const QPoint origin(frame.left(), frame.top());
    int row = T, pos = L, extent = L;
    if (children.empty())
        extent = L + 8;
    bool wrapPending = false;
    int extentBeforeSep = extent;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const Group& g = groups[gi];
        // A group that doesn't fit in the rest of the row moves to a new one as a whole. The very
        // first group has no row above it, so it stays on the first row and is split control by
        // control below.
        if (floating && (wrapPending || pos + g.width + R > wrap)) {
            pos = L;
            if (gi > 0 && !groups[gi - 1].members.empty()) {
                row += barSize + 6;
                if (TToolbarSepKS* sep = groups[gi - 1].endSep) {
                    // The separator that ended the row is collapsed to zero width and replaced by
                    // a line, so the width it had added is taken back.
                    extent = extentBeforeSep;
                    if (apply) {
                        sep->setGeometry(sep->x(), sep->y(), 0, sep->height());
                        rowLines_.push_back({row, sep->Blank()});
                    }
                }
            }
            wrapPending = false;
        }
        extent = std::max(extent, pos);
        for (QWidget* w : g.members) {
            auto* sep = qobject_cast<TToolbarSepKS*>(w);
            const int size = sep ? (vert ? sep->SizeVert() : sep->SizeHorz()) : (vert ? w->height() : w->width());
            // Reached when a group is wider than a whole row. These breaks add no gap, unlike
            // those between groups, and pos > L prevents a break before the first control of a
            // row.
            if (floating && !sep && pos + size + R > wrap && pos > L) {
                pos = L;
                row += barSize;
                // Once a group has been split, the next group starts on a row of its own, even if
                // it would fit after the remainder.
                wrapPending = true;
            }
            if (sep)
                extentBeforeSep = extent;
            if (apply) {
                if (vert) {
                    if (sep)
                        w->setGeometry(QRect(QPoint(row, pos) + origin, QSize(rowThick, sep->SizeVert())));
                    else
                        w->move(QPoint(row + (rowThick - w->width()) / 2, pos) + origin);
                } else {
                    if (sep)
                        w->setGeometry(QRect(QPoint(pos, row) + origin, QSize(sep->SizeHorz(), rowThick)));
                    else
                        w->move(QPoint(pos, row + (rowThick - w->height()) / 2) + origin);
                }
            }
            pos += size;
            extent = std::max(extent, pos);
        }
    }
    const int along = extent + R;
    const int other = row + barSize + B;
    if (apply)
        update();
    return vert ? QSize(other, along) : QSize(along, other);
}

// Collects the layouts the user can size to by measuring the bar at each useful width, from a
// single row downwards. Controls of 20, 20 and 20 give client widths 68, 48 and 28: trying 67
// measures 48, so the widths between are skipped.
void TCustomToolbarKS::BeginSizing(int hitTest)
{
    sizing_ = std::make_unique<SizingRecord>();
    SizingRecord& s = *sizing_;
    s.hitTest = hitTest;
    const int fw = 2 * kFloatFrame, fh = 2 * kFloatFrame + kSmallCaption;
    const int saved = floatRightX_;
    floatRightX_ = 0;
    const QSize one = OrderControls(false, 0, nullptr);
    s.sizes.push_back({QSize(one.width() + fw, one.height() + fh), 0});
    int bound = one.width();
    const int lowest = GetBarSize(0) + 8;
    for (int w = one.width() - 1; w >= lowest; --w) {
        // The last trial showed that widths above bound only repeat a layout already measured.
        if (w > bound)
            continue;
        floatRightX_ = w;
        const QSize m = OrderControls(false, 0, nullptr);
        if (m.width() == w) {
            const QSize outer(m.width() + fw, m.height() + fh);
            // Of two successive layouts with equal height the narrower replaces the wider, which
            // would only add empty space.
            if (!s.sizes.empty() && s.sizes.back().outer.height() == outer.height())
                s.sizes.pop_back();
            const bool listed = std::any_of(s.sizes.begin(), s.sizes.end(),
                                            [&](const SizeEntry& e) { return e.outer == outer; });
            if (!listed)
                s.sizes.push_back({outer, w});
        } else {
            bound = m.width();
        }
    }
    // The trials overwrote the wrap width; the real one changes only in EndSizing.
    floatRightX_ = saved;
    const bool vertical = hitTest == HTTOP || hitTest == HTBOTTOM;
    std::stable_sort(s.sizes.begin(), s.sizes.end(), [vertical](const SizeEntry& a, const SizeEntry& b) {
        return vertical ? a.outer.height() > b.outer.height() : a.outer.width() > b.outer.width();
    });
    s.current = vertical ? height() : width();
    // The snap distance never reaches a neighbouring layout.
    for (size_t i = 0; i < s.sizes.size(); ++i) {
        const int v = vertical ? s.sizes[i].outer.height() : s.sizes[i].outer.width();
        if (s.sizes[i].outer != size())
            continue;
        // For the first entry i - 1 wraps round to a huge size_t, which the range check below
        // skips.
        for (size_t j : {i - 1, i + 1}) {
            if (j >= s.sizes.size())
                continue;
            const int n = vertical ? s.sizes[j].outer.height() : s.sizes[j].outer.width();
            s.snap = std::max(0, std::min(s.snap, std::abs(n - v) - 1));
        }
    }
}

// The reference points into the sizing record and is valid only until EndSizing; outside sizing
// the list is empty.
const std::vector<TCustomToolbarKS::SizeEntry>& TCustomToolbarKS::SizingList() const
{
    static const std::vector<SizeEntry> none;
    return sizing_ ? sizing_->sizes : none;
}

int TCustomToolbarKS::SnapDistance() const
{
    return sizing_ ? sizing_->snap : 0;
}

// Replaces the proposed rectangle with that of a listed layout, holding the edge opposite the
// dragged one still. Growing takes the next layout larger than the proposal, shrinking the largest
// that fits within it, and past either end the last layout is used. With outer widths 76, 56 and
// 36, growing from 56 to 70 gives 76, and shrinking from 76 to 60 gives 56.
void TCustomToolbarKS::GetSizingRect(QRect& rect, const QRect& start)
{
    if (!sizing_ || sizing_->sizes.empty())
        return;
    SizingRecord& s = *sizing_;
    const int ht = s.hitTest;
    const bool vertical = ht == HTTOP || ht == HTBOTTOM;
    auto along = [vertical](const QSize& q) { return vertical ? q.height() : q.width(); };
    int would = vertical ? rect.height() : rect.width();
    const bool growing = would > s.current;
    bool keep = false;
    // A small movement keeps the current layout only on the first step or when the direction
    // turns. If the current size isn't in the list, pick stays null and the choice by direction
    // applies.
    if ((!s.chosen || s.lastGrowing != static_cast<int>(growing)) && std::abs(would - s.current) <= s.snap)
        keep = true;
    s.lastGrowing = growing;
    const SizeEntry* pick = nullptr;
    if (keep) {
        for (const SizeEntry& e : s.sizes)
            if (along(e.outer) == s.current)
                pick = &e;
    }
    if (!pick && growing) {
        for (const SizeEntry& e : s.sizes)
            if (along(e.outer) > would && (!pick || along(e.outer) < along(pick->outer)))
                pick = &e;
        if (!pick)
            pick = &*std::max_element(s.sizes.begin(), s.sizes.end(),
                                      [&](const SizeEntry& a, const SizeEntry& b) { return along(a.outer) < along(b.outer); });
    } else if (!pick) {
        for (const SizeEntry& e : s.sizes)
            if (along(e.outer) <= would && (!pick || along(e.outer) > along(pick->outer)))
                pick = &e;
        if (!pick)
            pick = &*std::min_element(s.sizes.begin(), s.sizes.end(),
                                      [&](const SizeEntry& a, const SizeEntry& b) { return along(a.outer) < along(b.outer); });
    }
    s.chosen = true;
    s.wrap = pick->wrap;
    s.current = along(pick->outer);
    const int w = pick->outer.width(), h = pick->outer.height();
    const int left = start.left(), top = start.top();
    // Computed by hand because QRect::right() and bottom() are one less than left plus width and
    // top plus height.
    const int right = start.left() + start.width(), bottom = start.top() + start.height();
    switch (ht) {
    case HTTOP:
        rect = QRect(left, bottom - h, w, h);
        break;
    case HTBOTTOM:
        rect = QRect(left, top, w, h);
        break;
    case HTLEFT:
        rect = QRect(right - w, top, w, h);
        break;
    default:
        rect = QRect(left, top, w, h);
        break;
    }
    s.changed = rect != start;
}

// A cancelled drag, or one without a single step, leaves the wrap width as it was before sizing.
void TCustomToolbarKS::EndSizing(bool accepted)
{
    if (sizing_ && accepted && sizing_->chosen)
        floatRightX_ = sizing_->wrap;
    sizing_.reset();
}

void TCustomToolbarKS::LoadPositionData(const PositionReader& reader, const QString& section)
{
    // Stored text can hold any number, so it is forced into range; a missing value gives 0, a
    // single row.
    floatRightX_ = std::clamp(reader.readInt(section, "FloatRightX", 0), 0, 32767);
}

void TCustomToolbarKS::SavePositionData(const PositionWriter& writer, const QString& section)
{
    writer.writeInt(section, "FloatRightX", floatRightX_);
}

void TCustomToolbarKS::paintEvent(QPaintEvent* event)
{
    TCustomToolWindowKS::paintEvent(event);
    if (!Floating())
        return;
    QPainter p(this);
    const QPoint o = ClientOrigin();
    const int cw = ClientSize().width();
    for (const RowLine& line : rowLines_) {
        if (line.blank)
            continue;
        // OrderControls leaves a gap of 6 above row, from row - 6 to row - 1, and these two lines
        // fill its middle pixels.
        p.fillRect(QRect(o.x() + 1, o.y() + line.row - 4, cw - 2, 1), ColorOf(SysColor::BtnShadow));
        p.fillRect(QRect(o.x() + 1, o.y() + line.row - 3, cw - 2, 1), ColorOf(SysColor::BtnHighlight));
    }
}

void TCustomToolbarKS::childEvent(QChildEvent* event)
{
    TCustomToolWindowKS::childEvent(event);
    QObject* child = event->child();
    if (event->type() == QEvent::ChildAdded && child->isWidgetType()) {
        auto* w = static_cast<QWidget*>(child);
        // Removing the widget first means a child added again moves to the end instead of being
        // listed twice. The child may still be under construction here, so nothing may depend on
        // its derived class.
        std::erase_if(order_, [w](const QPointer<QWidget>& p) { return !p || p == w; });
        order_.emplace_back(w);
        w->installEventFilter(this);
    } else if (event->type() == QEvent::ChildRemoved) {
        // Compares addresses only, since the child may already be partly destroyed.
        std::erase_if(order_, [child](const QPointer<QWidget>& p) { return !p || p.data() == child; });
    }
}

bool TCustomToolbarKS::eventFilter(QObject* watched, QEvent* event)
{
    // A child that changes size or visibility makes the toolbar arrange itself again.
    if (!arranging_ && watched->parent() == this &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ShowToParent ||
         event->type() == QEvent::HideToParent))
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    return TCustomToolWindowKS::eventFilter(watched, event);
}

// ---- separator ----

TToolbarSepKS::TToolbarSepKS(QWidget* toolbar) : QWidget(nullptr)
{
    // Checked before the parent is set, so a wrong or null parent throws without the toolbar ever
    // seeing the separator.
    if (!qobject_cast<TCustomToolbarKS*>(toolbar))
        throw EInvalidOperation("TToolbarSepKS can only be placed on a TToolbarKS");
    // Presses on a separator reach the toolbar beneath, in line with ChildControlTransparent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(6, 6);
    setParent(toolbar);
}

void TToolbarSepKS::SetBlank(bool blank)
{
    blank_ = blank;
    update();
}

// The bar goes first because its new size can shift its neighbours in the dock. A separator
// without a toolbar is left alone.
static void Rearrange(QWidget* sep)
{
    if (auto* bar = qobject_cast<TCustomToolbarKS*>(sep->parentWidget())) {
        bar->ArrangeControls();
        if (bar->DockedTo())
            bar->DockedTo()->ArrangeToolbars();
    }
}

void TToolbarSepKS::SetSizeHorz(int size)
{
    // At least 1, since zero width is what OrderControls gives a separator that has become a row
    // line.
    sizeHorz_ = std::max(1, size);
    Rearrange(this);
}

void TToolbarSepKS::SetSizeVert(int size)
{
    sizeVert_ = std::max(1, size);
    Rearrange(this);
}

void TToolbarSepKS::paintEvent(QPaintEvent*)
{
    auto* bar = qobject_cast<TCustomToolbarKS*>(parentWidget());
    if (blank_ || !bar)
        return;
    QPainter p(this);
    const int w = width(), h = height();
    // In a left or right dock controls run downwards, so the line lies across the bar; otherwise
    // it stands upright. At a size of 6 the shadow falls on pixel 2 and the highlight on pixel 3.
    if (bar->DockedTo() && bar->DockedTo()->Vertical()) {
        p.fillRect(QRect(0, h / 2 - 1, w, 1), ColorOf(SysColor::BtnShadow));
        p.fillRect(QRect(0, h / 2, w, 1), ColorOf(SysColor::BtnHighlight));
    } else {
        p.fillRect(QRect(w / 2 - 1, 0, 1, h), ColorOf(SysColor::BtnShadow));
        p.fillRect(QRect(w / 2, 0, 1, h), ColorOf(SysColor::BtnHighlight));
    }
}
