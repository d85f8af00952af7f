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

void PaneLayout::Resize(int clientWidth, int clientHeight)
{
    width_ = std::max(clientWidth, 0);
    height_ = std::max(clientHeight, 0);

    // The shares are taken from the places the panes had before the change.
    if (patcherVisible_ && propertiesVisible_) {
        const int total = patcher_.width() + kSplitter1Width + properties_.width();
        if (width_ < total) {
            const float share = static_cast<float>(patcher_.width()) / static_cast<float>(total);
            patcherWidth_ = std::min(static_cast<int>(static_cast<float>(width_) * share), width_ - kMargin);
            patcherWidth_ = std::max(patcherWidth_, 0);
        }
    }
    if (automationVisible_ && (patcherVisible_ || propertiesVisible_)) {
        const int upper = patcherVisible_ ? patcher_.height() : properties_.height();
        const int total = upper + kSplitter2Height + automation_.height();
        if (height_ < total) {
            const float share = static_cast<float>(automation_.height()) / static_cast<float>(total);
            automationHeight_ =
                std::min(static_cast<int>(static_cast<float>(height_) * share), height_ - kMargin);
            automationHeight_ = std::max(automationHeight_, 0);
        }
    }
    Arrange();
}

void PaneLayout::ShowPatcher()
{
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
    automationVisible_ = false;
    if (patcherVisible_ || propertiesVisible_)
        split2Visible_ = false;
    Arrange();
}

void PaneLayout::SetPatcherWidth(int width)
{
    patcherWidth_ = std::max(width, 0);
    Arrange();
}

void PaneLayout::SetAutomationHeight(int height)
{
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
        const int h = fit(top, automationHeight_, bottom);
        automation_ = QRect(left, bottom - h, right - left, h);
        bottom -= h;
        if (split2Visible_) {
            const int s = fit(top, kSplitter2Height, bottom);
            split2_ = QRect(left, bottom - s, right - left, s);
            bottom -= s;
        }
    }
    if (patcherVisible_ && patcherDock_ == Dock::Side) {
        const int w = fit(left, patcherWidth_, right);
        patcher_ = QRect(left, top, w, bottom - top);
        left += w;
        if (split1Visible_) {
            const int s = fit(left, kSplitter1Width, right);
            split1_ = QRect(left, top, s, bottom - top);
            left += s;
        }
    }
    const QRect rest(left, top, right - left, bottom - top);
    if (propertiesVisible_)
        properties_ = rest;
    else if (patcherVisible_ && patcherDock_ == Dock::Fill)
        patcher_ = rest;
    else if (automationVisible_ && automationDock_ == Dock::Fill)
        automation_ = rest;
}

} // namespace pf
