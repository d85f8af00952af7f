/*
 * Builds the modal settings dialog and moves values between its controls, a set of working copies
 * and the audio engine. FormShow copies engine state in, the control handlers change the copies
 * and enable Apply, and Apply pushes them out, then reads back what the engine holds. The Apply
 * button's enabled state doubles as the record that something changed, so OkButtonClick consults
 * it. Selecting buffer values runs the same handlers as a user's edit, so FormShow and Apply
 * settle that button afterwards. Each audio pair has a chosen flag, and Apply sends the engine
 * just the flagged pairs.
 */
#include "app/TSettingsForm.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/DialogRunner.h"
#include "app/Prompter.h"
#include "app/SettingsFormText.h"
#include "app/TDirectorySelectionForm.h"
#include "controls/FileDialogs.h"
#include "controls/KSNumberEdit.h"
#include "engine/RealTimeEng.h"
#include "engine/SoundfileSearchPaths.h"

namespace {

constexpr int kRowHeight = 19;

// ComboValue reads these texts back as numbers, so each must be a plain whole number without a
// unit or separator.
const char* const kBufferSizes[] = {"2048", "4096", "8192", "16384", "32768", "65536"};
const char* const kBufferCounts[] = {"2", "3", "4", "5", "6", "7", "8"};

// The hourglass while devices stop and start.
class BusyCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
    // supplies it on an exception too, and copying is deleted because a second destructor would
    // pop once too often.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Row 0 gets firstPair as it stands and later rows get auxPrefix with the row number, so
// "SoundOut" and "AuxOut" give SoundOut, AuxOut1 and so on up to AuxOut7.
QTableWidget* MakeGrid(QWidget* parent, const char* name, const char* firstPair, const char* auxPrefix)
{
    auto* grid = new QTableWidget(TSettingsForm::kPairs, 2, parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid->setColumnWidth(0, 69);
    grid->setColumnWidth(1, 177);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setShowGrid(true);
    grid->setBackgroundRole(QPalette::Window);
    // With the scroll bars off, every row has to fit: 8 rows of 19 make 152 pixels, plus the frame
    // at top and bottom.
    grid->setFixedHeight(TSettingsForm::kPairs * kRowHeight + 2 * grid->frameWidth());
    for (int row = 0; row < TSettingsForm::kPairs; ++row) {
        const QString pair = row == 0 ? QString::fromLatin1(firstPair)
                                      : QString::fromLatin1(auxPrefix) + QString::number(row);
        auto* label = new QTableWidgetItem(QStringLiteral(" ") + pair);
        label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid->setItem(row, 0, label);
        // The device cell starts empty but must exist, because FillGrid sets its text without
        // checking for a null item.
        auto* device = new QTableWidgetItem;
        device->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid->setItem(row, 1, device);
    }
    // The pair names in full, whatever the font.
    grid->resizeColumnToContents(0);
    // At least 69 pixels, or the measured width plus 4: a measured 80 gives 84, while 50 stays at
    // 69.
    grid->setColumnWidth(0, std::max(69, grid->columnWidth(0) + 4));
    grid->setMinimumWidth(grid->columnWidth(0) + 177 + 2 * grid->frameWidth());
    return grid;
}

QComboBox* MakeCombo(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    return combo;
}

QLabel* MakeLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Gives the path in the 8-bit encoding the platform uses for file names, the form Apply hands to
// the search list.
std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The directory as the search list keeps it: clean, with one trailing '/'.
QString DirectoryEntry(const QString& directory)
{
    // cleanPath drops a trailing slash except on the root, so the test below adds one to "/a/b"
    // but leaves "/" from becoming "//".
    QString clean = QDir::cleanPath(directory);
    if (!clean.endsWith(QLatin1Char('/')))
        clean += QLatin1Char('/');
    return clean;
}

} // namespace

TSettingsForm::TSettingsForm(TRealTimeEngine& engine, QWidget* parent, HelpRequest help, DirectoryChooser chooseDirectory)
    : QDialog(parent), engine_(engine), helpRequest_(std::move(help)),
      chooseDirectory_(chooseDirectory ? std::move(chooseDirectory) : DirectoryChooser(&TDirectorySelectionForm::Choose))
{
    setObjectName("SettingsForm");
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);

    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");
    // The page builders run before apply_ exists, so nothing they do may reach EnableApplyButton,
    // which uses that pointer unchecked. They therefore connect the buffer combos after filling
    // them.
    pages_->addTab(BuildDevicePage(true), QStringLiteral("Audio Output"));
    pages_->addTab(BuildDevicePage(false), QStringLiteral("Audio Input"));
    // The doubled ampersand shows as a single one; a lone ampersand would mark a shortcut key.
    pages_->addTab(BuildMidiPage(), QStringLiteral("MIDI && Sync"));
    pages_->addTab(BuildDirectoriesPage(), QStringLiteral("Directories"));

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName("OkButton");
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName("CancelButton");
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setObjectName("ApplyButton");
    // Push buttons in a dialog are auto-default, so without this Enter would press Apply when it
    // has the focus instead of OK.
    apply_->setAutoDefault(false);
    help_ = new QPushButton(QStringLiteral("&Help"), this);
    help_->setObjectName("HelpButton");
    help_->setAutoDefault(false);
    // Without a help handler the button is greyed out; the click handler tests it again, since
    // calling an empty std::function throws.
    help_->setEnabled(helpRequest_ != nullptr);
    connect(ok_, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
    connect(help_, &QPushButton::clicked, this, [this] {
        if (helpRequest_)
            helpRequest_(kHelpContext);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {ok_, cancel_, apply_, help_})
        buttons->addWidget(b);
    auto* rows = new QVBoxLayout(this);
    rows->addWidget(pages_, 1);
    rows->addLayout(buttons);

    // The device box shows over the grid's current row while the grid (or the box) has the focus;
    // elsewhere the row's text with its channels shows. A popup list keeps things as they are.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The new focus widget is null when the application loses the focus, and an open popup
        // list is a window of its own. Returning in both cases keeps the device box from being
        // hidden while its own list is open.
        if (!now || now->window() != this)
            return;
        if (now == outputGrid_ || now == outputCombo_)
            PlaceDeviceCombo(true);
        else
            outputCombo_->hide();
        if (now == inputGrid_ || now == inputCombo_)
            PlaceDeviceCombo(false);
        else
            inputCombo_->hide();
    });
    apply_->setEnabled(false);
}

