#include "app/PaneLayout.h"

#include <algorithm>

namespace pf {

PaneLayout::PaneLayout()
{
    Arrange();
}

int PaneLayout::Halved(int size, int client)
{
    return size >= client - kMargin ? client / 2 : size;
}

int PaneLayout::Remainder(int upperHeight) const
{
    // At least the margin, and never so much that the pane coming back would be left less (a pane
    // that has never been shown has no height of its own yet).
    return std::max(std::min(height_ - upperHeight, height_ - kMargin), kMargin);
}

namespace {

// A docked pane's size in an area of `client` pixels, shrunk from `area` where it had `size`: its
// share, taken in single precision, at least the splitter's smallest size (when the pane had that
// much), at most what leaves the other pane the margin.
int Share(int client, int size, int area, int minimum)
{
    const float share = static_cast<float>(size) / static_cast<float>(area);
    const int shared = std::max(static_cast<int>(static_cast<float>(client) * share), std::min(minimum, size));
    return std::max(std::min(shared, client - PaneLayout::kMargin), 0);
}

} // namespace

int PaneLayout::PlacedPatcherWidth() const
{
    return squeezeWidth_ == 0 ? patcherWidth_ : Share(width_, squeezePatcher_, squeezeWidth_, kPatcherMinimum);
}

int PaneLayout::PlacedAutomationHeight() const
{
    return squeezeHeight_ == 0 ? automationHeight_
                               : Share(height_, squeezeAutomation_, squeezeHeight_, kAutomationMinimum);
}

void PaneLayout::EndWidthSqueeze()
{
    if (squeezeWidth_ != 0)
        patcherWidth_ = PlacedPatcherWidth();
    squeezeWidth_ = 0;
}

void PaneLayout::EndHeightSqueeze()
{
    if (squeezeHeight_ != 0)
        automationHeight_ = PlacedAutomationHeight();
    squeezeHeight_ = 0;
}

void PaneLayout::Resize(int clientWidth, int clientHeight)
{
    width_ = std::max(clientWidth, 0);
    height_ = std::max(clientHeight, 0);

    // The shrinking begins when the area becomes smaller than what the panes took; the shares are
    // those of the places the panes had then. Each later size of the area is measured against that
    // beginning, so that many small steps lose nothing to rounding.
    if (patcherVisible_ && propertiesVisible_) {
        const int total = patcher_.width() + kSplitter1Width + properties_.width();
        if (squeezeWidth_ == 0 && width_ < total) {
            squeezeWidth_ = total;
            squeezePatcher_ = patcher_.width();
        }
    }
    if (squeezeWidth_ != 0 && width_ >= squeezeWidth_)
        squeezeWidth_ = 0;  // as large as before: the pane has its own size again
    if (automationVisible_ && (patcherVisible_ || propertiesVisible_)) {
        const int upper = patcherVisible_ ? patcher_.height() : properties_.height();
        const int total = upper + kSplitter2Height + automation_.height();
        if (squeezeHeight_ == 0 && height_ < total) {
            squeezeHeight_ = total;
            squeezeAutomation_ = automation_.height();
        }
    }
    if (squeezeHeight_ != 0 && height_ >= squeezeHeight_)
        squeezeHeight_ = 0;
    Arrange();
}

void PaneLayout::ShowPatcher()
{
    EndWidthSqueeze();
    EndHeightSqueeze();
    if (propertiesVisible_) {
        patcherDock_ = Dock::Side;
        patcherWidth_ = Halved(patcherWidth_, width_);
        patcherVisible_ = true;
        split1Visible_ = true;
    } else {
        const int h = patcher_.height();
        patcherDock_ = Dock::Fill;
        patcherVisible_ = true;
        if (automationVisible_) {
            automationDock_ = Dock::Side;
            automationHeight_ = Remainder(h);
            split2Visible_ = true;
        }
    }
    Arrange();
}

void PaneLayout::HidePatcher()
{
    EndWidthSqueeze();
    EndHeightSqueeze();
    patcherVisible_ = false;
    if (propertiesVisible_) {
        split1Visible_ = false;
    } else if (automationVisible_) {
        split2Visible_ = false;
        automationDock_ = Dock::Fill;
    }
    Arrange();
}

void PaneLayout::ShowProperties()
{
    EndWidthSqueeze();
    EndHeightSqueeze();
    if (patcherVisible_) {
        patcherDock_ = Dock::Side;
        patcherWidth_ = Halved(patcherWidth_, width_);
        split1Visible_ = true;
        propertiesVisible_ = true;
    } else {
        const int h = properties_.height();
        propertiesVisible_ = true;
        if (automationVisible_) {
            automationDock_ = Dock::Side;
            automationHeight_ = Remainder(h);
            split2Visible_ = true;
        }
    }
    Arrange();
}

void PaneLayout::HideProperties()
{
    EndWidthSqueeze();
    EndHeightSqueeze();
    propertiesVisible_ = false;
    if (patcherVisible_) {
        split1Visible_ = false;
        patcherDock_ = Dock::Fill;
    } else if (automationVisible_) {
        split2Visible_ = false;
        automationDock_ = Dock::Fill;
    }
    Arrange();
}

void PaneLayout::ShowAutomation()
{
    EndHeightSqueeze();
    if (patcherVisible_ || propertiesVisible_) {
        automationDock_ = Dock::Side;
        if (automationHeight_ >= height_ - kMargin)
            automationHeight_ = height_ / 2;
        split2Visible_ = true;
    } else {
        automationDock_ = Dock::Fill;
    }
    automationVisible_ = true;
    Arrange();
}

void PaneLayout::HideAutomation()
{
    EndHeightSqueeze();
    automationVisible_ = false;
    if (patcherVisible_ || propertiesVisible_)
        split2Visible_ = false;
    Arrange();
}

void PaneLayout::SetPatcherWidth(int width)
{
    squeezeWidth_ = 0;
    patcherWidth_ = std::max(width, 0);
    Arrange();
}

void PaneLayout::SetAutomationHeight(int height)
{
    squeezeHeight_ = 0;
    automationHeight_ = std::max(height, 0);
    Arrange();
}

void PaneLayout::Arrange()
{
    // What is left for the panes that fill, as the bottom and left docks take their parts.
    int left = 0;
    int top = 0;
    int right = width_;
    int bottom = height_;
    auto fit = [](int from, int size, int limit) { return std::max(std::min(size, limit - from), 0); };

    if (automationVisible_ && automationDock_ == Dock::Side) {
        const int h = fit(top, PlacedAutomationHeight(), bottom);
        automation_ = QRect(left, bottom - h, right - left, h);
        bottom -= h;
        if (split2Visible_) {
            const int s = fit(top, kSplitter2Height, bottom);
            split2_ = QRect(left, bottom - s, right - left, s);
            bottom -= s;
        }
    }
    if (patcherVisible_ && patcherDock_ == Dock::Side) {
        const int w = fit(left, PlacedPatcherWidth(), right);
        patcher_ = QRect(left, top, w, bottom - top);
        left += w;
        if (split1Visible_) {
            const int s = fit(left, kSplitter1Width, right);
            split1_ = QRect(left, top, s, bottom - top);
            left += s;
        }
    }
    // A pane that fills takes the size it fills as its own: shown again beside another pane,
    // it is halved.
    const QRect rest(left, top, right - left, bottom - top);
    if (propertiesVisible_) {
        properties_ = rest;
    } else if (patcherVisible_ && patcherDock_ == Dock::Fill) {
        patcher_ = rest;
        patcherWidth_ = rest.width();
    } else if (automationVisible_ && automationDock_ == Dock::Fill) {
        automation_ = rest;
        automationHeight_ = rest.height();
    }
}

} // namespace pf
