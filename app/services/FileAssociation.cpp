/*
 * Registers the document type for the current user by writing a MIME description and a desktop
 * entry under the user's data folder. The global RegisterDocumentType finds the folder and the
 * program's own path and passes them to the pf overload. That one gets the wanted contents from
 * DocumentTypeFiles, writes the files that differ, and calls the given cache tool runner for each
 * file written.
 */
#include "app/services/FileAssociation.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "platform/SafeFile.h"

namespace pf {

namespace {

// Both files use this name: the desktop entry is tied to the *.pfz pattern through it, so the two
// must agree.
constexpr const char* kMimeType = "application/x-pebblefuzz";

bool IsUsableProgramPath(std::string_view path)
{
    // A line break would end the Exec line early and a zero byte cannot be in a path. The length 3
    // is given because the literal contains that zero byte, where a plain C string would end.
    return !path.empty() && path.front() == '/' && path.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

std::optional<std::string> ReadWhole(const std::filesystem::path& path)
{
    // A file that cannot be opened gives no value, which differs from an empty file.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::optional<std::filesystem::path> UserDataFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the base directory specification asks, and HOME is
    // tried next.
    if (dataHome && dataHome[0] == '/')
        return std::filesystem::path(dataHome);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share";
    return std::nullopt;
}

std::string DesktopExecLine(std::string_view programPath)
{
    // Inside the quotes '"', '`', '$' and '\' take a backslash, '%' (a field code) is doubled; then
    // the whole value is escaped as every desktop-entry string is, which doubles each backslash.
    std::string quoted = "\"";
    // For example /opt/a$b%c becomes "/opt/a\$b%%c" here, and the second pass makes it
    // "/opt/a\\$b%%c". A backslash in the path ends up as four.
    for (char c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted.push_back('\\');
        if (c == '%')
            quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value.push_back('\\');
        value.push_back(c);
    }
    // %f, which the desktop replaces with the opened file, stays outside the quotes, since field
    // codes are not to be used inside them.
    return value + " %f";
}

std::vector<AssociationFile> DocumentTypeFiles(std::string_view programPath)
{
    // The empty list is how RegisterDocumentType learns that the path cannot be used.
    if (!IsUsableProgramPath(programPath))
        return {};
    std::vector<AssociationFile> files;
    // The last member names the cache tool and the folder it refreshes, relative to the data
    // folder like the file's own path.
    files.push_back({std::filesystem::path("mime") / "packages" / "pebblefuzz.xml",
                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                 "  <mime-type type=\"") + kMimeType + "\">\n"
                                 "    <comment>Pebblefuzz Document</comment>\n"
                                 "    <generic-icon name=\"audio-x-generic\"/>\n"
                                 "    <glob pattern=\"*.pfz\"/>\n"
                                 "  </mime-type>\n"
                                 "</mime-info>\n",
                     {"update-mime-database", "mime"}});
    files.push_back({std::filesystem::path("applications") / "pebblefuzz.desktop",
                     std::string("[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Pebblefuzz\n"
                                 "Exec=") + DesktopExecLine(programPath) + "\n"
                                 "MimeType=" + kMimeType + ";\n"
                                 "Terminal=false\n"
                                 "NoDisplay=true\n",
                     {"update-desktop-database", "applications"}});
    return files;
}

void RunCacheTool(const std::string& program, const std::string& argument)
{
    // A tool that is not installed is skipped silently; the written files stay in place.
    const QString tool = QStandardPaths::findExecutable(QString::fromStdString(program));
    if (tool.isEmpty())
        return;
    // The tool's messages are its own business, not the program's output.
    QProcess process;
    process.setProgram(tool);
    process.setArguments(QStringList{QFile::decodeName(QByteArray::fromStdString(argument))});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Detached, so the caller does not wait for the tool and learns nothing of its result.
    process.startDetached();
}

AssociationResult RegisterDocumentType(const std::filesystem::path& dataFolder, std::string_view programPath,
                                       const CacheToolRunner& runTool)
{
    const std::vector<AssociationFile> files = DocumentTypeFiles(programPath);
    if (files.empty() || dataFolder.empty())
        return AssociationResult::Failed;
    AssociationResult result = AssociationResult::Unchanged;
    for (const AssociationFile& file : files) {
        const std::filesystem::path path = dataFolder / file.relativePath;
        // A missing file reads as no value, which is unequal to any contents, so it is written. An
        // identical file is left alone and its cache tool is not run.
        if (ReadWhole(path) == file.contents)
            continue;
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error || !SaveFileSafely(path.string(), file.contents)) {
            result = AssociationResult::Failed;
            // One failure does not keep the other file from being written.
            continue;
        }
        // Failed stays: if the first file fails and the second is written, the result is still
        // Failed.
        if (result == AssociationResult::Unchanged)
            result = AssociationResult::Written;
        // Run after the save, so that the tool finds the new file in the folder.
        if (runTool)
            runTool(file.refresh[0], (dataFolder / file.refresh[1]).string());
    }
    return result;
}

} // namespace pf

void RegisterDocumentType()
{
    // With no data folder nothing is registered. encodeName turns the path into the bytes the file
    // system uses.
    if (std::optional<std::filesystem::path> folder = pf::UserDataFolder())
        pf::RegisterDocumentType(*folder, QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
}