// Serves both sides: the widgets are made as locals, and the branch at the end stores them in the
// output or input members.
QWidget* TSettingsForm::BuildDevicePage(bool output)
{
    auto* page = new QWidget;
    page->setObjectName(output ? "OutputTabSheet" : "InputTabSheet");
    auto* group = new QGroupBox(output ? QStringLiteral("Output Device") : QStringLiteral("Input Devices"), page);
    QTableWidget* grid = output ? MakeGrid(group, "OutputGrid", "SoundOut", "AuxOut")
                                : MakeGrid(group, "InputGrid", "SoundIn", "AuxIn");
    // The box is a child of the viewport, not of the grid, so PlaceDeviceCombo can use cell
    // coordinates for its geometry without converting them.
    auto* combo = MakeCombo(grid->viewport(), output ? "OutputDeviceComboBox" : "InputDeviceComboBox");
    FillDeviceCombo(combo, output);
    combo->hide();
    auto* size = MakeCombo(group, output ? "OutBufferSizeComboBox" : "InBufferSizeComboBox");
    for (const char* item : kBufferSizes)
        size->addItem(QString::fromLatin1(item));
    auto* count = MakeCombo(group, output ? "OutBufferCountComboBox" : "InBufferCountComboBox");
    for (const char* item : kBufferCounts)
        count->addItem(QString::fromLatin1(item));
    QLabel* server = MakeLabel(group, output ? "OutServerLabel" : "InServerLabel");
    server->setWordWrap(true);
    server->hide();
    QLabel* duration = MakeLabel(group, output ? "OutBufferDurationLabel" : "InBufferDurationLabel");
    QLabel* latency = MakeLabel(group, output ? "OutLatencyLabel" : "InLatencyLabel");

    auto* layout = new QGridLayout(group);
    layout->addWidget(new QLabel(QStringLiteral("Devices:"), group), 0, 0, 1, 3);
    layout->addWidget(grid, 1, 0, 1, 3);
    layout->addWidget(server, 2, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Buffer size (bytes):"), group), 3, 0);
    layout->addWidget(size, 3, 1);
    layout->addWidget(duration, 3, 2);
    layout->addWidget(new QLabel(QStringLiteral("Number of buffers per device:"), group), 4, 0);
    layout->addWidget(count, 4, 1);
    layout->addWidget(latency, 4, 2);
    if (output) {
        overdrive_ = new QCheckBox(QStringLiteral("Overdrive"), group);
        overdrive_->setObjectName("OverdriveCheckBox");
        overdrive_->setToolTip(QStringLiteral("Keeps the audio thread at its high priority even when it falls behind"));
        // The clicked signal comes from the user and not from setChecked, so FormShow can set the
        // box without it counting as an edit.
        connect(overdrive_, &QCheckBox::clicked, this, [this] { EnableApplyButton(); });
        layout->addWidget(overdrive_, 5, 0, 1, 3);
    }
    layout->setColumnStretch(2, 1);
    auto* fill = new QVBoxLayout(page);
    fill->addWidget(group);
    fill->addStretch(1);

    // The row is -1 when the current cell is cleared, as FormShow does; that case is skipped here
    // and FormShow hides the boxes itself.
    connect(grid, &QTableWidget::currentCellChanged, this, [this, output](int row) {
        if (row >= 0)
            PlaceDeviceCombo(output);
    });
    // The activated signal is sent for a user's pick and not for setCurrentIndex. PlaceDeviceCombo
    // can thus preselect an item without marking the pair as chosen.
    connect(combo, &QComboBox::activated, this, [this, output, grid](int index) {
        const int row = grid->currentRow();
        if (row < 0)
            return;
        output ? ChooseOutputDevice(row, index) : ChooseInputDevice(row, index);
    });
    if (output) {
        outputGrid_ = grid;
        outputCombo_ = combo;
        outServer_ = server;
        outSize_ = size;
        outCount_ = count;
        outDuration_ = duration;
        outLatency_ = latency;
        // Connected after the lists are filled, because adding the first item moves the index from
        // -1 to 0. That would run OutUpdateDurations while the label members and apply_ are still
        // null.
        connect(size, &QComboBox::currentIndexChanged, this, [this] { OutUpdateDurations(); });
        connect(count, &QComboBox::currentIndexChanged, this, [this] { OutUpdateDurations(); });
    } else {
        inputGrid_ = grid;
        inputCombo_ = combo;
        inServer_ = server;
        inSize_ = size;
        inCount_ = count;
        inDuration_ = duration;
        inLatency_ = latency;
        connect(size, &QComboBox::currentIndexChanged, this, [this] { InUpdateDurations(); });
        connect(count, &QComboBox::currentIndexChanged, this, [this] { InUpdateDurations(); });
    }
    return page;
}

QWidget* TSettingsForm::BuildMidiPage()
{
    auto* page = new QWidget;
    page->setObjectName("MidiTabSheet");
    auto* group = new QGroupBox(QStringLiteral("MIDI Devices"), page);
    midiControllers_ = MakeCombo(group, "MidiControllersDeviceComboBox");
    midiSync_ = MakeCombo(group, "MidiSyncDeviceComboBox");
    syncOffset_ = new KSNumberEdit(group);
    syncOffset_->setObjectName("MidiSyncOffsetEdit");
    syncOffset_->SetMin(-10000.0);
    syncOffset_->SetMax(10000.0);
    syncOffset_->SetAutoIncrement(false);
    syncOffset_->SetIncrement(5.0);
    syncOffset_->setFixedWidth(90);
    // Set after the range and increment, so that setting those up cannot call EnableApplyButton
    // before apply_ has been created.
    syncOffset_->OnChange = [this](KSNumberEdit*, double) { EnableApplyButton(); };
    // Item 0 is the "(None)" entry, so a list index is one more than the device index: item 0
    // gives -1 for none, and item 1 gives device 0.
    connect(midiControllers_, &QComboBox::activated, this, [this](int index) { ChooseControllersDevice(index - 1); });
    connect(midiSync_, &QComboBox::activated, this, [this](int index) { ChooseSyncDevice(index - 1); });

    auto* layout = new QGridLayout(group);
    layout->addWidget(new QLabel(QStringLiteral("MIDI Controllers Device:"), group), 0, 0, 1, 3);
    layout->addWidget(midiControllers_, 1, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("MIDI Sync Device:"), group), 2, 0, 1, 3);
    layout->addWidget(midiSync_, 3, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Sync Offset:"), group), 4, 0);
    layout->addWidget(syncOffset_, 4, 1);
    layout->addWidget(new QLabel(QStringLiteral("( ms )"), group), 4, 2);
    layout->setColumnStretch(2, 1);
    auto* fill = new QVBoxLayout(page);
    fill->addWidget(group);
    fill->addStretch(1);
    return page;
}

QWidget* TSettingsForm::BuildDirectoriesPage()
{
    auto* page = new QWidget;
    page->setObjectName("DirectoriesTabSheet");
    auto* group = new QGroupBox(QStringLiteral("Soundfile Directories"), page);
    directories_ = new QListWidget(group);
    directories_->setObjectName("DirectoriesListBox");
    auto* add = new QPushButton(QStringLiteral("Add..."), group);
    add->setObjectName("AddButton");
    add->setAutoDefault(false);
    auto* remove = new QPushButton(QStringLiteral("Remove"), group);
    remove->setObjectName("RemoveButton");
    remove->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this] { AddDirectory(); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveDirectory(); });
    auto* rule = new QLabel(QStringLiteral("Soundfiles referenced within Pebblefuzz documents are stored in "
                                           "relative form if they are contained within directories or sub-directories "
                                           "of either: the directory the Pebblefuzz document is contained in, the "
                                           "directories listed above, or the Pebblefuzz application directory. "
                                           "Files are also searched for in that order."),
                            group);
    rule->setObjectName("Memo1");
    rule->setWordWrap(true);

    auto* layout = new QGridLayout(group);
    // The list spans three rows and the third takes the spare height, which keeps the two buttons
    // together at the top.
    layout->addWidget(directories_, 0, 0, 3, 1);
    layout->addWidget(add, 0, 1);
    layout->addWidget(remove, 1, 1);
    layout->addWidget(rule, 3, 0, 1, 2);
    layout->setRowStretch(2, 1);
    auto* fill = new QVBoxLayout(page);
    fill->addWidget(group);
    return page;
}

