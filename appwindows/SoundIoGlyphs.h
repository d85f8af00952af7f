#pragma once
// The pictures of the SoundIn and SoundOut editor windows, drawn in code: the transport glyphs
// "PLAY", "PAUSE", "STOP", "RECORD" and "REC_PAUSED", the file buttons' "OPEN" and "CLOSE", and
// the file icons "ZBLANK" (no file), "SMALLWAVEFILE" (a usable soundfile) and
// "SMALLEXCLAMATION" (a file that cannot be used). Glyphs are 16 x 16 on a transparent
// background; an unknown name gives an empty picture.
//
// A GlyphButton and an IconLabel show one such picture and remember its name, which is what the
// windows' logic (and its tests) speak of.
//
// User-interface thread only.

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QToolButton>

namespace pf {

QPixmap SoundIoGlyph(const QString& name);

class GlyphButton : public QToolButton {
    Q_OBJECT

public:
    explicit GlyphButton(const QString& glyph = QString(), QWidget* parent = nullptr);
    void SetGlyph(const QString& glyph);
    const QString& Glyph() const { return glyph_; }

private:
    QString glyph_;
};

class IconLabel : public QLabel {
    Q_OBJECT

public:
    explicit IconLabel(QWidget* parent = nullptr);
    void SetIcon(const QString& icon);
    const QString& Icon() const { return icon_; }

private:
    QString icon_;
};

} // namespace pf
