#pragma once
// The properties pane: a scroll box whose content (the editor windows) lies on a tiled picture,
// each row of tiles shifted sideways by a share of the tile width, so a brick-like pattern scrolls
// together with the content. The content area is always at least as large as the visible area
// and grows to hold every visible child, so the scroll range follows the windows in it.
//
// Children go into Content(); their positions there are the pane's scrolled coordinates (the
// position in the visible area plus the scroll position).
//
// User-interface thread only.

#include <QImage>
#include <QScrollArea>

class TPatternedScrollBox : public QScrollArea {
    Q_OBJECT

public:
    explicit TPatternedScrollBox(QWidget* parent = nullptr);
    ~TPatternedScrollBox() override;

    // The widget that holds the children.
    QWidget* Content() const;
    // The pane whose content widget this is, or none.
    static TPatternedScrollBox* OfContent(const QWidget* content);

    const QImage& Tile() const { return tile_; }
    // Keeps a copy: later changes of the given picture do not change the pattern.
    void SetTile(const QImage& tile);
    double TileShiftPercent() const { return shiftPercent_; }
    void SetTileShiftPercent(double percent);

    int HorzPosition() const;
    int VertPosition() const;
    // The visible area's size.
    int ClientWidth() const;
    int ClientHeight() const;

    // Paints the tiles of the content rectangle r (in content coordinates).
    void PaintTiles(QPainter& painter, const QRect& r) const;
    // Sizes the content to hold the visible area and every visible child.
    void UpdateContentSize();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ContentWidget;

    ContentWidget* content_;
    QImage tile_;
    double shiftPercent_ = 23.0;
    bool sizing_ = false;
};
