// The main window's menus, toolbars and status bar as designed, the contraption menus built from
// the registered makers, and the refresh of the File, View and Toolbars menus as they open.
// (The toolbar set's and the patcher pane's headers cannot meet in one file: the patcher's popups
// are built with the patcher's commands.)

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include "app/ContentArea.h"
#include "app/CpuLoadPanel.h"
#include "app/Glyphs.h"
#include "app/MainFormItems.h"
#include "app/PaneLayout.h"
#include "app/Prompter.h"
#include "app/StatusTextPanel.h"
#include "app/TMainForm.h"
#include "controls/KSMeter.h"
#include "engine/RealTimeEng.h"
#include "patch/PFDocument.h"
#include "toolbars/Dock.h"
#include "toolbars/Toolbar.h"
#include "toolbars/ToolbarButton.h"

using pf::AddButton;
using pf::AddItem;

namespace {

// A menu caption shows '&' only when doubled.
QString MenuText(const std::string& text)
{
    return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Order matters: the meter bars in BuildToolbars each take kMeters / 2 consecutive entries, so the
// inputs fill the first half and the outputs the second. Each name is also the stem of other
// texts, as "AuxIn1" gives the object name "AuxIn1Meter" and the tooltip "AuxIn1 Levels".
const char* const kMeterNames[TMainForm::kMeters] = {
    "SoundIn", "AuxIn1",  "AuxIn2",  "AuxIn3",  "AuxIn4",  "AuxIn5",  "AuxIn6",  "AuxIn7",
    "SoundOut", "AuxOut1", "AuxOut2", "AuxOut3", "AuxOut4", "AuxOut5", "AuxOut6", "AuxOut7",
};

} // namespace

// Each action gets an object name here, and later code reaches it through Item() with the same
// text, so renaming one means changing both places. Items that depend on an optional service start
// disabled when that service is null; those whose state varies are refreshed by the aboutToShow
// handlers connected here.
void TMainForm::BuildMenus()
{
    QMenuBar* bar = menuBar();

    fileMenu_ = bar->addMenu(QStringLiteral("&File"));
    fileMenu_->setObjectName("FileMenu");
    connect(AddItem(fileMenu_, "FileNewItem", "&New", QKeySequence("Ctrl+N")), &QAction::triggered, this,
            [this] { FileNew(); });
    connect(AddItem(fileMenu_, "FileOpenItem", "&Open...", QKeySequence("Ctrl+O")), &QAction::triggered, this,
            [this] { FileOpen(); });
    reopenMenu_ = fileMenu_->addMenu(QStringLiteral("&Reopen"));
    reopenMenu_->setObjectName("FileReopenMenu");
    reopenMenu_->menuAction()->setObjectName("FileReopenItem");
    // There is nothing to reopen until FileMenuAboutToShow has filled the submenu, which it does
    // anew at each opening of the File menu.
    reopenMenu_->menuAction()->setEnabled(false);
    connect(AddItem(fileMenu_, "FileRevertItem", "Revert"), &QAction::triggered, this, [this] { FileRevert(); });
    fileMenu_->addSeparator();
    connect(AddItem(fileMenu_, "FileSaveItem", "&Save", QKeySequence("Ctrl+S")), &QAction::triggered, this,
            [this] { FileSave(); });
    connect(AddItem(fileMenu_, "FileSaveAsItem", "Save &As..."), &QAction::triggered, this, [this] { FileSaveAs(); });
    fileMenu_->addSeparator();
    connect(AddItem(fileMenu_, "ExportAsWaveItem", "&Export as Wave File...", QKeySequence("Ctrl+E")),
            &QAction::triggered, this, [this] { FileExportAsWave(); });
    fileMenu_->addSeparator();
    connect(AddItem(fileMenu_, "FileExitItem", "E&xit"), &QAction::triggered, this, [this] { FileExit(); });
    connect(fileMenu_, &QMenu::aboutToShow, this, [this] { FileMenuAboutToShow(); });
    // Stays off until FileMenuAboutToShow has asked the engine whether an export is possible.
    Item("ExportAsWaveItem")->setEnabled(false);

    editMenu_ = bar->addMenu(QStringLiteral("&Edit"));
    editMenu_->setObjectName("EditMenu");
    connect(AddItem(editMenu_, "UndoItem", "&Undo", QKeySequence("Ctrl+Z")), &QAction::triggered, this,
            [this] { EditUndo(); });
    connect(AddItem(editMenu_, "RedoItem", "&Redo", QKeySequence("Ctrl+Y")), &QAction::triggered, this,
            [this] { EditRedo(); });
    editMenu_->addSeparator();
    connect(AddItem(editMenu_, "CutItem", "Cu&t", QKeySequence("Ctrl+X")), &QAction::triggered, this,
            [this] { EditCut(); });
    connect(AddItem(editMenu_, "CopyItem", "&Copy", QKeySequence("Ctrl+C")), &QAction::triggered, this,
            [this] { EditCopy(); });
    connect(AddItem(editMenu_, "PasteItem", "&Paste", QKeySequence("Ctrl+V")), &QAction::triggered, this,
            [this] { EditPaste(); });
    editMenu_->addSeparator();
    connect(AddItem(editMenu_, "ClearItem", "Cle&ar", QKeySequence(Qt::Key_Delete)), &QAction::triggered, this,
            [this] { EditClear(); });
    connect(AddItem(editMenu_, "SelectAllItem", "Select A&ll", QKeySequence("Ctrl+A")), &QAction::triggered, this,
            [this] { EditSelectAll(); });
    editMenu_->addSeparator();
    QAction* settings = AddItem(editMenu_, "SettingsItem", "&Settings...", QKeySequence(Qt::Key_F4));
    connect(settings, &QAction::triggered, this, [this] {
        if (services_.settings)
            Guarded([&] { services_.settings->Run(this); });
        // Applied settings may have restarted audio, or left it off.
        UpdateTransportControls();
    });
    // The item is grayed without a settings service, and the handler tests the pointer again
    // before using it.
    settings->setEnabled(services_.settings != nullptr);
    // These begin disabled, as do their toolbar twins in BuildToolbars. A disabled action ignores
    // its shortcut too, so Ctrl+Z or Delete does not reach the handlers here until the action is
    // enabled.
    for (const char* name : {"UndoItem", "RedoItem", "CutItem", "CopyItem", "PasteItem", "ClearItem", "SelectAllItem"})
        Item(name)->setEnabled(false);

    viewMenu_ = bar->addMenu(QStringLiteral("&View"));
    viewMenu_->setObjectName("ViewMenu");
    toolbarsMenu_ = viewMenu_->addMenu(QStringLiteral("&Toolbars"));
    toolbarsMenu_->setObjectName("ToolbarsMenu");
    toolbarsMenu_->menuAction()->setObjectName("ToolbarsItem");
    // Holds a pointer to the member, not the toolbar's address, so the table can be built while
    // the toolbar members are still unset. The toolbar is looked up when the item is clicked.
    struct ToolbarItem {
        const char* name;
        const char* caption;
        TToolbarKS* TMainForm::*toolbar;
    };
    for (const ToolbarItem& t : {ToolbarItem{"StandardItem", "Standard", &TMainForm::standardToolbar_},
                                 ToolbarItem{"TransportItem", "Transport", &TMainForm::transportToolbar_},
                                 ToolbarItem{"ViewsItem", "Views", &TMainForm::viewsToolbar_},
                                 ToolbarItem{"InputMetersItem", "Input Meters", &TMainForm::inputMetersToolbar_},
                                 ToolbarItem{"OutputMetersItem", "Output Meters", &TMainForm::outputMetersToolbar_}}) {
        QAction* item = AddItem(toolbarsMenu_, t.name, QString::fromLatin1(t.caption));
        item->setCheckable(true);
        // Qt flips the check of a checkable action before triggered arrives. The handler ignores
        // that state, asks the toolbar itself, and lets SetToolbarVisible put the checks right
        // afterwards.
        connect(item, &QAction::triggered, this, [this, toolbar = t.toolbar] {
            TToolbarKS* bar = this->*toolbar;
            SetToolbarVisible(bar, !bar->Visible());
        });
    }
    toolbarsMenu_->addSeparator();
    connect(AddItem(toolbarsMenu_, "ConfigureLevelMetersItem", "Configure Level Meters..."), &QAction::triggered,
            this, [this] { ConfigureLevelMetersItemClick(); });
    connect(toolbarsMenu_, &QMenu::aboutToShow, this, [this] { ToolbarsMenuAboutToShow(); });

    QAction* statusItem = AddItem(viewMenu_, "StatusBarItem", "&Status Bar");
    statusItem->setCheckable(true);
    statusItem->setChecked(true);
    // isVisibleTo(this) tells whether the bar would show along with the window, so the answer
    // holds even while the window itself is hidden, where isVisible() would be false. Setting the
    // check from inside the handler cannot loop, because setChecked emits toggled but not
    // triggered.
    connect(statusItem, &QAction::triggered, this, [this, statusItem] {
        statusBar()->setVisible(!statusBar()->isVisibleTo(this));
        statusItem->setChecked(statusBar()->isVisibleTo(this));
    });
    viewMenu_->addSeparator();
    // The position in this table is the pane number handed to TogglePane, so the order must match
    // the Pane enum and the views table in BuildToolbars. The fourth row, for example, is index 3,
    // the notes window, on F8.
    const struct {
        const char* name;
        const char* caption;
        Qt::Key key;
    } panes[] = {{"PatcherPaneItem", "&Patcher", Qt::Key_F5},
                 {"PropertiesPaneItem", "P&roperties", Qt::Key_F6},
                 {"AutomationPaneItem", "&Automation", Qt::Key_F7},
                 {"NotesWindowItem", "&Notes", Qt::Key_F8}};
    for (int i = 0; i < 4; ++i) {
        QAction* item = AddItem(viewMenu_, panes[i].name, QString::fromLatin1(panes[i].caption), QKeySequence(panes[i].key));
        item->setCheckable(true);
        // The check follows the pane, not the click.
        connect(item, &QAction::triggered, this, [this, i] { TogglePane(i); });
    }
    viewMenu_->addSeparator();
    QAction* scroll = AddItem(viewMenu_, "ScrollAutomationWithPlaybackItem", "S&croll Automation with Playback");
    scroll->setCheckable(true);
    scroll->setEnabled(services_.automation != nullptr);
    // Uses toggled rather than triggered, so the automation pane is told of a change of the check
    // made by code as well as one made by a click. Setting the check to the value it already has
    // sends nothing.
    connect(scroll, &QAction::toggled, this, [this](bool on) {
        if (services_.automation)
            services_.automation->SetScrollWithPlayback(on);
    });
    viewMenu_->addSeparator();
    connect(AddItem(viewMenu_, "VolumeControlItem", "&Volume Control..."), &QAction::triggered, this, [this] {
        // The warning appears only when the control is available and still fails to launch. When
        // it is not available the click does nothing, and ViewMenuAboutToShow grays the item.
        if (volumeControl_.Available() && !volumeControl_.Launch())
            pf::CurrentPrompter().Inform(this, QStringLiteral("Pebblefuzz"),
                                         QStringLiteral("The volume control could not be started."),
                                         pf::PromptIcon::Warning);
    });
    connect(viewMenu_, &QMenu::aboutToShow, this, [this] { ViewMenuAboutToShow(); });

    // The menu bar shows menus in the order they are added, so a menu added to it by this call
    // lands between View and Help.
    BuildControlMenu();

    helpMenu_ = bar->addMenu(QStringLiteral("&Help"));
    helpMenu_->setObjectName("HelpMenu");
    QAction* topics = AddItem(helpMenu_, "HelpTopicsItem", "&Help Topics");
    connect(topics, &QAction::triggered, this, [this] { HelpTopics(); });
    topics->setEnabled(services_.help != nullptr);
    helpMenu_->addSeparator();
    QAction* about = AddItem(helpMenu_, "HelpAboutItem", "&About Pebblefuzz");
    connect(about, &QAction::triggered, this, [this] {
        if (services_.about)
            Guarded([&] { services_.about->Run(this); });
    });
    about->setEnabled(services_.about != nullptr);
    // F1 anywhere in the window but an editor window (which opens its contraption's page): the
    // help's contents.
    auto* f1 = new QAction(this);
    f1->setObjectName("HelpKey");
    f1->setShortcut(QKeySequence(Qt::Key_F1));
    f1->setEnabled(services_.help != nullptr);
    connect(f1, &QAction::triggered, this, [this] { HelpTopics(); });
    // The action sits in no menu, and a Qt shortcut works only while its action belongs to a
    // widget, so it is added to the window itself.
    addAction(f1);
}

// Needs topDock_ to exist already. The standard bar goes on row 0 and the views and meter bars
// share row 1. The button and meter arrays filled here are indexed by pane number and by meter
// number, and SyncPaneControls relies on the first of them being complete.
void TMainForm::BuildToolbars()
{
    standardToolbar_ = new TToolbarKS(this);
    standardToolbar_->setObjectName("StandardToolbar");
    standardToolbar_->SetCaption("Standard");
    standardToolbar_->SetDefaultDock(topDock_);
    newButton_ = AddButton(standardToolbar_, "NewToolButton", pf::Glyph::New, "New");
    openButton_ = AddButton(standardToolbar_, "OpenToolButton", pf::Glyph::Open, "Open");
    saveButton_ = AddButton(standardToolbar_, "SaveToolButton", pf::Glyph::Save, "Save");
    new TToolbarSepKS(standardToolbar_);
    cutButton_ = AddButton(standardToolbar_, "CutToolButton", pf::Glyph::Cut, "Cut");
    copyButton_ = AddButton(standardToolbar_, "CopyToolButton", pf::Glyph::Copy, "Copy");
    pasteButton_ = AddButton(standardToolbar_, "PasteToolButton", pf::Glyph::Paste, "Paste");
    new TToolbarSepKS(standardToolbar_);
    undoButton_ = AddButton(standardToolbar_, "UndoToolButton", pf::Glyph::Undo, "Undo");
    redoButton_ = AddButton(standardToolbar_, "RedoToolButton", pf::Glyph::Redo, "Redo");
    newButton_->OnClick = [this](TToolbarButtonKS*) { FileNew(); };
    openButton_->OnClick = [this](TToolbarButtonKS*) { FileOpen(); };
    saveButton_->OnClick = [this](TToolbarButtonKS*) { FileSave(); };
    cutButton_->OnClick = [this](TToolbarButtonKS*) { EditCut(); };
    copyButton_->OnClick = [this](TToolbarButtonKS*) { EditCopy(); };
    pasteButton_->OnClick = [this](TToolbarButtonKS*) { EditPaste(); };
    undoButton_->OnClick = [this](TToolbarButtonKS*) { EditUndo(); };
    redoButton_->OnClick = [this](TToolbarButtonKS*) { EditRedo(); };
    // Matches the disabled Edit items in BuildMenus, so menu and toolbar start out agreeing. New,
    // Open and Save are left enabled.
    for (TToolbarButtonKS* b : {cutButton_, copyButton_, pasteButton_, undoButton_, redoButton_})
        b->setEnabled(false);
    // Row and position are given before SetDockedTo, here and for the other bars, so a bar already
    // knows its place when it joins the dock.
    standardToolbar_->SetDockRow(0);
    standardToolbar_->SetDockPos(0);
    standardToolbar_->SetDockedTo(topDock_);

    viewsToolbar_ = new TToolbarKS(this);
    viewsToolbar_->setObjectName("ViewsToolbar");
    viewsToolbar_->SetCaption("Views");
    viewsToolbar_->SetDefaultDock(topDock_);
    // Same order as the Pane enum, since the row number becomes the argument of TogglePane.
    const struct {
        const char* name;
        pf::Glyph glyph;
        const char* hint;
    } views[] = {{"PatcherPaneToolButton", pf::Glyph::Patcher, "Patcher"},
                 {"PropertiesPaneToolButton", pf::Glyph::Properties, "Properties"},
                 {"AutomationPaneToolButton", pf::Glyph::Automation, "Automation"},
                 {"NotesWindowToolButton", pf::Glyph::Notes, "Notes"}};
    for (int i = 0; i < 4; ++i) {
        TToolbarButtonKS* b = AddButton(viewsToolbar_, views[i].name, views[i].glyph, views[i].hint);
        // Each button gets a group of its own, 10 to 13, so pressing one does not release the
        // others. Being alone in its group, it needs AllowAllUp in order to come up again when its
        // pane is hidden.
        b->SetGroupIndex(10 + i);
        b->SetAllowAllUp(true);
        b->OnClick = [this, i](TToolbarButtonKS*) { TogglePane(i); };
        // Kept by pane number, so that SyncPaneControls can press or release the button of pane i.
        viewButtons_[static_cast<std::size_t>(i)] = b;
    }
    viewsToolbar_->SetDockRow(1);
    viewsToolbar_->SetDockPos(0);
    viewsToolbar_->SetDockedTo(topDock_);

    BuildTransportToolbar();

    // One popup serves both meter bars. It belongs to the window, not to either bar.
    metersPopup_ = new QMenu(this);
    metersPopup_->setObjectName("MetersPopup");
    connect(AddItem(metersPopup_, "MetersPopupConfigureItem", "Configure Level Meters..."), &QAction::triggered, this,
            [this] { ConfigureLevelMetersItemClick(); });
    // Builds one docked bar holding half of the meters, starting at number first. The two calls
    // below differ only in names, starting number and position.
    auto meterBar = [this](const char* name, const char* caption, int first, int row, int pos) {
        auto* bar = new TToolbarKS(this);
        bar->setObjectName(QString::fromLatin1(name));
        bar->SetCaption(QString::fromLatin1(caption));
        bar->SetDefaultDock(topDock_);
        // With sixteen meters the input bar covers 0 to 7 and the output bar 8 to 15, so the one
        // left visible is "SoundIn" in the first and "SoundOut" in the second.
        for (int i = first; i < first + kMeters / 2; ++i) {
            auto* m = new KSMeter(bar);
            const QString pair = QString::fromLatin1(kMeterNames[i]);
            m->setObjectName(pair + QStringLiteral("Meter"));
            m->resize(77, 22);
            m->SetOrientation(trHorizontal);
            m->SetSegmentCount(14);
            m->SetChannelCount(2);
            m->SetCaption(pair);
            m->setToolTip(pair + QStringLiteral(" Levels"));
            // As designed only the main pair's meters show.
            m->setVisible(i == first);
            // Both bars store into the same array, at the meter's overall number rather than its
            // place within the bar.
            meters_[static_cast<std::size_t>(i)] = m;
        }
        // The meters follow the dock's direction.
        bar->OnDockChangingHidden = [this](TCustomToolWindowKS* sender, TDockKS* to) {
            ToolbarDockChangingHidden(sender, to);
        };
        bar->OnDockChanged = [this](TCustomToolWindowKS*) { ToolbarDockChanged(); };
        // Makes Qt emit customContextMenuRequested instead of handling the right click itself. The
        // point arrives in the bar's own coordinates while popup() expects screen coordinates,
        // hence the mapping.
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, this,
                [this, bar](const QPoint& at) { metersPopup_->popup(bar->mapToGlobal(at)); });
        bar->SetDockRow(row);
        bar->SetDockPos(pos);
        bar->SetDockedTo(topDock_);
        return bar;
    };
    // Both go on row 1 to the right of the views bar at position 0: inputs at 120, outputs at 220.
    inputMetersToolbar_ = meterBar("InputMetersToolbar", "Input Meters", 0, 1, 120);
    outputMetersToolbar_ = meterBar("OutputMetersToolbar", "Output Meters", kMeters / 2, 1, 220);
}

