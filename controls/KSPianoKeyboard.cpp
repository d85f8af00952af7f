/*
 * Paints a strip of piano keys and lets mouse and code change which of them are selected. Measure
 * turns a height into key sizes; SetBottomKey then turns the white key width into viewOffset_, the
 * columns hidden left of the view, so it follows a new measure. Paint, DrawKey and HitTest all
 * build on those numbers. The mouse handlers map a point to a key with HitTest, use the same
 * selection methods as code does, and then call Changed. Lookups read selected_, ordered access
 * reads the first count_ entries of keys_, and a method that changes one updates the other.
 */
#include "controls/KSPianoKeyboard.h"

#include <algorithm>

#include <QResizeEvent>

namespace {

constexpr std::array<bool, 12> kIsWhite = {true, false, true, false, true, true, false, true, false, true, false, true};
// The white key at or below each semitone, and that white key's place among the octave's seven.
constexpr std::array<int, 12> kWhiteAtOrBelow = {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11};
constexpr std::array<int, 12> kWhiteIndex = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr std::array<int, 7> kWhiteSemitone = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 5> kBlackSemitones = {1, 3, 6, 8, 10};

// Key 0 is refused because 0 is the "no key" answer of HitTest, SelectedKey and SelectedKeys. The
// test also guards the indexing of selected_.
bool IsKey(int key) { return key >= 1 && key < KSPianoKeyboard::kKeys; }
bool IsWhite(int key) { return kIsWhite[static_cast<std::size_t>(key % 12)]; }

} // namespace

KSPianoKeyboard::KSPianoKeyboard(QWidget* parent) : pf::CustomControl(parent)
{
    // count_ starts at 1, so the flag and the list entry have to be filled in here for the two to
    // agree.
    selected_[1] = true;
    keys_[0] = 1;
    Measure(height());
}

KSPianoKeyboard::~KSPianoKeyboard() = default;

// ---- Geometry ----

void KSPianoKeyboard::Measure(int height)
{
    measuredHeight_ = height;
    // At height 65 the white keys are 10 wide (63 x 0.173 = 10.9), the black ones 7 wide and 37
    // high.
    whiteWidth_ = std::max(1, pf::TruncToPixel((height - 2) * 0.173));
    blackWidth_ = std::max(1, pf::TruncToPixel(whiteWidth_ * 0.75));
    blackHeight_ = std::max(1, pf::TruncToPixel((height - 2) * 0.6));
    // An odd width has a middle column with blackWidth_ / 2 columns on either side, which the
    // offsets below count on. With widths 10 and 7, C# starts at 10 - 3 - 1 = 6.
    if (blackWidth_ % 2 == 0)
        ++blackWidth_;
    const int w = whiteWidth_;
    const int h = blackWidth_ / 2;
    // Black keys of C# and F# sit a pixel left of the middle of their gap, D# and A# a pixel right.
    keyOffsets_ = {0, w - h - 1, w, 2 * w - h + 1, 2 * w, 3 * w, 4 * w - h - 1, 4 * w, 5 * w - h, 5 * w, 6 * w - h + 1, 6 * w};
}

void KSPianoKeyboard::ApplyAutoRange()
{
    // The top key rounded down to a white key.
    const int top = std::clamp(bottomKey_ + keyRange_, bottomKey_, kKeys - 1);
    // With bottom key 1 and range 65 the top is 66, an F#. It becomes the F at 65, so n is 66 and
    // the range shrinks to 64.
    const int n = std::min(kKeys, 12 * (top / 12) + kWhiteAtOrBelow[static_cast<std::size_t>(top % 12)] + 1);
    keyRange_ = n - bottomKey_ - 1;
}

int KSPianoKeyboard::AutoWidth() const
{
    const int n = bottomKey_ + keyRange_ + 1;
    // The white keys come from the proportion of seven to twelve, not from a count: keys 24 to 47
    // give 24 / 12 x 7 = 14, and at 10 pixels each a width of 143.
    return pf::TruncToPixel((n - bottomKey_) / 12.0 * 7) * whiteWidth_ + 3;
}