int TSettingsForm::Execute()
{
    // The dialog object is reused, so it must be refilled before each run; otherwise choices
    // dropped by Cancel would still show.
    FormShow();
    return pf::CurrentDialogRunner().Run(*this);
}

void TSettingsForm::FillDeviceCombo(QComboBox* combo, bool output)
{
    // Items are added in the engine's order with nothing in front, so an item's index is the
    // device index. ChooseOutputDevice, ChooseInputDevice and PlaceDeviceCombo depend on that.
    const KSWaveStream& stream = engine_.WaveStream();
    combo->clear();
    for (const std::string& name : output ? stream.OutputDeviceNames() : stream.InputDeviceNames())
        combo->addItem(QString::fromStdString(name));
}

// The order matters. Devices are refreshed before any list or index is read, and the chosen flags
// are cleared before the grids are filled, since FillGrid tests them. Apply is disabled near the
// end because setting the buffer combos runs the duration handlers, which enable it.
void TSettingsForm::FormShow()
{
    // The lists as they are now: a sound server, device or MIDI source that appeared since.
    engine_.RefreshDevices();
    FillDeviceCombo(outputCombo_, true);
    FillDeviceCombo(inputCombo_, false);
    KSWaveStream& stream = engine_.WaveStream();
    // A sound server whose devices cannot be listed is named.
    const QString server = QString::fromStdString(stream.SoundServerText());
    for (QLabel* label : {outServer_, inServer_}) {
        label->setText(server);
        label->setVisible(!server.isEmpty());
    }
    // 1. The devices of the pairs.
    for (int pair = 0; pair < kPairs; ++pair) {
        outDevices_[pair] = engine_.outDevice[pair];
        inDevices_[pair] = engine_.inDevice[pair];
    }
    // With the flags down, FillGrid shows the names of missing devices again, and Apply leaves
    // every pair alone until the user picks for it.
    outChosen_.fill(false);
    inChosen_.fill(false);
    // A failed start is remembered within one opening of the dialog; a new opening begins without
    // it.
    restartAudio_ = false;
    // 2. Buffers, Overdrive and the grids.
    SelectComboItemByValue(outCount_, stream.OutputBufferCount());
    SelectComboItemByValue(outSize_, stream.OutputBufferSize());
    // Called directly because the combos signal a changed index and nothing else. If neither the
    // old nor the new value is in the list, the index stays at -1 and the labels would keep the
    // old figures.
    OutUpdateDurations();
    overdrive_->setChecked(stream.Overdrive());
    FillInputGrid();
    SelectComboItemByValue(inCount_, stream.InputBufferCount());
    SelectComboItemByValue(inSize_, stream.InputBufferSize());
    InUpdateDurations();
    FillOutputGrid();
    // No row is current on opening, so no device box lies over a grid until the user goes to a
    // row. The handler ignores row -1, hence the explicit hiding that follows.
    for (QTableWidget* grid : {outputGrid_, inputGrid_})
        grid->setCurrentCell(-1, -1);
    outputCombo_->hide();
    inputCombo_->hide();
    // 3. The search list.
    directories_->clear();
    for (const std::string& directory : pf::GetSoundfileSearchList())
        directories_->addItem(pf::PathText(directory));
    // 5. MIDI and sync.
    controllersDevice_ = engine_.ControllersInput().DeviceIndex();
    syncDevice_ = engine_.SyncInput().DeviceIndex();
    FillMidiCombos();
    syncOffset_->SetValue(engine_.GetSyncOffset());
    // 4.
    apply_->setEnabled(false);
    pages_->setCurrentIndex(0);
}

