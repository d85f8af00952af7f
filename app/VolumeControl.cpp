/*
 * Picks a mixer program and starts it through two replaceable functions. Find asks the finder for
 * candidates in order of preference, and Launch passes its result to the starter. Nothing is
 * cached, so each call looks the programs up again.
 */
#include "app/VolumeControl.h"

#include <QProcess>
#include <QStandardPaths>

namespace pf {

VolumeControl::VolumeControl()
    : VolumeControl([](const QString& program) { return QStandardPaths::findExecutable(program); },
                    [](const Command& command) { return QProcess::startDetached(command.program, command.arguments); })
{
}

VolumeControl::VolumeControl(Finder finder, Starter starter) : finder_(std::move(finder)), starter_(std::move(starter))
{
}

std::optional<VolumeControl::Command> VolumeControl::Find() const
{
    for (const char* mixer : {"pavucontrol", "qpwgraph"}) {
        const QString path = finder_(QString::fromLatin1(mixer));
        if (!path.isEmpty())
            return Command{path, {}};
    }
    const QString alsamixer = finder_(QStringLiteral("alsamixer"));
    const QString terminal = finder_(QStringLiteral("x-terminal-emulator"));
    // alsamixer runs in a text terminal, so both programs must be found; the terminal is then the
    // program started and the mixer's path its argument.
    if (!alsamixer.isEmpty() && !terminal.isEmpty())
        return Command{terminal, {QStringLiteral("-e"), alsamixer}};
    return std::nullopt;
}

bool VolumeControl::Launch() const
{
    const std::optional<Command> command = Find();
    return command && starter_(*command);
}

} // namespace pf