void TMainForm::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(true);
    // The CPU load, then the words in all the room the window leaves them (cut with "..." where that
    // is too little).
    cpuPanel_ = new CpuLoadPanel(bar);
    cpuPanel_->setFixedWidth(110);
    statusText_ = new StatusTextPanel(bar);
    statusText_->setMinimumWidth(100);
    // The counter serves three purposes: object name suffix, stretch factor and index in
    // statusPanels_. The CPU panel is 0, so it has no stretch and keeps its fixed 110 pixels; the
    // text panel is 1 and takes the remaining width. Swapping the panels or adding one therefore
    // changes the layout as well as the names.
    int i = 0;
    // The casts give the list a single element type, which the braces need because the two panels
    // are of different classes.
    for (QLabel* panel : {static_cast<QLabel*>(cpuPanel_), static_cast<QLabel*>(statusText_)}) {
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addWidget(panel, i);
        statusPanels_[static_cast<std::size_t>(i++)] = panel;
    }
}

// Needs newMenu_ to exist and does nothing without a document, since the makers are read from it.
// It only appends and never clears newMenu_, so a second call would repeat the entries. The step
// that disables empty categories has to come last, after both makers and plugins have been added.
void TMainForm::BuildContraptionMenus()
{
    PFDocument* doc = Document();
    if (!doc)
        return;
    // Created up front so that these categories keep this order whatever order the makers are
    // registered in. Any other category is appended after them when its first maker turns up.
    for (const char* category : {"Input / Output", "Signal Generators", "Effects", "Filters", "Mixers", "Busses"})
        newMenu_->addMenu(QString::fromLatin1(category));
    for (int i = 0; i < doc->MakerCount(); ++i) {
        std::string type;
        std::string category;
        // Skipping a maker does not renumber the rest: the items carry the maker's own index, so
        // if maker 2 is skipped the next item still stands for maker 3.
        if (!doc->GetMakerInfo(i, type, category))
            continue;
        QMenu* parent = newMenu_;
        // A maker with no category goes straight into newMenu_, beside the submenus.
        if (!category.empty()) {
            parent = nullptr;
            // title() returns the caption as it was set, with the ampersands still doubled, so the
            // category has to be doubled before comparing. "Mix & Pan" is stored as "Mix && Pan";
            // compared undoubled it would never match, and each of its makers would get a new
            // submenu. The comparison is exact, including case.
            const QString title = MenuText(category);
            for (QAction* a : newMenu_->actions()) {
                if (a->menu() && a->menu()->title() == title) {
                    parent = a->menu();
                    break;
                }
            }
            if (!parent)
                parent = newMenu_->addMenu(title);
        }
        QAction* item = parent->addAction(MenuText(type));
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, i] { AddContraptionFromMenu(i); });
    }
    if (services_.plugins) {
        // Being a child of newMenu_ gives the menu an owner but does not display it. It is filled
        // first and appears only after addMenu below, so an empty plugin list leaves no entry.
        auto* plugins = new QMenu(QStringLiteral("VST Plugins"), newMenu_);
        plugins->setObjectName("PluginsMenu");
        bool any = false;
        // The flag stays false unless Fill returns true, so a Fill that does not complete ends in
        // the same branch as one that finds nothing. The indexes it reports go to the same
        // AddContraptionFromMenu as the maker numbers.
        Guarded([&] { any = services_.plugins->Fill(*plugins, [this](int index) { AddContraptionFromMenu(index); }); });
        if (any) {
            newMenu_->addMenu(plugins);
            // Set only once the menu is really in place, so the member never points at the one
            // deleted in the other branch.
            pluginsMenu_ = plugins;
        } else {
            delete plugins;
        }
    }
    // A category that no type fills yet cannot be opened.
    for (QAction* a : newMenu_->actions()) {
        // Entries without a submenu are contraption types of no category, and keep their state.
        if (a->menu())
            a->setEnabled(!a->menu()->actions().isEmpty());
    }
}

