#pragma once
// The texts the transport shows: the clock's bar and beat, the CPU load, and why nothing is heard
// while audio is on.

#include <array>
#include <string>

#include <QString>

namespace pf {

// "bar · beat" of a song position in ticks (24 a beat, 4 beats a bar, both counted from 1):
// 0 -> "1 · 1", 95 -> "1 · 4", 96 -> "2 · 1".
QString TimecodeText(double ticks);
// The same for the whole ticks of a meter snapshot.
QString TimecodeText(int ticks);

// "CPU Load: 12.34" for a load of 0.1234 (1.0: the patch takes all of the time a buffer plays).
QString CpuLoadText(double load);

// Why audio that is on plays nothing, or an empty text when it plays: outputsInUse says which
// output pairs the patch uses (a SoundOut or AuxOut contraption), routed whether any of them was
// given a sound device, missingDevices per pair the name of a device chosen for it that is not
// connected now ("" for none): a used pair's missing device is named, else the text says that no
// device was chosen.
QString SilentAudioText(const std::array<bool, 8>& outputsInUse, bool routed,
                        const std::array<std::string, 8>& missingDevices = {});

} // namespace pf
