/*
 * Turns the raw argument bytes into options or a first error, and makes paths absolute by text
 * alone. ParseCommandLine sorts each argument through IsSwitch, collects the switches in local
 * flags and passes a document name to ExpandLongPathName. The flags reach the result only after
 * the loop, so their order on the command line does not matter.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <unistd.h>

#include <QDir>
#include <QFile>

#include "controls/FileDialogs.h"

namespace pf {

namespace {

enum class Switch { None, StartDacs, StartAdcs, StartClock };

// Folds only the ASCII letters a to z, independent of the locale, so other bytes stay as they are
// and cannot match a name by accident.
Switch SwitchNamed(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (upper == "STARTDACS")
        return Switch::StartDacs;
    if (upper == "STARTADCS")
        return Switch::StartAdcs;
    if (upper == "STARTCLOCK")
        return Switch::StartClock;
    return Switch::None;
}

// Whether the argument is written as a switch, and which one it names (None: a bad switch).
bool IsSwitch(const std::string& argument, Switch& which)
{
    // At most two dashes are removed: "---startdacs" leaves "-startdacs", which names no switch
    // and is an error. A document whose name begins with a dash has to be given as "./-name".
    if (argument.starts_with('-')) {
        const std::size_t dashes = argument.starts_with("--") ? 2 : 1;
        which = SwitchNamed(argument.substr(dashes));
        return true;
    }
    // Tested before the general slash case, which would take a lone slash for a path.
    if (argument == "/") {
        which = Switch::None;
        return true;
    }
    if (argument.starts_with('/')) {
        which = SwitchNamed(argument.substr(1));
        return which != Switch::None;  // any other "/..." is a path
    }
    return false;
}

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    ParsedCommandLine result;
    bool dacs = false;
    bool adcs = false;
    bool clock = false;
    for (std::size_t n = 0; n < arguments.size(); ++n) {
        const std::string& argument = arguments[n];
        // Capped at INT_MAX - 1 so that the one-based position, i + 1, cannot overflow.
        const int i = static_cast<int>(std::min<std::size_t>(n, INT_MAX - 1));
        Switch which = Switch::None;
        if (IsSwitch(argument, which)) {
            if (which == Switch::None) {
                result.error = CommandLineError{i + 1, PathText(argument)};
                break;
            }
            dacs = dacs || which == Switch::StartDacs;
            adcs = adcs || which == Switch::StartAdcs;
            clock = clock || which == Switch::StartClock;
            continue;
        }
        // An empty argument is refused here too, since it would otherwise expand to the working
        // directory. With "a.pfz" "b.pfz" the error has position 2 and documentPath still holds
        // the first name.
        if (result.options.documentPath || argument.empty()) {
            result.error = CommandLineError{i + 1, PathText(argument)};
            break;
        }
        result.options.documentPath = ExpandLongPathName(argument, workingDirectory);
    }
    if (dacs) {
        result.options.startDacs = true;
        result.options.startAdcs = adcs;
        result.options.startClock = clock;
    }
    return result;
}

std::vector<std::string> ArgumentBytes(const QStringList& arguments)
{
    std::vector<std::string> bytes;
    bytes.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString& a : arguments)
        bytes.push_back(QFile::encodeName(a).toStdString());
    return bytes;
}

// Doubles the buffer from 4096 bytes for as long as getcwd reports ERANGE. Any other error, or a
// failure with a buffer already above 1 MiB, falls back to Qt's idea of the current path.
std::string WorkingDirectoryBytes()
{
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return QFile::encodeName(QDir::currentPath()).toStdString();
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// Works on the text only: symbolic links are not followed and the file need not exist.
// "../b/./c.pfz" against "/home/a" gives "/home/b/c.pfz". A ".." at the root is dropped, and a
// path with no parts left becomes "/".
std::string ExpandLongPathName(const std::string& path, const std::string& workingDirectory)
{
    const std::string full = path.starts_with('/') ? path : workingDirectory + "/" + path;
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= full.size()) {
        std::size_t to = full.find('/', from);
        if (to == std::string::npos)
            to = full.size();
        const std::string part = full.substr(from, to - from);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = to + 1;
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    return result.empty() ? std::string("/") : result;
}

QString CommandLineErrorTitle()
{
    return QStringLiteral("Pebblefuzz Command Line Error");
}

QString CommandLineErrorText(const CommandLineError& error)
{
    // The argument is inserted last, so a "%1" inside a file name is shown as it is and not taken
    // for a place marker.
    return QStringLiteral("Bad command line parameter number %1: \"%2\"").arg(error.position).arg(error.argument);
}

} // namespace pf