void KSPianoKeyboard::SetBounds(int left, int top, int width, int height)
{
    // The new sizes come first because AutoWidth multiplies by the white key width.
    Measure(height);
    if (autoSize_) {
        ApplyAutoRange();
        width = AutoWidth();
        setFixedWidth(width);
    }
    setGeometry(left, top, width, height);
    // Setting the same bottom key again recomputes viewOffset_ for the new white key width.
    SetBottomKey(bottomKey_);
}

void KSPianoKeyboard::resizeEvent(QResizeEvent* event)
{
    pf::CustomControl::resizeEvent(event);
    // A layout resizes without SetBounds: the keys follow the new height all the same.
    if (height() == measuredHeight_)
        return;
    // Measure records the height, so a further resize caused by setFixedWidth leaves at the test
    // above instead of repeating this work.
    Measure(height());
    if (autoSize_) {
        ApplyAutoRange();
        setFixedWidth(AutoWidth());
    }
    SetBottomKey(bottomKey_);
}

QSize KSPianoKeyboard::sizeHint() const
{
    return {autoSize_ ? AutoWidth() : 200, 65};
}

void KSPianoKeyboard::SetKeyRange(int range)
{
    if (range == keyRange_)
        return;
    keyRange_ = range;
    // Here the range may be shortened to end on a white key. Without auto size it is stored as
    // given, and Paint stops at key 127.
    if (autoSize_)
        SetBounds(x(), y(), width(), height());
    else
        Invalidate();
}

