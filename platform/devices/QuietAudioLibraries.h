#pragma once
// The sound libraries print their diagnostics (missing sound cards, no sound server) straight to
// the standard error stream. A probe that finds nothing is normal for this program, so those
// messages are silenced once per process.

namespace pf {

void QuietAudioLibraries();

// True when the ALSA sequencer can be opened.
bool AlsaSequencerAvailable();

} // namespace pf
