#pragma once
// View > Volume Control...: the desktop's own mixer. The first one installed of: pavucontrol,
// qpwgraph, alsamixer in a terminal (x-terminal-emulator -e alsamixer). None installed: the
// command is disabled.
//
// The program lookup and the start are seams, so tests need neither the programs nor a process.
// User-interface thread only.

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

namespace pf {

class VolumeControl {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };
    // The full path of an installed program, or an empty text.
    using Finder = std::function<QString(const QString& program)>;
    // Starts a program without waiting for it; false when it could not be started.
    using Starter = std::function<bool(const Command& command)>;

    // The system's: programs found on PATH, started detached.
    VolumeControl();
    VolumeControl(Finder finder, Starter starter);

    // The mixer that would be started, or none.
    std::optional<Command> Find() const;
    bool Available() const { return Find().has_value(); }
    // Starts it; false when none is installed or it did not start.
    bool Launch() const;

private:
    Finder finder_;
    Starter starter_;
};

} // namespace pf