void TSettingsForm::FillOutputGrid() { FillGrid(true); }

void TSettingsForm::FillInputGrid() { FillGrid(false); }

// Gathers the working copy, device names, channel counts and missing names for one side, and lets
// pf::DeviceGridTexts turn them into one text per row. The copies are used rather than the
// engine's settings, so choices not yet applied are shown.
void TSettingsForm::FillGrid(bool output)
{
    const KSWaveStream& stream = engine_.WaveStream();
    pf::DeviceGridInput input;
    input.devices = output ? outDevices_ : inDevices_;
    input.names = output ? stream.OutputDeviceNames() : stream.InputDeviceNames();
    // Adds one count per name in the same order, so that one device index serves both lists.
    for (int d = 0; d < static_cast<int>(input.names.size()); ++d)
        input.channels.push_back(output ? stream.GetOutputDeviceChannelCount(d) : stream.GetInputDeviceChannelCount(d));
    for (int pair = 0; pair < kPairs; ++pair) {
        // A pick by the user replaces the saved device that is missing, so its name is no longer
        // passed on, even before Apply.
        const bool chosen = output ? outChosen_[pair] : inChosen_[pair];
        if (!chosen)
            input.missing[pair] = output ? engine_.MissingOutputDevice(pair) : engine_.MissingInputDevice(pair);
    }
    const std::array<QString, pf::kSettingsPairs> texts = pf::DeviceGridTexts(input);
    QTableWidget* grid = output ? outputGrid_ : inputGrid_;
    for (int row = 0; row < kPairs; ++row)
        grid->item(row, 1)->setText(texts[row]);
}