void KSPianoKeyboard::SetAutoSize(bool autoSize)
{
    if (autoSize == autoSize_)
        return;
    autoSize_ = autoSize;
    if (autoSize) {
        SetBounds(x(), y(), width(), height());
    } else {
        // setFixedWidth pinned both the minimum and the maximum, so both have to be released
        // before the width can change again.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void KSPianoKeyboard::SetBottomKey(int key)
{
    if (!IsKey(key))
        return;
    bottomKey_ = key;
    // Key 21 is the sixth white key of its octave: 7 x 1 + 5 = 12 white keys lie before it, 120
    // columns at width 10.
    viewOffset_ = whiteWidth_ * (7 * (key / 12) + kWhiteIndex[static_cast<std::size_t>(key % 12)]);
    // The keys below it lead the ascending list.
    const auto end = keys_.begin() + count_;
    const auto firstKept = std::lower_bound(keys_.begin(), end, key);
    // The flags are cleared while the list still names these keys; the copy below overwrites its
    // front.
    for (auto k = keys_.begin(); k != firstKept; ++k)
        selected_[static_cast<std::size_t>(*k)] = false;
    std::copy(firstKept, end, keys_.begin());
    count_ -= static_cast<int>(firstKept - keys_.begin());
    if (mode_ == kbSingle && count_ == 0)
        SelectKey(key);
    Invalidate();
}

void KSPianoKeyboard::SetInputMode(KSDWKeyboardMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    if (mode == kbMomentary) {
        ClearSelection();
    } else if (mode == kbSingle) {
        // The lowest selected key survives. It is read before ClearSelection, which sets count_ to
        // 0.
        const int keep = count_ > 0 ? keys_[0] : bottomKey_;
        ClearSelection();
        SelectKey(keep);
    }
    Invalidate();
}

// ---- Selection ----

int KSPianoKeyboard::SelectedKey() const
{
    return count_ == 1 ? keys_[0] : 0;
}

void KSPianoKeyboard::SetSelectedKey(int key)
{
    if (!IsKey(key) || count_ > 1)
        return;
    if (count_ == 1) {
        const int old = keys_[0];
        // The flag changes before the redraw because DrawKey picks its colour from it.
        selected_[static_cast<std::size_t>(old)] = false;
        count_ = 0;
        RedrawKey(old);
    }
    selected_[static_cast<std::size_t>(key)] = true;
    keys_[0] = key;
    count_ = 1;
    RedrawKey(key);
}

int KSPianoKeyboard::SelectedKeys(int index) const
{
    return index >= 0 && index < count_ ? keys_[static_cast<std::size_t>(index)] : 0;
}

void KSPianoKeyboard::SelectKey(int key)
{
    // Refusing a key that is already selected keeps the list free of duplicates, so it holds 127
    // keys at the most and the shift below stays inside the array.
    if (!IsKey(key) || selected_[static_cast<std::size_t>(key)])
        return;
    const auto end = keys_.begin() + count_;
    const auto at = std::upper_bound(keys_.begin(), end, key);
    // Adding 45 to {40, 50} finds the place of 50, moves it up one and gives {40, 45, 50}.
    std::copy_backward(at, end, end + 1);
    *at = key;
    ++count_;
    selected_[static_cast<std::size_t>(key)] = true;
    RedrawKey(key);
}

void KSPianoKeyboard::DeselectKey(int key)
{
    if (!IsKey(key) || !selected_[static_cast<std::size_t>(key)])
        return;
    const auto end = keys_.begin() + count_;
    // The flag was set, so the list holds the key and the search finds it.
    const auto at = std::find(keys_.begin(), end, key);
    std::copy(at + 1, end, at);
    --count_;
    selected_[static_cast<std::size_t>(key)] = false;
    RedrawKey(key);
}

void KSPianoKeyboard::ClearSelection()
{
    selected_.fill(false);
    count_ = 0;
    Invalidate();
}

bool KSPianoKeyboard::IsKeySelected(int key) const
{
    return IsKey(key) && selected_[static_cast<std::size_t>(key)];
}

// ---- Hit test and mouse ----

int KSPianoKeyboard::HitTest(int x, int y) const
{
    // The columns at either edge belong to the frame.
    if (x < 2 || x > width() - 4)
        return 0;
    const int a = x + viewOffset_;
    const int d = a / whiteWidth_; // white keys counted from key 0
    if (d >= 127)
        return 0;
    const int octave = d / 7;
    int key = 12 * octave + kWhiteSemitone[static_cast<std::size_t>(d % 7)];
    if (y < blackHeight_) {
        // g counts columns from the octave's C. With width 10 and offset 120, x = 28 gives a =
        // 148, octave 2 and g = 8; C# covers 6 to 13, so near the top the answer is 25 instead of
        // 24.
        const int g = a - 7 * whiteWidth_ * octave;
        for (int s : kBlackSemitones) {
            const int kx = KeyOffset(s);
            if (kx <= g && g <= kx + blackWidth_) {
                key = 12 * octave + s;
                break;
            }
        }
    }
    return key < kKeys ? key : 0;
}

void KSPianoKeyboard::Changed()
{
    if (OnChange)
        OnChange(this);
}

void KSPianoKeyboard::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    const int key = HitTest(x, y);
    if (key == 0)
        return;
    switch (mode_) {
    case kbMomentary:
        SelectKey(key);
        break;
    case kbSingle:
        SetSelectedKey(key);
        break;
    case kbMultiple:
        if (IsKeySelected(key))
            DeselectKey(key);
        else
            SelectKey(key);
        break;
    }
    // The selection is already updated, so a handler can read the new state.
    Changed();
    pf::CustomControl::MouseDown(button, shift, x, y);
}

void KSPianoKeyboard::MouseMove(pf::ShiftState shift, int x, int y)
{
    if (MouseCapture()) {
        const int key = HitTest(x, y);
        if (key == 0)
            return;
        // A move within a key that is already selected reports nothing.
        if (mode_ != kbMultiple && !IsKeySelected(key)) {
            SetSelectedKey(key);
            Changed();
        }
    }
    pf::CustomControl::MouseMove(shift, x, y);
}

void KSPianoKeyboard::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    // The pointer's position plays no part, so a release away from the keys also lets the key go.
    if (mode_ == kbMomentary && count_ > 0) {
        DeselectKey(keys_[0]);
        Changed();
    }
    pf::CustomControl::MouseUp(button, shift, x, y);
}