// Each state starts as false and is raised only by an answer from the document or the engine, so
// with no document Save and Revert are both gray.
void TMainForm::FileMenuAboutToShow()
{
    PFDocument* doc = Document();
    bool save = false;
    bool revert = false;
    if (doc)
        doc->GetSaveRevertState(save, revert);
    Item("FileSaveItem")->setEnabled(save);
    Item("FileRevertItem")->setEnabled(revert);
    // Emptied first, as BuildMenu would otherwise add to the entries from the previous opening.
    reopenMenu_->clear();
    if (services_.recentDocuments)
        services_.recentDocuments->BuildMenu(*reopenMenu_, [this](const std::string& path) { ReopenDocument(path); });
    // Derived from the entries themselves, which covers both an empty list and no recent documents
    // service.
    reopenMenu_->menuAction()->setEnabled(!reopenMenu_->actions().isEmpty());
    bool canExport = false;
    // Asks the engine only if there is an export service to do the work. If the question fails,
    // canExport keeps its false and the item is disabled.
    if (services_.exportWave)
        Guarded([&] { canExport = engine_.CanExportAsWave(); });
    Item("ExportAsWaveItem")->setEnabled(canExport);
}

// Both values are read again at each opening, because the bar's visibility and the volume
// control's availability may have changed since the last one.
void TMainForm::ViewMenuAboutToShow()
{
    Item("StatusBarItem")->setChecked(statusBar()->isVisibleTo(this));
    Item("VolumeControlItem")->setEnabled(volumeControl_.Available());
}

// Also called by SetToolbarVisible, not just when the menu opens. setChecked does not emit
// triggered, so updating the checks cannot toggle a toolbar.
void TMainForm::ToolbarsMenuAboutToShow()
{
    Item("StandardItem")->setChecked(standardToolbar_->Visible());
    Item("TransportItem")->setChecked(transportToolbar_->Visible());
    Item("ViewsItem")->setChecked(viewsToolbar_->Visible());
    Item("InputMetersItem")->setChecked(inputMetersToolbar_->Visible());
    Item("OutputMetersItem")->setChecked(outputMetersToolbar_->Visible());
}

// Refreshes all five checks from the toolbars' real state, which also overrides the flip Qt made
// to the clicked item.
void TMainForm::SetToolbarVisible(TToolbarKS* toolbar, bool visible)
{
    toolbar->SetVisible(visible);
    ToolbarsMenuAboutToShow();
}