void TSettingsForm::FillMidiCombos()
{
    // Lets one loop fill both MIDI boxes; index is the working copy, with -1 for none.
    struct Combo {
        QComboBox* box;
        KSMidiIn& input;
        const std::string& missing;
        int index;
    };
    for (const Combo& c : {Combo{midiControllers_, engine_.ControllersInput(), engine_.MissingControllersDevice(),
                                 controllersDevice_},
                           Combo{midiSync_, engine_.SyncInput(), engine_.MissingSyncDevice(), syncDevice_}}) {
        c.box->clear();
        // A saved device that is not connected today is named on "(None)", which keeps it saved.
        c.box->addItem(c.missing.empty() ? QStringLiteral("(None)")
                                         : QStringLiteral("(None): ") + QString::fromStdString(c.missing) +
                                               QStringLiteral(" is not connected"));
        for (const std::string& name : c.input.DeviceNames())
            c.box->addItem(QString::fromStdString(name));
        // Shifts past "(None)" and falls back to it when out of range. With three devices the box
        // has four items: device 2 selects item 3, while -1, or an index of 3, selects item 0. The
        // working copy itself is not changed.
        c.box->setCurrentIndex(c.index + 1 < c.box->count() ? c.index + 1 : 0);
    }
}

// Runs whenever the current row or the focus changes, so one box per grid serves all the rows.
void TSettingsForm::PlaceDeviceCombo(bool output)
{
    QTableWidget* grid = output ? outputGrid_ : inputGrid_;
    QComboBox* combo = output ? outputCombo_ : inputCombo_;
    const int row = grid->currentRow();
    if (row < 0) {
        combo->hide();
        return;
    }
    const std::array<int, kPairs>& devices = output ? outDevices_ : inDevices_;
    // An index outside the list shows item 0; this affects the display alone, and outDevices_ or
    // inDevices_ keeps its value.
    combo->setCurrentIndex(devices[row] >= 0 && devices[row] < combo->count() ? devices[row] : 0);
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    // Reaches from the cell's left edge to the viewport's right edge: with a viewport 250 wide and
    // the cell at x = 73, the box is 177 wide.
    combo->setGeometry(cell.x(), cell.y(), grid->viewport()->width() - cell.x(), cell.height());
    combo->show();
}

