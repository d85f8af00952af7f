#pragma once
// Where a soundfile named in a property (read from a document or a preset, or chosen in an editor
// window) is opened. A full path is used as it stands. A relative name is looked up only where
// the application's soundfile search paths say (the document's folder, the search list, the
// program's folder), through the resolver the application installs; it is never opened against
// the current directory, which depends only on how the program happened to be started. A name
// that holds a NUL character is no path at all (the file name would end at the NUL) and is
// refused.
//
// Threads: the resolver is installed on the user-interface thread before audio runs and is then
// called from whichever thread opens a file (the audio thread for the sound-in, sound-out and
// sample contraptions); it must not change while audio runs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// The full path of the file a relative name stands for, or none when no search path holds it.
using SoundfileResolver = std::function<std::optional<std::string>(std::string_view relativeName)>;

// Installs the application's resolver; none (the default) finds no relative name.
void SetSoundfileResolver(SoundfileResolver resolver);

// The path to open for a stored soundfile name, or none: for an empty name, a name holding a NUL,
// and a relative name that no search path resolves to a full path.
std::optional<std::string> SoundfilePathToOpen(std::string_view name);

} // namespace pf
