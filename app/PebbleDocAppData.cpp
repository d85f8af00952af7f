#include "app/PebbleDocAppData.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>

#include "app/ContentArea.h"
#include "app/TMainForm.h"
#include "app/TNotesForm.h"
#include "controls/WinSplit.h"

namespace {

constexpr const char* kLineBreak = "\r\n";
// The smallest notes window a document may ask for.
constexpr int kMinNotesSize = 40;

QRect ScreenArea(const QWidget& window)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// A size: a whole number not below 0; then the rest of the line is passed over.
bool ReadSize(pf::TextReader& in, long long& value)
{
    long long v = 0;
    if (!in.ReadInt(v) || v < 0) {
        in.SetFailed();
        return false;
    }
    value = v;
    return true;
}

// A flag: 0 or 1.
bool ReadFlag(pf::TextReader& in, bool& flag)
{
    long long v = 0;
    if (!in.ReadInt(v) || (v != 0 && v != 1)) {
        in.SetFailed();
        return false;
    }
    flag = v == 1;
    return true;
}

// The largest size a splitter gives its pane in an area of this extent (the screen's extent
// stands in while the area has none yet).
int Limit(int clientExtent, int screenExtent)
{
    const int extent = clientExtent > 0 ? clientExtent : screenExtent;
    return std::max(extent - pf::PaneLayout::kMargin, 0);
}

} // namespace

void PebbleDocAppData::Reset()
{
    window_.HideNotesWindow();
    window_.NotesForm()->Memo()->clear();
    window_.setUpdatesEnabled(false);
    if (window_.Services().automation)
        window_.Services().automation->RemoveAllChannels();
    window_.ClearPatcherPane();
    window_.setUpdatesEnabled(true);
}

void PebbleDocAppData::WriteSections(pf::TextWriter& out)
{
    const pf::PaneLayout& layout = window_.Content()->Layout();
    const int width = layout.PatcherWidth();
    out << "splitter:" << kLineBreak << '\t' << width << kLineBreak;
    out << "visual1:" << kLineBreak << '\t' << width << kLineBreak;
    out << '\t' << (window_.IsPatcherPaneVisible() ? 1 : 0) << kLineBreak;
    out << '\t' << (window_.IsPropertiesPaneVisible() ? 1 : 0) << kLineBreak;
    out << "visual2:" << kLineBreak << '\t' << layout.AutomationHeight() << kLineBreak;
    out << '\t' << (window_.IsAutomationPaneVisible() ? 1 : 0) << kLineBreak;

    TNotesForm* notes = window_.NotesForm();
    const QString text = notes->Memo()->toPlainText();
    const bool visible = window_.IsNotesWindowVisible();
    if (!visible && text.isEmpty())
        return;
    // (A window never placed keeps the largest integer as its left and top.)
    out << "notes:" << kLineBreak << '\t' << (visible ? 1 : 0) << ' ' << notes->BoundsLeft() << ' ' << notes->BoundsTop()
        << ' ' << notes->width() << ' ' << notes->height() << kLineBreak;
    if (text.isEmpty())
        return;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // A line break inside a line would end it in the file.
        line.remove(QLatin1Char('\r'));
        out << '\t' << line.toStdString() << kLineBreak;
    }
}

bool PebbleDocAppData::ReadSection(const std::string& name, pf::TextReader& in)
{
    ContentArea& content = *window_.Content();
    if (name == "splitter:") {
        long long width = 0;
        if (ReadSize(in, width)) {
            in.SkipLine();
            ApplyPatcherWidth(width);
        }
        return true;
    }
    if (name == "visual1:") {
        long long width = 0;
        bool patcher = true;
        bool properties = true;
        if (!ReadSize(in, width))
            return true;
        in.SkipLine();
        if (!ReadFlag(in, patcher))
            return true;
        in.SkipLine();
        window_.SetPatcherPaneVisible(patcher);
        if (!ReadFlag(in, properties))
            return true;
        in.SkipLine();
        window_.SetPropertiesPaneVisible(properties);
        ApplyPatcherWidth(width);
        return true;
    }
    if (name == "visual2:") {
        long long height = 0;
        bool shown = true;
        if (!ReadSize(in, height))
            return true;
        in.SkipLine();
        if (!ReadFlag(in, shown))
            return true;
        in.SkipLine();
        const int limit = Limit(content.Layout().ClientHeight(), ScreenArea(window_).height());
        const int h = static_cast<int>(std::clamp<long long>(height, std::min(content.WinSplit2()->MinTargetSize(), limit),
                                                             limit));
        // Shown: the height first, so that showing the pane takes it (halved when too tall).
        // Hidden: the height is kept for when the pane comes back.
        if (shown) {
            content.Layout().SetAutomationHeight(h);
            content.Apply();
            window_.SetAutomationPaneVisible(true);
        } else {
            window_.SetAutomationPaneVisible(false);
            content.Layout().SetAutomationHeight(h);
            content.Apply();
        }
        return true;
    }
    if (name == "notes:") {
        ReadNotes(in);
        return true;
    }
    return false;
}

void PebbleDocAppData::ApplyPatcherWidth(long long width)
{
    ContentArea& content = *window_.Content();
    const int limit = Limit(content.Layout().ClientWidth(), ScreenArea(window_).width());
    const int w = static_cast<int>(std::clamp<long long>(width, std::min(content.WinSplit1()->MinTargetSize(), limit),
                                                         limit));
    content.Layout().SetPatcherWidth(w);
    content.Apply();
}

bool PebbleDocAppData::ReadNotes(pf::TextReader& in)
{
    bool visible = false;
    long long left = 0;
    long long top = 0;
    long long width = 0;
    long long height = 0;
    if (!ReadFlag(in, visible) || !in.ReadInt(left) || !in.ReadInt(top) || !ReadSize(in, width) ||
        !ReadSize(in, height)) {
        in.SetFailed();
        return false;
    }
    in.SkipLine();
    // A place beyond the coordinates a window can have (the never-placed marker among them) is no
    // place: the window comes back beside the properties pane when shown, as one off the screen does.
    auto inRange = [](long long v) { return v >= INT_MIN / 2 && v <= INT_MAX / 2; };
    std::optional<QPoint> place;
    if (inRange(left) && inRange(top))
        place = QPoint(static_cast<int>(left), static_cast<int>(top));
    const QRect screen = ScreenArea(window_);
    window_.NotesForm()->SetBounds(
        place, QSize(static_cast<int>(std::clamp<long long>(width, kMinNotesSize, std::max(screen.width(), kMinNotesSize))),
                     static_cast<int>(std::clamp<long long>(height, kMinNotesSize, std::max(screen.height(), kMinNotesSize)))));
    QStringList lines;
    std::string line;
    while (in.Peek() == '\t') {
        in.Get();
        if (!in.ReadLine(line))
            line.clear();  // a tab at the very end of the text
        lines << QString::fromStdString(line);
    }
    window_.NotesForm()->Memo()->setPlainText(lines.join(QLatin1Char('\n')));
    if (visible)
        window_.ShowNotesWindow();
    return true;
}