// ---- Drawing ----

void KSPianoKeyboard::Paint(pf::Canvas& canvas)
{
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    const int w = whiteWidth_;
    const int last = std::min(bottomKey_ + keyRange_, kKeys - 1);
    canvas.SetPenColor(Qt::black);
    canvas.SetBrushClear(false);
    int x = 1;
    for (int key = bottomKey_; x < cw && key <= last; ++key) {
        if (!IsWhite(key))
            continue;
        canvas.SetBrushColor(selected_[static_cast<std::size_t>(key)] ? pf::ColorOf(pf::SysColor::Highlight)
                                                                      : QColor(Qt::white));
        // Each rectangle is one column wider than the step, so neighbours share their border line.
        canvas.Rectangle(x, 1, x + w + 1, ch);
        x += w;
    }
    // Black keys come after all the white ones because they overlap them.
    for (int key = bottomKey_; key <= last; ++key) {
        if (IsWhite(key))
            continue;
        if (KeyOffset(key % 12) + 7 * w * (key / 12) + 1 - viewOffset_ >= cw)
            break;
        DrawBlackKey(canvas, key);
    }
    const int height = ch;
    const int width = cw;
    // The frame goes on last, over the outer key borders. Each LineTo continues from where the
    // previous one ended, also across a change of pen.
    canvas.SetPenColor(pf::SysColor::BtnShadow);
    canvas.MoveTo(0, height - 2);
    canvas.LineTo(0, 0);
    canvas.LineTo(width - 1, 0);
    canvas.SetPenColor(pf::SysColor::BtnHighlight);
    canvas.LineTo(width - 1, height - 1);
    canvas.LineTo(-1, height - 1);
    canvas.SetPenColor(pf::SysColor::BtnFace);
    canvas.MoveTo(1, height - 2);
    canvas.LineTo(width - 2, height - 2);
    canvas.LineTo(width - 2, 0);
}

void KSPianoKeyboard::DrawBlackKey(pf::Canvas& canvas, int key)
{
    const int left = KeyOffset(key % 12) + 7 * whiteWidth_ * (key / 12) + 1 - viewOffset_;
    canvas.SetPenColor(Qt::black);
    canvas.SetBrushClear(false);
    canvas.SetBrushColor(selected_[static_cast<std::size_t>(key)] ? pf::ColorOf(pf::SysColor::Highlight)
                                                                  : QColor(Qt::black));
    canvas.Rectangle(left, 1, left + blackWidth_, blackHeight_);
}

void KSPianoKeyboard::DrawKey(pf::Canvas& canvas, int key)
{
    // Only the keys the strip shows are drawn.
    const auto shown = [this](int k) { return k >= bottomKey_ && k <= bottomKey_ + keyRange_ && IsKey(k); };
    if (!shown(key))
        return;
    if (!IsWhite(key)) {
        DrawBlackKey(canvas, key);
        return;
    }
    // One column further in than the key's border, so the fill leaves the outline drawn by Paint
    // in place.
    const int x = KeyOffset(key % 12) + 7 * whiteWidth_ * (key / 12) + 2 - viewOffset_;
    canvas.SetBrushClear(false);
    canvas.SetBrushColor(selected_[static_cast<std::size_t>(key)] ? pf::ColorOf(pf::SysColor::Highlight)
                                                                  : QColor(Qt::white));
    canvas.FillRect({x, 2, x + whiteWidth_ - 1, ClientHeight() - 2});
    // The black neighbours lie over the white key's edges: draw them again on top.
    for (int neighbour : {key - 1, key + 1})
        if (shown(neighbour) && !IsWhite(neighbour))
            DrawBlackKey(canvas, neighbour);
}

void KSPianoKeyboard::RedrawKey(int key)
{
    // Callers update selected_ first, since the drawing reads it.
    DrawNow([&](pf::Canvas& canvas) { DrawKey(canvas, key); });
}
