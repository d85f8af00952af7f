/*
 * Creates one menu item or toolbar button per call, sets its object name and its caption or hint,
 * and returns it to the caller.
 */
#include "app/MainFormItems.h"

#include <QMenu>

#include "toolbars/Toolbar.h"
#include "toolbars/ToolbarButton.h"

namespace pf {

QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    // An empty sequence, the default, leaves the item without a shortcut.
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    return item;
}

TToolbarButtonKS* AddButton(TToolbarKS* bar, const char* name, Glyph glyph, const QString& hint)
{
    auto* b = new TToolbarButtonKS(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->SetGlyph(MakeGlyph(glyph));
    b->setToolTip(hint);
    return b;
}

} // namespace pf
