/*
 * Keeps a short list of paths in memory, newest first, between a read from the settings in the
 * constructor and a write in Save. Add changes only the list, so a caller has to call Save for a
 * change to last and BuildMenu again for it to show. Paths stay raw bytes throughout; only the
 * caption is decoded to text.
 */
#include "app/services/KSReloadManager.h"

#include <algorithm>

#include <QAction>
#include <QByteArray>
#include <QFile>
#include <QMenu>

#include "engine/SettingsStore.h"
#include "platform/NumberText.h"

namespace pf {

namespace {

std::string ValueName(int index) { return "File_" + FormatInt(index); }

bool IsUsablePath(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

} // namespace

QString RecentFileCaption(int index, std::string_view path)
{
    const QString text = QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    QString caption = QStringLiteral("&") + QString::number(index) + QLatin1Char(' ');
    for (QChar c : text) {
        // A single '&' in a menu text marks the access key. With index 0, "/a&b" becomes "&0
        // /a&&b", which leaves the digit as the only key.
        if (c == QLatin1Char('&'))
            caption += QStringLiteral("&&");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            caption += QLatin1Char('?');
        else
            caption += c;
    }
    return caption;
}

} // namespace pf

KSReloadManager::KSReloadManager(pf::SettingsStore& settings, std::string key) : settings_(settings), key_(std::move(key))
{
    if (!settings_.HasKey(key_))
        return;
    // Values are taken in index order, so when a path is stored twice its newer place counts. Gaps
    // close up: "File_0" and "File_2" become entries 0 and 1.
    for (int i = 0; i < kMaxEntries; ++i) {
        // A text is read whatever it holds (a store may count only numbers as values); one that
        // is missing or not a text is passed over like a gap.
        std::string path;
        try {
            path = settings_.ReadText(key_, pf::ValueName(i));
        } catch (const pf::SettingsError&) {
            continue;
        }
        if (pf::IsUsablePath(path) && std::find(entries_.begin(), entries_.end(), path) == entries_.end())
            entries_.push_back(std::move(path));
    }
}

void KSReloadManager::Add(std::string_view path)
{
    if (!pf::IsUsablePath(path))
        return;
    auto found = std::find(entries_.begin(), entries_.end(), path);
    if (found != entries_.end())
        entries_.erase(found);
    // Makes room before the insertion: a full list of ten is cut to nine, so the new path brings
    // it back to ten. A path that was already listed has been erased above, so nothing else drops
    // out for it.
    if (entries_.size() >= static_cast<std::size_t>(kMaxEntries))
        entries_.resize(kMaxEntries - 1);
    entries_.insert(entries_.begin(), std::string(path));
}

void KSReloadManager::BuildMenu(QMenu& menu, const std::function<void(const std::string& path)>& open) const
{
    menu.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // The action keeps its own copy of the path, because a later Add shifts the entries while
        // the menu still stands.
        const std::string path = entries_[i];
        QAction* action = menu.addAction(pf::RecentFileCaption(static_cast<int>(i), path));
        action->setData(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
        QObject::connect(action, &QAction::triggered, &menu, [open, path] {
            if (open)
                open(path);
        });
    }
    menu.menuAction()->setEnabled(!entries_.empty());
    menu.setEnabled(!entries_.empty());
}

void KSReloadManager::Save() const
{
    int i = 0;
    for (const std::string& path : entries_)
        settings_.WriteText(key_, pf::ValueName(i++), path);
    // Goes on from the index where the entries ended. With three entries, "File_3" to "File_9" are
    // removed, so an older, longer list cannot come back at the next start.
    for (; i < kMaxEntries; ++i)
        settings_.RemoveValue(key_, pf::ValueName(i));
}
