#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>

namespace pf {

namespace {

enum class Switch { None, StartDacs, StartAdcs, StartClock };

Switch SwitchNamed(const QString& name)
{
    const QString upper = name.toUpper();
    if (upper == QLatin1String("STARTDACS"))
        return Switch::StartDacs;
    if (upper == QLatin1String("STARTADCS"))
        return Switch::StartAdcs;
    if (upper == QLatin1String("STARTCLOCK"))
        return Switch::StartClock;
    return Switch::None;
}

// Whether the argument is written as a switch, and which one it names (None: a bad switch).
bool IsSwitch(const QString& argument, Switch& which)
{
    if (argument.startsWith(QLatin1Char('-'))) {
        const int dashes = argument.startsWith(QLatin1String("--")) ? 2 : 1;
        which = SwitchNamed(argument.mid(dashes));
        return true;
    }
    if (argument == QLatin1String("/")) {
        which = Switch::None;
        return true;
    }
    if (argument.startsWith(QLatin1Char('/'))) {
        which = SwitchNamed(argument.mid(1));
        return which != Switch::None;  // any other "/..." is a path
    }
    return false;
}

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments, const QString& workingDirectory)
{
    ParsedCommandLine result;
    bool dacs = false;
    bool adcs = false;
    bool clock = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        Switch which = Switch::None;
        if (IsSwitch(argument, which)) {
            if (which == Switch::None) {
                result.error = CommandLineError{i + 1, argument};
                break;
            }
            dacs = dacs || which == Switch::StartDacs;
            adcs = adcs || which == Switch::StartAdcs;
            clock = clock || which == Switch::StartClock;
            continue;
        }
        if (result.options.documentPath || argument.isEmpty()) {
            result.error = CommandLineError{i + 1, argument};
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

QString ExpandLongPathName(const QString& path, const QString& workingDirectory)
{
    return QDir::cleanPath(QFileInfo(QDir(workingDirectory), path).absoluteFilePath());
}

QString CommandLineErrorTitle()
{
    return QStringLiteral("Pebblefuzz Command Line Error");
}

QString CommandLineErrorText(const CommandLineError& error)
{
    return QStringLiteral("Bad command line parameter number %1: \"%2\"").arg(error.position).arg(error.argument);
}

} // namespace pf
