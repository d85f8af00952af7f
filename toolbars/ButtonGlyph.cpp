/*
 * Builds and caches the small images a button shows in its different looks, and works out where
 * glyph, caption and arrow go. A button's glyph object cuts its picture from a strip or an image
 * list, turns it into an ARGB image on first draw, and stores it in a list shared by glyphs of the
 * same size. It keeps just the list pointer and slot index, so a change of source gives the slots
 * back and the next draw rebuilds them. The lists live in one global cache, created on demand and
 * deleted when a glyph object is destroyed and no list remains. The layout function is independent
 * of this and works on sizes alone.
 */
#include "toolbars/ButtonGlyph.h"

#include <algorithm>

#include <QPainter>

#include "controls/SysColor.h"

namespace pf {

void ImageList::Add(const QImage& image)
{
    // Appended before the signal goes out, because connected glyphs drop their built images on
    // Changed and may be redrawn from the new contents at once.
    images_.push_back(image.convertToFormat(QImage::Format_ARGB32));
    emit Changed();
}

// ---- glyph lists ----

int TGlyphList::Store(QImage image)
{
    // The first freed slot is reused before the list grows, so the indexes held by other buttons
    // stay valid. With slots 0 to 2 in use and 1 deleted, the next image gets 1 and the one after
    // it 3.
    auto it = std::find(used_.begin(), used_.end(), false);
    size_t slot;
    if (it == used_.end()) {
        slots_.emplace_back();
        used_.push_back(false);
        slot = slots_.size() - 1;
    } else {
        slot = static_cast<size_t>(it - used_.begin());
    }
    slots_[slot] = std::move(image);
    used_[slot] = true;
    ++count_;
    return static_cast<int>(slot);
}

// Copies the pixels whose mask is dark and leaves the rest transparent. Where the mask is smaller
// than the image, the uncovered pixels count as inside. A smaller image leaves the remaining area
// transparent; a larger one is cropped to the list's size.
int TGlyphList::Add(const QImage& image, const QImage& mask)
{
    QImage out(size_, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    for (int y = 0; y < size_.height() && y < image.height(); ++y) {
        for (int x = 0; x < size_.width() && x < image.width(); ++x) {
            const bool outside = x < mask.width() && y < mask.height() && QColor(mask.pixel(x, y)).lightness() > 127;
            // Alpha is forced to opaque, so a pixel is either fully shown or fully absent.
            if (!outside)
                out.setPixel(x, y, image.pixel(x, y) | 0xFF000000u);
        }
    }
    return Store(std::move(out));
}

int TGlyphList::AddMasked(const QImage& image, QColor maskColor)
{
    QImage out(size_, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    // Compared without alpha, so a source pixel matches the key colour whatever its alpha byte
    // holds.
    const QRgb key = maskColor.rgb() & 0xFFFFFFu;
    for (int y = 0; y < size_.height() && y < image.height(); ++y) {
        for (int x = 0; x < size_.width() && x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if ((p & 0xFFFFFFu) != key)
                out.setPixel(x, y, p | 0xFF000000u);
        }
    }
    return Store(std::move(out));
}

// Keeps the image's own alpha, so no colour is given up as a transparent key.
int TGlyphList::AddAlpha(const QImage& image)
{
    return Store(image.copy(0, 0, size_.width(), size_.height()).convertToFormat(QImage::Format_ARGB32));
}

void TGlyphList::Delete(int index)
{
    // An index out of range or already freed is ignored; otherwise count_ would drop twice for one
    // image and the list could be returned while still in use.
    if (index < 0 || index >= SlotCount() || !used_[static_cast<size_t>(index)])
        return;
    used_[static_cast<size_t>(index)] = false;
    slots_[static_cast<size_t>(index)] = QImage();
    --count_;
}

void TGlyphList::Replace(int index, const QImage& image)
{
    // A larger image is accepted and cropped from its top left corner; one that is smaller in
    // either direction is refused.
    if (image.width() < size_.width() || image.height() < size_.height())
        throw EInvalidOperation("Invalid image size");
    if (index < 0 || index >= SlotCount())
        throw EInvalidOperation("Unable to Replace Image");
    slots_[static_cast<size_t>(index)] =
        image.copy(0, 0, size_.width(), size_.height()).convertToFormat(QImage::Format_ARGB32);
}

namespace {
TGlyphCache* gCache = nullptr;

struct Dither {
    QImage image;
    QColor face, highlight;
};
std::unique_ptr<Dither> gDither;
} // namespace

TGlyphList* TGlyphCache::GetList(QSize size)
{
    // Buttons of equal glyph size share one list. The lists are held by pointer, so one handed out
    // earlier stays where it is when lists_ grows.
    for (auto it = lists_.rbegin(); it != lists_.rend(); ++it) {
        if ((*it)->Size() == size)
            return it->get();
    }
    lists_.push_back(std::make_unique<TGlyphList>(size));
    return lists_.back().get();
}

// Frees a list once its last image is deleted. While another button still has an image in it the
// call does nothing, so callers must delete their own slots first.
void TGlyphCache::ReturnList(TGlyphList* list)
{
    if (!list || list->Count() != 0)
        return;
    auto it = std::find_if(lists_.begin(), lists_.end(), [&](const auto& p) { return p.get() == list; });
    if (it != lists_.end())
        lists_.erase(it);
}

TGlyphCache* GlyphCache()
{
    return gCache;
}

// Built on first use and kept with the two colours it was made from. The reference is good until
// SystemColorsChanged drops the pattern, so fetch it again rather than store it.
const QImage& DitherPattern()
{
    if (!gDither) {
        gDither = std::make_unique<Dither>();
        gDither->face = ColorOf(SysColor::BtnFace);
        gDither->highlight = ColorOf(SysColor::BtnHighlight);
        gDither->image = QImage(8, 8, QImage::Format_RGB32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                gDither->image.setPixelColor(x, y, (x % 2) == (y % 2) ? gDither->highlight : gDither->face);
    }
    return gDither->image;
}

void SystemColorsChanged()
{
    // The pattern is dropped only if one of its two colours really changed; the next DitherPattern
    // call builds it anew.
    if (gDither && (gDither->face != ColorOf(SysColor::BtnFace) ||
                    gDither->highlight != ColorOf(SysColor::BtnHighlight)))
        gDither.reset();
}

bool DitherPatternExists()
{
    return gDither != nullptr;
}

// ---- layout ----

GlyphLayoutResult CalcButtonLayout(const GlyphLayoutInput& in, const TextMeasure& measure)
{
    // In the input, a margin or spacing of -1 means that it is to be computed here. Positions are
    // worked out relative to the client area and moved to its origin at the end.
    const int W = in.client.Width();
    const int H = in.client.Height();
    const int gw = in.glyph.width();
    const int gh = in.glyph.height();
    const bool hasGlyph = gw > 0 && gh > 0;
    const int aw = in.arrow ? 9 : 0;
    const int ah = in.arrow ? 3 : 0;
    TButtonLayout layout = in.layout;
    // With no glyph to stack the caption against, the vertical layouts fall back to the horizontal
    // one, which also places the arrow beside the caption.
    if ((layout == blGlyphTop || layout == blGlyphBottom) && !hasGlyph)
        layout = blGlyphLeft;
    const bool horz = layout == blGlyphLeft || layout == blGlyphRight;

    int tw = 0, th = 0;
    if (!in.caption.isEmpty()) {
        // The arrow takes width from the caption only when they sit in one row. With word wrap,
        // glyph, spacing and margins come off too, since the width decides where lines break; 4
        // stands in for values still to be computed.
        int width = W - (horz ? aw : 0);
        if (in.wordWrap) {
            int m = 4;
            if (horz && hasGlyph) {
                width -= gw + (in.spacing == -1 ? 4 : in.spacing);
                m = in.margin != -1 ? in.margin : (in.spacing != -1 ? in.spacing : 4);
            }
            width -= 2 * m;
        }
        const QSize s = measure(in.caption, width, in.wordWrap);
        tw = s.width();
        th = s.height();
    }

    GlyphLayoutResult r;
    int gx = 0, gy = 0, tx = 0, ty = 0, ax = 0, ay = 0;
    if (horz) {
        // The axis across the layout is settled here by centring, with an odd leftover pixel going
        // before the part. The switch below then sets the other axis.
        gy = (H - gh + 1) / 2;
        ty = (H - th + 1) / 2;
    } else {
        gx = (W - gw - aw + 1) / 2;
        tx = (W - tw + 1) / 2;
        ax = hasGlyph ? gx + gw : tx + tw;
    }
    int spacing = in.spacing;
    int margin = in.margin;
    // With only one of the two parts there is no gap to keep. The zero also steers a -1 spacing
    // away from the branches that would compute it.
    if (tw == 0 || th == 0 || !hasGlyph)
        spacing = 0;
    const int M = horz ? W : H;
    // Both free: the room is split into three equal gaps. With M 100, glyph 16, caption 40 and no
    // arrow, 44 / 3 gives 14, so the glyph starts at 14 and the caption at 44.
    if (margin == -1 && spacing == -1) {
        const int total = horz ? gw + tw + aw : gh + th;
        margin = spacing = (M - total) / 3;
    } else if (margin == -1) {
        // Only the margin is free: the group is centred as a whole. With the same sizes and
        // spacing 4, the total is 60 and the margin 41 / 2 = 20.
        const int total = horz ? spacing + gw + tw + aw : spacing + gh + th;
        margin = (M - total + 1) / 2;
    } else if (spacing == -1) {
        // Only the spacing is free: the caption is centred in what the glyph leaves. With the same
        // sizes and margin 10, 74 is left and the spacing is (74 - 40) / 2 = 17.
        const int left = horz ? M - margin - gw - aw : M - margin - gh;
        spacing = (left - (horz ? tw : th)) / 2;
    }
    switch (layout) {
    case blGlyphLeft:
        gx = margin;
        tx = margin + gw + spacing;
        ax = tx + tw;
        break;
    case blGlyphRight:
        // Placed from the right edge inwards: arrow, glyph, then caption, so the arrow stays
        // outermost.
        ax = W - margin - aw;
        gx = ax - gw;
        tx = gx - spacing - tw;
        break;
    case blGlyphTop:
        gy = margin;
        ty = margin + gh + spacing;
        break;
    case blGlyphBottom:
        gy = H - margin - gh;
        ty = gy - spacing - th;
        break;
    }
    // The arrow is centred on the glyph's height, or on the caption's when there is no glyph.
    ay = hasGlyph ? gy + (gh - ah) / 2 : ty + (th - ah) / 2;
    const int dx = in.client.left + in.offset;
    const int dy = in.client.top + in.offset;
    r.glyph = QPoint(gx + dx, gy + dy);
    r.text = Rect{tx + dx, ty + dy, tx + dx + tw, ty + dy + th};
    r.arrow = QPoint(ax + dx, ay + dy);
    return r;
}

} // namespace pf

using namespace pf;

// ---- glyph images ----

TButtonGlyph::TButtonGlyph()
{
    // -1 marks a look as not built. The first row of index_ refers to normalList_, the second to
    // disabledList_.
    for (auto& list : index_)
        std::fill(std::begin(list), std::end(list), -1);
    if (!gCache)
        gCache = new TGlyphCache;
}

TButtonGlyph::~TButtonGlyph()
{
    // The slots must go back before the cache is tested, since a list with images in it would keep
    // the cache from being empty.
    ReleaseImages();
    if (images_)
        QObject::disconnect(imagesLink_), QObject::disconnect(imagesGone_);
    if (gCache && gCache->Empty()) {
        delete gCache;
        gCache = nullptr;
    }
}

// A strip is taken as square cells side by side, at most five: 64x16 gives 4, while 96x16 and
// 40x16 give 1. The result is at least 1, so GlyphSize can divide by it.
static int DeriveNumGlyphs(int w, int h)
{
    if (w > 0 && h > 0 && w % h == 0 && w / h < 6)
        return w / h;
    return 1;
}

void TButtonGlyph::SetGlyph(const QImage& glyph)
{
    ReleaseImages();
    glyph_ = glyph.isNull() ? QImage() : glyph.convertToFormat(QImage::Format_RGB32);
    numGlyphs_ = DeriveNumGlyphs(glyph_.width(), glyph_.height());
    GlyphChanged(true);
}

void TButtonGlyph::SetGlyphMask(const QImage& mask)
{
    ReleaseImages();
    mask_ = mask.isNull() ? QImage() : mask.convertToFormat(QImage::Format_RGB32);
    GlyphChanged(false);
}

void TButtonGlyph::SetNumGlyphs(int n)
{
    ReleaseImages();
    // An image list supplies one picture per index, so the count stays 1 while one is set; counts
    // outside 1 to 5 also become 1.
    if (images_ || n < 1 || n > 5)
        n = 1;
    numGlyphs_ = n;
    GlyphChanged(false);
}

void TButtonGlyph::SetImages(ImageList* images)
{
    if (images_) {
        QObject::disconnect(imagesLink_);
        QObject::disconnect(imagesGone_);
    }
    images_ = images;
    if (images_) {
        imagesLink_ = QObject::connect(images_, &ImageList::Changed, [this] { GlyphChanged(false); });
        // A list that goes away is forgotten as if set to none.
        imagesGone_ = QObject::connect(images_, &QObject::destroyed, [this] {
            // Cleared first, so that SetImages does not go through the disconnect branch for an
            // object already being destroyed.
            images_ = nullptr;
            SetImages(nullptr);
        });
    }
    ReleaseImages();
    // Leaving an image list brings back the count derived from the strip, not one set earlier
    // through SetNumGlyphs.
    numGlyphs_ = images_ ? 1 : DeriveNumGlyphs(glyph_.width(), glyph_.height());
    GlyphChanged(false);
}

void TButtonGlyph::SetImageIndex(int index)
{
    if (imageIndex_ == index)
        return;
    imageIndex_ = index;
    // Without an image list the index is only remembered. Its range is checked when an image is
    // built, so it may be set before the list is filled.
    if (images_)
        GlyphChanged(false);
}

void TButtonGlyph::SetOldDisabledStyle(bool on)
{
    if (oldDisabledStyle_ == on)
        return;
    oldDisabledStyle_ = on;
    GlyphChanged(false);
}

void TButtonGlyph::GlyphChanged(bool fromGlyph)
{
    // The bottom left pixel of the strip becomes the transparent colour, but only when the glyph
    // itself was set; other changes keep the colour.
    if (fromGlyph && !glyph_.isNull())
        transparent_ = glyph_.pixelColor(0, glyph_.height() - 1);
    // Released before OnChange, so a handler that redraws at once gets newly built images.
    ReleaseImages();
    if (OnChange)
        OnChange();
}

// Deletes this glyph's slots, then offers both lists back to the cache, which frees those left
// empty. The pointers are cleared because the lists may be gone. Calling it again does nothing.
void TButtonGlyph::ReleaseImages()
{
    TGlyphList* lists[2] = {normalList_, disabledList_};
    for (int l = 0; l < 2; ++l) {
        for (int& i : index_[l]) {
            if (i >= 0 && lists[l])
                lists[l]->Delete(i);
            i = -1;
        }
    }
    if (gCache) {
        gCache->ReturnList(normalList_);
        gCache->ReturnList(disabledList_);
    }
    normalList_ = nullptr;
    disabledList_ = nullptr;
}

bool TButtonGlyph::Built(TButtonLookKS look) const
{
    // A look that BuildImage replaced by the first one is recorded under index 0, so it reads as
    // not built here even after it was drawn.
    return index_[0][look] >= 0 || index_[1][look] >= 0;
}

QSize TButtonGlyph::GlyphSize() const
{
    if (images_)
        return images_->ImageSize();
    if (glyph_.isNull())
        return {0, 0};
    return {glyph_.width() / numGlyphs_, glyph_.height()};
}

// Cuts cell n out of a strip laid out from left to right, painted on the button face colour.
QImage TButtonGlyph::Part(const QImage& strip, int n) const
{
    const QSize s = GlyphSize();
    QImage out(s, QImage::Format_RGB32);
    out.fill(ColorOf(SysColor::BtnFace));
    QPainter p(&out);
    p.drawImage(QPoint(0, 0), strip, QRect(n * s.width(), 0, s.width(), s.height()));
    return out;
}

QImage TButtonGlyph::BuildDisabledFromStrip()
{
    const QSize s = GlyphSize();
    QImage part = Part(glyph_, 1);
    const QRgb white = 0xFFFFFFu, grey = 0x808080u;
    // One pixel larger each way, like the derived image, so both kinds fit the list size that
    // BuildImage asks for. The extra row and column stay transparent.
    QImage out(s.width() + 1, s.height() + 1, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    const QImage maskPart = mask_.isNull() ? QImage() : Part(mask_, 1);
    const QRgb key = transparent_.rgb() & 0xFFFFFFu;
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const QRgb p = part.pixel(x, y) & 0xFFFFFFu;
            // A mask, if set, decides alone what is outside; otherwise the transparent colour
            // does.
            const bool outside = maskPart.isNull() ? p == key : QColor(maskPart.pixel(x, y)).lightness() > 127;
            if (outside)
                continue;
            QRgb c = p;
            // White and mid grey follow the system's highlight and shadow colours; other colours
            // are kept as drawn.
            if (p == white)
                c = ColorOf(SysColor::BtnHighlight).rgb();
            else if (p == grey)
                c = ColorOf(SysColor::BtnShadow).rgb();
            out.setPixel(x, y, c | 0xFF000000u);
        }
    }
    return out;
}

// Makes an embossed disabled picture from the normal one: first a silhouette, then that shape in
// two system colours. The background is the button face colour, which BuildImage then keys out.
QImage TButtonGlyph::BuildDerivedDisabled()
{
    const QSize s = GlyphSize();
    // The shape: true for the pixels of the glyph's silhouette.
    std::vector<bool> shape(static_cast<size_t>(s.width() * s.height()), false);
    QImage source;
    QImage mask; // white = outside
    if (images_) {
        const QImage& img = images_->Image(imageIndex_);
        source = QImage(s, QImage::Format_RGB32);
        // Painted on white, so see-through areas read as white and fall outside the silhouette.
        source.fill(Qt::white);
        QPainter p(&source);
        p.drawImage(0, 0, img);
        p.end();
        mask = QImage(s, QImage::Format_RGB32);
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                mask.setPixel(x, y, qAlpha(img.pixel(x, y)) == 0 ? 0xFFFFFFFFu : 0xFF000000u);
    } else {
        source = Part(glyph_, 0);
        if (!mask_.isNull())
            mask = Part(mask_, 0);
    }
    const QRgb key = transparent_.rgb() & 0xFFFFFFu;
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const QRgb p = source.pixel(x, y) & 0xFFFFFFu;
            const bool outside = !mask.isNull() && QColor(mask.pixel(x, y)).lightness() > 127;
            bool in;
            // The old style takes pure black pixels alone. The other takes all but white, light
            // grey and masked pixels, and without mask or image list also leaves out the
            // transparent colour.
            if (oldDisabledStyle_) {
                in = !outside && p == 0;
            } else {
                in = !(p == 0xFFFFFFu || p == 0xC0C0C0u);
                if (!images_ && mask_.isNull() && p == key)
                    in = false;
                if (outside)
                    in = false;
            }
            shape[static_cast<size_t>(y * s.width() + x)] = in;
        }
    }
    QImage out(s.width() + 1, s.height() + 1, QImage::Format_RGB32);
    const QColor face = ColorOf(SysColor::BtnFace);
    out.fill(face);
    // The highlight goes first, one pixel right and down, and the shadow over it unshifted. For
    // shape pixels (0,0) and (1,1), the highlight lands on (1,1) and (2,2), and the shadow then
    // covers (1,1), leaving a light edge at (2,2).
    for (int pass = 0; pass < 2; ++pass) {
        const int d = pass == 0 ? 1 : 0;
        const QRgb c = ColorOf(pass == 0 ? SysColor::BtnHighlight : SysColor::BtnShadow).rgb();
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (shape[static_cast<size_t>(y * s.width() + x)])
                    out.setPixel(x + d, y + d, c);
    }
    return out;
}

