#pragma once
// What the SoundIn and SoundOut editor windows share: the graph lock around a change the
// processor acts on at once, and the track bar's position for a place in a file.
//
// User-interface thread only.

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/DiskQuitWait.h"
#include "platform/NoteText.h"
#include "signal/GraphLock.h"

namespace pf {

// The track bar (0..10000) at a place in a file of that length: 0 for an empty file, and held
// inside the bar for a place outside the file.
inline int TrackPosition(double place, double length)
{
    if (!(length > 0.0) || !std::isfinite(place))
        return 0;
    const double position = std::trunc(place / length * 10000.0);
    return position < 0.0 ? 0 : position > 10000.0 ? 10000 : static_cast<int>(position);
}

// What a playback of the file at `path` that the disk did not keep up with says: the output frames
// (44.1 kHz) it played as silence instead. Empty when none were missed.
inline std::string MissedPlaybackText(uint64_t frames, const std::string& path)
{
    if (frames == 0)
        return std::string();
    return "Playback was silent for " + FloatToDecimalText(static_cast<double>(frames) / 44100.0, 2) +
           " s: the disk did not keep up with " + QuotedFileName(path) + ".";
}

// What a file whose open has not ended says (its disk, a share, has not answered yet).
inline std::string OpeningText(const std::string& path)
{
    return "Opening " + QuotedFileName(path) + ": the disk has not answered yet.";
}

} // namespace pf
