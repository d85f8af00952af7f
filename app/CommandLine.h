#pragma once
// The program's command line: one document to open and three switches, in any order.
//
//     pebblefuzz [--startdacs [--startadcs] [--startclock]] [document.pfz]
//
// A switch is written after one or two dashes ("-startdacs", "--STARTDACS") or, in the
// older form, after a slash ("/STARTDACS"); its name is compared without regard to
// case. An argument that begins with a slash and is not exactly a slash and a switch name is a
// path. Relative paths are taken from the working directory.
//
// The switches act only together with a document: STARTDACS starts audio after the document is
// open; STARTCLOCK then also plays from the start; STARTADCS is accepted and does nothing. Without
// STARTDACS the other two count for nothing.
//
// The first bad argument (an unknown switch, a lone dash or slash, a second document) ends the
// parsing: what came before it stands, what follows is not looked at.
//
// Arguments and paths are the bytes the system passed: a file name need not be valid text, and
// the document opened is the file so named. They are decoded only to be shown.

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

namespace pf {

struct CommandLineOptions {
    std::optional<std::string> documentPath;  // absolute, as bytes
    bool startDacs = false;
    bool startAdcs = false;
    bool startClock = false;
};

struct CommandLineError {
    int position = 0;  // 1 for the first argument after the program's name
    QString argument;  // as shown
};

struct ParsedCommandLine {
    CommandLineOptions options;
    std::optional<CommandLineError> error;
};

// arguments: those after the program's name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::string& workingDirectory);

// Arguments given as text (tests, tools) as the system would pass them.
std::vector<std::string> ArgumentBytes(const QStringList& arguments);
// The process's working directory as bytes.
std::string WorkingDirectoryBytes();

// The path made absolute against the working directory, with "." and ".." steps and repeated
// slashes removed.
std::string ExpandLongPathName(const std::string& path, const std::string& workingDirectory);

// The box that reports a bad argument.
QString CommandLineErrorTitle();
QString CommandLineErrorText(const CommandLineError& error);

} // namespace pf
