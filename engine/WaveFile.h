#pragma once
// Reading RIFF WAVE headers: the summary every soundfile consumer reads first.

#include <cstdint>
#include <string>

// The header summary of a soundfile. The fields other than `ok` are valid only when `ok` is true.
struct WaveFileStats {
    bool ok = false;
    double sampleRate = 0.0;  // frames per second
    int sampleFormat = 0;     // 1 = unsigned 8-bit, 2 = signed 16-bit, 3 = 32-bit float (never read)
    int channels = 0;
    uint32_t frameCount = 0;  // whole frames the file really holds
    uint32_t dataOffset = 0;  // file offset of the first sample byte
};

// Reads the header of a PCM WAVE file (8 or 16 bits, 1..32 channels, 1000..768000 Hz) into `stats`.
// `stats.ok` tells whether the file was accepted; it is written on every path. A data chunk that
// claims more than the file holds (a recording that was cut short) is clamped to what is there.
// PCM comes with the plain format tag 1 or with the extensible tag 0xFFFE, whose extension names
// the PCM sub-format; every other tag and sub-format is refused.
void ReadWaveFileStats(const char* path, WaveFileStats& stats);

namespace pf {

// Why a soundfile's header was refused, for the message that tells the user.
enum class WaveRefusal {
    None,       // accepted
    Unreadable, // no path, or the file cannot be opened for reading
    NotWave,    // not a RIFF WAVE file, or its "fmt " or "data" chunk is missing or damaged
    Encoding,   // a WAVE file whose samples are compressed (ADPCM, MP3...) or of an unknown encoding
    SampleSize, // PCM or floating-point samples other than 8- or 16-bit PCM (24-bit PCM, 32-bit float)
    Layout,     // 8- or 16-bit PCM, but more channels or a rate outside what is read
};

// What a refused file holds, for the message and the soundfile dialog's format line: its samples
// ("24-bit PCM", "32-bit float"; SampleSize), and its sample size, channels and rate (SampleSize
// and Layout).
struct WaveRefusalDetail {
    std::string samples;
    int channels = 0;
    uint32_t sampleRate = 0;
    int bits = 0;           // bits per sample
    bool floating = false;  // floating-point samples
};

// ReadWaveFileStats, also saying why a file was refused, and (when `detail` is given) what the
// file holds.
WaveRefusal ReadWaveFileStatsWhy(const char* path, WaveFileStats& stats, WaveRefusalDetail* detail = nullptr);

} // namespace pf

class SGFunctionTable;

// Loads a 16-bit mono or stereo file into a table of N entries, resampled to 44100 Hz and mixed to
// mono; the entries after the data and the guard entry are set to 0. A file that is not accepted,
// or is not 16-bit mono or stereo, leaves the table unchanged. `stats` receives the header, or a
// record of the function's own is used when it is null.
void ReadWaveIntoFunctionTable(SGFunctionTable& table, const char* path, WaveFileStats* stats);