// Changes the working copy and not the engine. A pair out of range is ignored, while a device
// index out of range becomes 0, the entry that names no device.
void TSettingsForm::ChooseOutputDevice(int pair, int index)
{
    if (pair < 0 || pair >= kPairs)
        return;
    const int count = static_cast<int>(engine_.WaveStream().OutputDeviceNames().size());
    outDevices_[pair] = index >= 0 && index < count ? index : 0;
    // Set even when the same device is picked again; Apply compares names to decide whether the
    // audio has to stop.
    outChosen_[pair] = true;
    // The whole grid is refilled, since the row texts are worked out from all the pairs together.
    FillOutputGrid();
    EnableApplyButton();
}

void TSettingsForm::ChooseInputDevice(int pair, int index)
{
    if (pair < 0 || pair >= kPairs)
        return;
    const int count = static_cast<int>(engine_.WaveStream().InputDeviceNames().size());
    inDevices_[pair] = index >= 0 && index < count ? index : 0;
    inChosen_[pair] = true;
    FillInputGrid();
    EnableApplyButton();
}

// None is -1 for MIDI devices, unlike the audio pairs, where index 0 plays that part. An index out
// of range also becomes -1.
void TSettingsForm::ChooseControllersDevice(int index)
{
    const int count = static_cast<int>(engine_.ControllersInput().DeviceNames().size());
    controllersDevice_ = index >= 0 && index < count ? index : -1;
    EnableApplyButton();
}

void TSettingsForm::ChooseSyncDevice(int index)
{
    const int count = static_cast<int>(engine_.SyncInput().DeviceNames().size());
    syncDevice_ = index >= 0 && index < count ? index : -1;
    EnableApplyButton();
}

void TSettingsForm::AddDirectory()
{
    // Starts at the directory chosen last, else the last one listed, else the home directory.
    // FormShow does not reset lastDirectory_, so it outlives a Cancel and later openings.
    QString start = lastDirectory_;
    if (start.isEmpty() && directories_->count() > 0)
        start = directories_->item(directories_->count() - 1)->text();
    if (start.isEmpty())
        start = QDir::homePath();
    // No value or an empty path leaves the list, the remembered directory and the Apply button as
    // they were.
    const std::optional<QString> chosen = chooseDirectory_(this, start);
    if (!chosen || chosen->isEmpty())
        return;
    lastDirectory_ = *chosen;
    // The entry is put in its kept form here but reaches the search list on Apply, which then
    // shows what that list returns.
    directories_->addItem(DirectoryEntry(*chosen));
    directories_->setCurrentRow(directories_->count() - 1);
    EnableApplyButton();
}

void TSettingsForm::RemoveDirectory()
{
    // An item can be current without being selected, so both are checked and a row that is not
    // highlighted is not removed. takeItem hands the item over to the caller, hence the delete.
    const int row = directories_->currentRow();
    if (row >= 0 && directories_->currentItem() && directories_->currentItem()->isSelected())
        delete directories_->takeItem(row);
    EnableApplyButton();
}

// Works from the values shown, or from the stream's own where a combo shows none, so the labels
// match what Apply would use. It also enables Apply, even when FormShow's filling caused the call.
void TSettingsForm::OutUpdateDurations()
{
    const KSWaveStream& stream = engine_.WaveStream();
    const int size = ComboValue(outSize_, stream.OutputBufferSize());
    outDuration_->setText(pf::BufferDurationText(size));
    outLatency_->setText(pf::TotalLatencyText(size, ComboValue(outCount_, stream.OutputBufferCount())));
    EnableApplyButton();
}

void TSettingsForm::InUpdateDurations()
{
    const KSWaveStream& stream = engine_.WaveStream();
    const int size = ComboValue(inSize_, stream.InputBufferSize());
    inDuration_->setText(pf::BufferDurationText(size));
    inLatency_->setText(pf::TotalLatencyText(size, ComboValue(inCount_, stream.InputBufferCount())));
    EnableApplyButton();
}

void TSettingsForm::EnableApplyButton() { apply_->setEnabled(true); }