std::pair<TGlyphList*, int> TButtonGlyph::BuildImage(TButtonLookKS look)
{
    int n = look;
    // A look without a cell of its own uses the first cell and shares its slot. Disabled is
    // exempt, because a picture can be derived for it.
    if (look != lkDisabled && n >= numGlyphs_)
        n = 0;
    if (index_[0][n] >= 0)
        return {normalList_, index_[0][n]};
    if (index_[1][n] >= 0)
        return {disabledList_, index_[1][n]};
    if (images_ ? (imageIndex_ < 0 || imageIndex_ >= images_->Count()) : glyph_.isNull())
        return {nullptr, -1};
    // The cache may have been deleted by another glyph's destructor since this object was
    // constructed.
    if (!gCache)
        gCache = new TGlyphCache;
    const QSize s = GlyphSize();
    if (s.isEmpty())
        return {nullptr, -1};
    if (look == lkDisabled) {
        if (!disabledList_)
            disabledList_ = gCache->GetList(QSize(s.width() + 1, s.height() + 1));
        int index;
        // From two cells on, the second is the disabled picture and brings its own alpha;
        // otherwise one is derived from the normal picture.
        if (!images_ && numGlyphs_ >= 2)
            index = disabledList_->AddAlpha(BuildDisabledFromStrip());
        else
            index = disabledList_->AddMasked(BuildDerivedDisabled(), ColorOf(SysColor::BtnFace));
        index_[1][n] = index;
        return {disabledList_, index};
    }
    if (!normalList_)
        normalList_ = gCache->GetList(s);
    int index;
    if (images_) {
        const QImage& img = images_->Image(imageIndex_);
        QImage mask(s, QImage::Format_RGB32);
        // Only fully transparent pixels are cut out; partly transparent ones become opaque in Add.
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                mask.setPixel(x, y, qAlpha(img.pixel(x, y)) == 0 ? 0xFFFFFFFFu : 0xFF000000u);
        index = normalList_->Add(img.convertToFormat(QImage::Format_RGB32), mask);
    } else if (!mask_.isNull()) {
        index = normalList_->Add(Part(glyph_, n), Part(mask_, n));
    } else {
        index = normalList_->AddMasked(Part(glyph_, n), transparent_);
    }
    index_[0][n] = index;
    return {normalList_, index};
}

// Builds the look on first use and draws nothing if there is no usable picture. The disabled image
// reaches one pixel further right and down than GlyphSize says.
void TButtonGlyph::DrawGlyph(QImage& target, int x, int y, TButtonLookKS look)
{
    auto [list, index] = BuildImage(look);
    if (!list || index < 0)
        return;
    QPainter p(&target);
    p.drawImage(x, y, list->Image(index));
}
