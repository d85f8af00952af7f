/*
 * Walks the plug-in folder tree and turns each matching library file into a registered maker and a
 * menu item. ScanFolder works depth first, so the makers of sub-folders are registered before
 * those of the folder itself. Makers owns the makers, while the menu items carry just the index
 * the factory answered. FormFactory remembers the window factory, so that makers created after
 * SetVSTFormFactory get it too.
 */
#include "vst/VSTPluginScan.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "patch/PFContraptionFactory.h"
#include "vst/VSTContraptionMaker.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::unique_ptr<VSTContraptionMaker>>& Makers()
{
    // The vector holds pointers so that a maker keeps its address while the vector grows; the
    // factory is handed makers by reference.
    static std::vector<std::unique_ptr<VSTContraptionMaker>> makers;
    return makers;
}

PFFormFactory& FormFactory()
{
    static PFFormFactory factory = nullptr;
    return factory;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessIgnoringCase(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Compared as unsigned, so that bytes above 0x7F, as in UTF-8 names, sort after the ASCII
        // letters even where char is signed.
        return static_cast<unsigned char>(Lower(x)) < static_cast<unsigned char>(Lower(y));
    });
}

// The folder's entries of one kind, sorted by name so that scan order does not depend on the file
// system's; an unreadable folder has none.
std::vector<fs::directory_entry> Entries(const fs::path& folder, bool folders)
{
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    // The error-code forms are used throughout because the others throw. A folder that cannot be
    // opened ends the loop at once; an error on the way ends it with the entries gathered so far.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code statusError;
        if (folders) {
            // Folder links are not followed: they could lead back up the tree.
            if (entry.is_directory(statusError) && !entry.is_symlink(statusError))
                entries.push_back(entry);
        } else if (entry.is_regular_file(statusError)) {
            // The status test follows links, so a link to a library file counts as a file, unlike
            // a link to a folder.
            entries.push_back(entry);
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return entries;
}

// The starting folder has depth 0. A folder at depth 16 still has its own files read, but not its
// sub-folders.
bool ScanFolder(const fs::path& folder, std::string_view extension, VSTMenuItem& parent, int depth)
{
    bool found = false;
    // 1. Sub-folders, each completely, kept when they hold a plug-in.
    if (depth < pf::kMaxFolderDepth) {
        for (const fs::directory_entry& entry : Entries(folder, true)) {
            VSTMenuItem item;
            item.caption = entry.path().filename().string();
            // The item is filled apart from the menu and inserted only when the branch holds a
            // plug-in, so branches without one leave no empty folder item.
            if (ScanFolder(entry.path(), extension, item, depth + 1)) {
                pf::InsertSorted(parent, 0, std::move(item));
                found = true;
            }
        }
    }
    // 2. Where the plug-ins start.
    const std::size_t firstPlugin = parent.items.size();
    // 3. The folder's own plug-ins.
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    for (const fs::directory_entry& entry : Entries(folder, false)) {
        const std::string typeName = pf::VSTTypeName(entry.path().filename().string(), extension);
        if (typeName.empty())
            continue;
        auto maker = std::make_unique<VSTContraptionMaker>(typeName, entry.path().string());
        maker->SetFormFactory(FormFactory());
        const int index = factory.RegisterMaker(*maker);
        // The first library to claim a name keeps it, so one in a sub-folder wins over one of the
        // same name in the folder above. The refused maker is deleted at the end of this pass.
        if (index < 0) {
            std::fprintf(stderr, "Plug-in %s left out: the type name %s is already in use.\n",
                         entry.path().string().c_str(), typeName.c_str());
            continue;
        }
        Makers().push_back(std::move(maker));
        VSTMenuItem item;
        item.caption = typeName;
        item.makerIndex = index;
        // Sorting starts at firstPlugin, which keeps the plug-ins behind the folder items inserted
        // before them.
        pf::InsertSorted(parent, firstPlugin, std::move(item));
        found = true;
    }
    return found;
}

} // namespace

bool RegisterVSTPlugins(VSTMenuItem& menu) { return RegisterVSTPluginFolder(pf::VSTPluginFolder(), pf::kVSTPluginExtension, menu); }

bool RegisterVSTPluginFolder(const fs::path& folder, std::string_view extension, VSTMenuItem& parent)
{
    return ScanFolder(folder, extension, parent, 0);
}

namespace pf {

fs::path VSTPluginFolder()
{
    std::error_code error;
    // The link names the running program, so the result does not depend on the working directory;
    // if it cannot be read, the folder is looked for relative to that directory.
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return fs::path(kVSTPluginFolderName);
    return program.parent_path() / kVSTPluginFolderName;
}

std::string VSTTypeName(std::string_view fileName, std::string_view extension)
{
    // A name no longer than the extension is refused first, which also keeps the subtraction from
    // wrapping below zero. The match is case-sensitive.
    if (fileName.size() <= extension.size() || fileName.substr(fileName.size() - extension.size()) != extension)
        return std::string();
    std::string name(fileName.substr(0, fileName.size() - extension.size()));
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        // "My Synth.so" becomes "My_Synth". Different files can meet in one name: "a b.so" and
        // "a_b.so" both give "a_b", and the scan then keeps the first.
        if (u <= 0x20 || u == 0x7F || c == '"')
            c = '_';
    }
    return name;
}

void InsertSorted(VSTMenuItem& parent, std::size_t from, VSTMenuItem item)
{
    std::size_t at = std::min(from, parent.items.size());
    // The items from this index on must already be in order. A caption equal to existing ones goes
    // in front of them.
    while (at < parent.items.size() && LessIgnoringCase(parent.items[at].caption, item.caption))
        ++at;
    parent.items.insert(parent.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

const std::vector<std::unique_ptr<VSTContraptionMaker>>& VSTPluginMakers() { return Makers(); }

void SetVSTFormFactory(PFFormFactory factory)
{
    FormFactory() = factory;
    for (auto& maker : Makers())
        maker->SetFormFactory(factory);
}

void ForgetVSTPlugins()
{
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    // Each maker is taken out of the factory before clear deletes it, so the factory is not left
    // with a deleted maker.
    for (auto& maker : Makers())
        factory.UnregisterMaker(*maker);
    Makers().clear();
}

} // namespace pf
