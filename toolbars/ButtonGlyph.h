#pragma once
// How a toolbar button's glyph, caption and drop-down arrow are laid out, and the glyph images the
// button draws for each look. A glyph strip holds 1 to 5 equally wide images in the order of the
// looks (up, disabled, pressed, down, hot); a look the strip has no image for shows the up image,
// except the disabled look, which is derived (an embossed silhouette) when the strip has none.
// Built images live in image lists shared by every button with glyphs of the same size, so a
// toolbar of 16 x 16 glyphs keeps one pair of lists; a deleted image frees its slot for the next
// one, so the indexes other buttons hold stay valid.
//
// Thread rules: user-interface thread only; the cache and the dither pattern are process-wide.

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include "controls/Canvas.h"

enum TButtonLookKS { lkUp = 0, lkDisabled = 1, lkPressed = 2, lkDown = 3, lkHot = 4 };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TButtonDisplayMode { dmBoth, dmGlyphOnly, dmTextOnly };

namespace pf {

// An error of the image lists ("Invalid image size", "Unable to Replace Image").
class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A list of equally sized images (the source of a button's glyph instead of a strip).
class ImageList : public QObject {
    Q_OBJECT

public:
    explicit ImageList(QSize imageSize, QObject* parent = nullptr) : QObject(parent), size_(imageSize) {}
    QSize ImageSize() const { return size_; }
    int Count() const { return static_cast<int>(images_.size()); }
    // Images with an alpha channel; transparent pixels are outside the image's mask.
    const QImage& Image(int i) const { return images_[static_cast<size_t>(i)]; }
    void Add(const QImage& image);

signals:
    void Changed();

private:
    QSize size_;
    std::vector<QImage> images_;
};

// Images of one size in reusable slots.
class TGlyphList {
public:
    explicit TGlyphList(QSize size) : size_(size) {}
    QSize Size() const { return size_; }
    // The image's pixels where the mask (same size; white = outside) is black.
    int Add(const QImage& image, const QImage& mask);
    // The image's pixels that are not maskColor.
    int AddMasked(const QImage& image, QColor maskColor);
    // An image whose alpha channel already says what is outside.
    int AddAlpha(const QImage& image);
    void Delete(int index);
    void Replace(int index, const QImage& image);
    int Count() const { return count_; }
    int SlotCount() const { return static_cast<int>(slots_.size()); }
    const QImage& Image(int index) const { return slots_[static_cast<size_t>(index)]; }

private:
    int Store(QImage image);

    QSize size_;
    std::vector<QImage> slots_;
    std::vector<bool> used_;
    int count_ = 0;
};

// The lists of every size, shared by all buttons.
class TGlyphCache {
public:
    TGlyphList* GetList(QSize size);
    void ReturnList(TGlyphList* list);
    bool Empty() const { return lists_.empty(); }
    int ListCount() const { return static_cast<int>(lists_.size()); }

private:
    std::vector<std::unique_ptr<TGlyphList>> lists_;
};
// The process-wide cache (null while none exists).
TGlyphCache* GlyphCache();

// The 8 x 8 face of a latched button: highlight where x and y have equal parity, face elsewhere.
const QImage& DitherPattern();
// Drops the pattern when the face or highlight colour differ from those it was made with.
void SystemColorsChanged();
bool DitherPatternExists();

// Where glyph, caption and arrow go inside a rectangle.
struct GlyphLayoutInput {
    Rect client;
    int offset = 0;         // contents moved right and down by this
    QSize glyph{0, 0};      // 0 x 0 when no glyph is drawn
    bool arrow = false;     // the plain drop-down arrow is drawn
    QString caption;        // empty when no caption is drawn
    TButtonLayout layout = blGlyphLeft;
    int margin = -1;
    int spacing = 4;
    bool wordWrap = false;
};
struct GlyphLayoutResult {
    QPoint glyph;
    Rect text;
    QPoint arrow;
};
// Size of a caption drawn in a box `width` wide, on one line or wrapped.
using TextMeasure = std::function<QSize(const QString& text, int width, bool wordWrap)>;
GlyphLayoutResult CalcButtonLayout(const GlyphLayoutInput& in, const TextMeasure& measure);

} // namespace pf

// The glyph images of one button.
class TButtonGlyph {
public:
    TButtonGlyph();
    ~TButtonGlyph();
    TButtonGlyph(const TButtonGlyph&) = delete;
    TButtonGlyph& operator=(const TButtonGlyph&) = delete;

    const QImage& Glyph() const { return glyph_; }
    void SetGlyph(const QImage& glyph);
    const QImage& GlyphMask() const { return mask_; }
    void SetGlyphMask(const QImage& mask);
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int n);
    pf::ImageList* Images() const { return images_; }
    void SetImages(pf::ImageList* images);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    bool OldDisabledStyle() const { return oldDisabledStyle_; }
    void SetOldDisabledStyle(bool on);
    QColor TransparentColor() const { return transparent_; }

    // Fired after every change that alters what is drawn.
    std::function<void()> OnChange;

    // Size of one glyph image (from the image list when there is one).
    QSize GlyphSize() const;
    // Builds (once) the image of a look; returns its list and index, or a null list when nothing
    // is to be drawn.
    std::pair<pf::TGlyphList*, int> BuildImage(TButtonLookKS look);
    // Drops every built image (the lists go back to the cache).
    void ReleaseImages();
    // Whether the image of a look is built (for the tests).
    bool Built(TButtonLookKS look) const;
    // Draws the image of a look with its top-left at (x, y).
    void DrawGlyph(QImage& target, int x, int y, TButtonLookKS look);

private:
    void GlyphChanged(bool fromGlyph);
    QImage Part(const QImage& strip, int n) const;
    QImage BuildDisabledFromStrip();
    QImage BuildDerivedDisabled();

    QImage glyph_;
    QImage mask_;
    pf::ImageList* images_ = nullptr;
    QMetaObject::Connection imagesLink_;
    QMetaObject::Connection imagesGone_;
    int imageIndex_ = -1;
    int numGlyphs_ = 1;
    bool oldDisabledStyle_ = false;
    QColor transparent_;
    pf::TGlyphList* normalList_ = nullptr;
    pf::TGlyphList* disabledList_ = nullptr;
    int index_[2][5];
};