void TSettingsForm::OkButtonClick()
{
    // What could not be applied keeps the dialog open, with the error shown. Audio that waits
    // for a device starts on one chosen now, changed or not.
    bool device = false;
    // One output pair on an index other than 0 is enough; input pairs do not count here.
    for (int pair = 0; pair < kPairs; ++pair)
        device = device || outDevices_[pair] != 0;
    // With nothing changed and no waiting audio to start, the dialog closes without touching the
    // engine. If Apply runs and returns false, accept is skipped and the dialog stays open.
    if ((apply_->isEnabled() || (engine_.IsAudioWaiting() && device)) && !Apply())
        return;
    accept();
}

// Failures in opening MIDI devices and in stopping or starting audio are collected in errors
// instead of ending the method, so the later steps still run. At the end the copies are taken from
// the engine again, so the dialog shows what was really set.
bool TSettingsForm::Apply()
{
    KSWaveStream& stream = engine_.WaveStream();
    // Read before anything is changed. A combo without a selection gives the stream's present
    // value, so a size missing from the list passes through unaltered.
    const int outSize = ComboValue(outSize_, stream.OutputBufferSize());
    const int outCount = ComboValue(outCount_, stream.OutputBufferCount());
    int inSize = ComboValue(inSize_, stream.InputBufferSize());
    const int inCount = ComboValue(inCount_, stream.InputBufferCount());
    // 1. The input side must hold whole output buffers.
    if (inSize < outSize) {
        // For example, output 8192 with input 4096 moves the input to 8192. The change of index
        // also updates the input labels through InUpdateDurations.
        SelectComboItemByValue(inSize_, outSize);
        pf::CurrentPrompter().Inform(
            this, QStringLiteral("Invalid Audio Input Buffer Size"),
            QStringLiteral("You have selected an invalid Audio Input buffer size.\n"
                           "The Audio Input buffer size must be greater than or equal to the Audio Output buffer "
                           "size.\nThe Audio Input buffer size has been reset to the Audio Output buffer size."),
            pf::PromptIcon::Warning);
        // The steps below use this local and not the combo, so it has to be raised as well.
        inSize = outSize;
    }
    QStringList errors;

    // 2. The directories searched for soundfiles, shown as they are kept.
    std::vector<std::string> directories;
    for (int i = 0; i < directories_->count(); ++i)
        directories.push_back(PathBytes(directories_->item(i)->text()));
    // The texts have been copied out by now, so the list can be emptied and refilled with the
    // directories the search list returned.
    directories_->clear();
    for (const std::string& kept : pf::SetSoundfileSearchList(directories))
        directories_->addItem(pf::PathText(kept));

    // 3. MIDI and sync.
    try {
        engine_.SetMidiDevices(controllersDevice_, syncDevice_);
    } catch (const std::exception& e) {
        errors << QStringLiteral("A MIDI device could not be opened:\n%1").arg(QString::fromUtf8(e.what()));
    }
    // Read back on success and failure alike, so FillMidiCombos below shows the devices the engine
    // holds and not the ones asked for.
    controllersDevice_ = engine_.ControllersInput().DeviceIndex();
    syncDevice_ = engine_.SyncInput().DeviceIndex();
    engine_.SetSyncOffset(syncOffset_->Value());

    // 4. Audio: stopped around a change of buffers or devices, started again when it was on.
    // Devices by what the user sees, their names: the engine's index 0 names none, or a device
    // that is missing.
    auto named = [](const std::vector<std::string>& names, int index, const std::string& missing) {
        // The result is a copy, because the lambda's deduced return type is std::string; the
        // temporary made from {} at the call may therefore end safely.
        return index > 0 && index < static_cast<int>(names.size()) ? names[index] : missing;
    };
    const std::vector<std::string>& outNames = stream.OutputDeviceNames();
    const std::vector<std::string>& inNames = stream.InputDeviceNames();
    // A changed size or count on either side is enough to stop running audio, whatever the
    // devices.
    bool audioChanged = outSize != stream.OutputBufferSize() || outCount != stream.OutputBufferCount() ||
                        inSize != stream.InputBufferSize() || inCount != stream.InputBufferCount();
    // Unflagged pairs cannot cause a restart. For a flagged one, picking the device already in use
    // compares equal, while picking index 0 where a missing device is saved compares an empty name
    // with the saved one and counts as a change.
    for (int pair = 0; pair < kPairs; ++pair) {
        audioChanged = audioChanged ||
                       (outChosen_[pair] && named(outNames, outDevices_[pair], {}) !=
                                                named(outNames, engine_.outDevice[pair], engine_.MissingOutputDevice(pair))) ||
                       (inChosen_[pair] && named(inNames, inDevices_[pair], {}) !=
                                               named(inNames, engine_.inDevice[pair], engine_.MissingInputDevice(pair)));
    }
    // Must be taken before DisableAudio, or running audio would look as if it had been off. It
    // also covers audio waiting for a device and audio that an earlier Apply could not start.
    const bool wasOn = engine_.IsAudioEnabled() || engine_.IsAudioWaiting() || restartAudio_;
    {
        // The inner block ends before the errors are reported, so the normal cursor is back when
        // the message appears.
        BusyCursor busy;
        if (audioChanged && engine_.IsAudioEnabled()) {
            try {
                engine_.DisableAudio();
            } catch (const std::exception& e) {
                // The devices are closed all the same.
                errors << QStringLiteral("A sound device reported an error as it closed:\n%1").arg(QString::fromUtf8(e.what()));
            }
        }
        // These follow the stop above: when a buffer or device differs, running audio has been
        // told to stop before its settings change.
        stream.SetOutputBuffers(outCount, outSize);
        stream.SetInputBuffers(inCount, inSize);
        // Just the flagged pairs are sent. Passing the index of an untouched pair would count as a
        // choice and could lose the saved name of a missing device.
        for (int pair = 0; pair < kPairs; ++pair) {
            if (outChosen_[pair])
                engine_.ChooseOutputDevice(pair, outDevices_[pair]);
            if (inChosen_[pair])
                engine_.ChooseInputDevice(pair, inDevices_[pair]);
        }
        // Overdrive is not part of audioChanged, so a change to it alone is set without stopping
        // the audio.
        stream.SetOverdrive(overdrive_->isChecked());
        restartAudio_ = false;
        // Also true when nothing was stopped here: audio that was waiting, or that failed to start
        // last time, is tried again even if no setting differs.
        if (wasOn && !engine_.IsAudioEnabled()) {
            try {
                engine_.EnableAudio();
            } catch (const std::exception& e) {
                // Makes wasOn true on the next Apply, which would otherwise find audio off and not
                // try to start it.
                restartAudio_ = true;
                errors << QStringLiteral("Audio could not be started with the new settings:\n%1\n\nChoose other "
                                         "devices or buffers and press Apply to try again.")
                              .arg(QString::fromUtf8(e.what()));
            }
        }
    }
    // The choices are the engine's now; the grids show what it keeps.
    outChosen_.fill(false);
    // Cleared before the grids are refilled, because FillGrid leaves out the missing name of a
    // flagged pair.
    inChosen_.fill(false);
    outDevices_ = engine_.outDevice;
    inDevices_ = engine_.inDevice;
    FillOutputGrid();
    FillInputGrid();
    FillMidiCombos();

    // 5. What failed is reported; Apply stays enabled for it.
    apply_->setEnabled(!errors.isEmpty());
    if (!errors.isEmpty()) {
        // All failures go into one message, separated by blank lines, after every step has run.
        pf::CurrentPrompter().Inform(this, QStringLiteral("Settings"),
                                     errors.join(QStringLiteral("\n\n")) +
                                         QStringLiteral("\n\nThe other settings have been applied."),
                                     pf::PromptIcon::Error);
    }
    // OkButtonClick closes the dialog on true. The input size correction in step 1 is not an
    // error, so OK still closes after that warning.
    return errors.isEmpty();
}

// Text that is not wholly a number also gives the fallback: "4096" reads as 4096, but "4096 bytes"
// would not convert.
int TSettingsForm::ComboValue(const QComboBox* combo, int fallback)
{
    if (combo->currentIndex() < 0)
        return fallback;
    bool ok = false;
    const int value = combo->currentText().toInt(&ok);
    return ok ? value : fallback;
}

void TSettingsForm::SelectComboItemByValue(QComboBox* combo, int value)
{
    for (int i = 0; i < combo->count(); ++i) {
        bool ok = false;
        // toInt returns 0 for text it cannot read, so without the ok test such an item would match
        // a value of 0.
        if (combo->itemText(i).toInt(&ok) == value && ok) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // An unlisted value is shown as no selection instead of the nearest item. If the stream holds
    // 3000, the combo is blank, ComboValue returns 3000, and Apply sees no change.
    combo->setCurrentIndex(-1);
}
