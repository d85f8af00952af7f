#pragma once
// The main window's menu items and toolbar buttons, each with its object name (the layout store
// and the tests find them by it).

#include <QKeySequence>
#include <QString>

#include "app/Glyphs.h"

class QAction;
class QMenu;
class TToolbarKS;
class TToolbarButtonKS;

namespace pf {

QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {});
TToolbarButtonKS* AddButton(TToolbarKS* bar, const char* name, Glyph glyph, const QString& hint);

} // namespace pf
