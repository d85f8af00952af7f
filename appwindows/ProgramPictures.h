#pragma once
// The program's own pictures, drawn in code: its icon (a pebble with a wave) and the picture of the
// splash window.
//
// User-interface thread only.

#include <QPixmap>

namespace pf {

QPixmap ProgramIcon(int size);
// The splash window's picture: the program's name over a wave.
QPixmap SplashPicture(QSize size);

} // namespace pf
