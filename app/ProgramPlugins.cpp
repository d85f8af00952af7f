/*
 * Fills a menu with the plug-ins found by registration, each entry reporting its maker index
 * through the caller's callback, and keeps the hosting's user-interface object alive between
 * fills.
 */
#include "app/ProgramPlugins.h"

#include <QMainWindow>
#include <QMenu>

#include "vst/VSTPluginScan.h"
#include "vst/VSTUserInterface.h"

namespace pf {
namespace {

// The main window a menu belongs to: its boxes go over it.
QWidget* OwningWindow(QMenu& menu)
{
    for (QWidget* w = menu.parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<QMainWindow*>(w))
            return w;
    }
    return nullptr;
}

class ProgramPluginMenu final : public PluginMenu {
public:
    bool Fill(QMenu& menu, const std::function<void(int makerIndex)>& create) override
    {
        // Made before the plug-ins are registered and kept for later fills, so it stays with the
        // main window of the first menu filled.
        if (!ui_)
            ui_ = std::make_unique<VSTUserInterface>(OwningWindow(menu));
        VSTMenuItem tree;
        // On false the menu has not been touched and the user-interface object stays for the next
        // try.
        if (!RegisterVSTPlugins(tree))
            return false;
        FillVSTPluginMenu(menu, tree, create);
        return true;
    }

private:
    std::unique_ptr<VSTUserInterface> ui_;
};

} // namespace

std::unique_ptr<PluginMenu> MakeProgramPluginMenu()
{
    return std::make_unique<ProgramPluginMenu>();
}

} // namespace pf
