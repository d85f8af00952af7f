#pragma once
// The render core of "Export as Wave File...": renders the patch offline, as fast as the processor
// allows, into a 44100 Hz 16-bit stereo WAVE file holding what the SoundOut contraption (output
// pair 0) would have played. Three kinds of export: a clock-synchronised pattern (lengths in bars,
// recording from song position 7680, bar 81), a timed segment and the processed SoundIn file
// (lengths in seconds; the SoundIn file restarts from its beginning when recording starts). A
// pre-roll is rendered first and thrown away, so that delays, reverbs and patterns are running
// when the file begins.
//
// The export renders in chunks of 131072 frames (about 3 s of sound) and reports its progress after
// each one. The render and the file's writes run on a thread of the export's own (the worker); the
// calling thread meanwhile runs the progress window: it lets the user interface process its
// messages every few milliseconds, shows the progress, and asks whether the user cancelled, so the
// window keeps answering while the disk is slow or stalled. The file is written under a temporary
// name beside the target and takes the target's name only when the export completed; a cancel, a
// full disk or any write error removes it, leaves an existing file of that name untouched, and the
// result says what happened. A cancel stops the render within a block and ends the export within
// kExportCancelWait: a worker still stuck in a file call by then is left behind (it holds nothing
// but its own state and its temporary file, and removes that file if the disk ever answers), and a
// temporary file a disk that never answered kept is removed at the next export of that name.
// Afterwards the transport and the SoundIn contraption are as they were: a playing transport keeps
// playing from its position (to the whole tick), a stopped one stands at position 0, and the
// SoundIn's Location and Active return.
//
// The dialog and the progress window are user-interface code; they reach this core through the
// functions below, the ExportProgress port and the texts at the end.
//
// Threads: ExportAsWave runs on the user-interface thread, with audio stopped (the engine's device
// thread must not run the graph meanwhile). The worker holds the graph lock while it renders, lets
// go of it every few blocks, and never holds it while it waits for the disk: not in its file calls,
// not while it waits for a soundfile being loaded or for the SoundIn file's next buffer. The calling thread
// takes no lock while it waits for the worker. The progress window must be modal: the patch must
// not change while it is rendered. After a block that asked for a soundfile the render waits for
// the loader thread (SoundfileLoader.h), and a SoundIn file's buffer that has not arrived is waited
// for, so the file sounds the same whatever the disk's speed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <chrono>
#include <optional>
#include <string>

struct statvfs;
class PFDocument;
class PFIOContraptionPool;

// The free bytes available to the user on the volume holding the path (the path need not exist
// yet; its folder must); all bits set when the system does not tell. The window asks it: a volume
// that does not answer within a second (a stalled share) counts as not telling, and the query
// left behind ends on its own thread whenever the volume answers. `statfs` stands in for the
// system's call in tests.
uint64_t QueryFreeDiskSpace(const std::string& path);
uint64_t QueryFreeDiskSpace(const std::string& path, std::chrono::milliseconds deadline,
                            int (*statfs)(const char*, struct statvfs*));

// One chunk of the export: frames / 256 blocks of the whole patch (a SoundIn plays its file or
// silence, no device is read), each block's SoundOut signals stored as interleaved 16-bit stereo
// (x 32767, truncated, limited to -32767 .. 32767). Holds the graph lock while it renders, and lets
// go of it every 16 blocks (about 93 ms of sound) and while it waits for the disk. Once `cancel`
// (when given) is set it stops waiting for the disk and stops after the block it is in. Returns the
// number of blocks rendered.
uint32_t RenderExportChunk(PFDocument& document, PFIOContraptionPool& pool, int16_t* buffer, uint32_t frames,
                           const std::atomic<bool>* cancel = nullptr);

namespace pf {

// Frames rendered between two progress reports.
inline constexpr uint32_t kExportChunkFrames = 131072;
// The song position (in ticks) at which a pattern export starts recording.
inline constexpr double kExportRecordingTick = 7680.0;
// How long a cancelled export waits for its worker to come back from the disk before it leaves
// the worker behind.
inline constexpr std::chrono::milliseconds kExportCancelWait{1000};
// The most stereo 16-bit frames a WAVE file can hold: its sizes are 32-bit (6:45:47 of sound).
inline constexpr uint64_t kMaxExportFrames = (0xFFFFFFFFull - 36u) / 4u;

enum class ExportKind {
    Pattern,       // lengths in bars
    TimedSegment,  // lengths in seconds
    SoundInFile,   // lengths in seconds, the SoundIn file played from its start
};

// ---- The dialog's numbers

// A length in frames: bars x 96 ticks x samples per tick, or seconds x 44100, truncated. None for a
// negative or non-finite value, a tempo that is not positive, or more than kMaxExportFrames.
std::optional<uint64_t> ExportLengthFrames(double value, bool inBars, double samplesPerTick);

// The numbers shown when the user switches between bars and seconds, to three decimals rounded
// down. A recording switched to seconds gets one thousandth more, so that it is never shorter than
// the bars it stood for.
double ExportPreRollBarsToSeconds(double bars, double samplesPerTick);
double ExportRecordBarsToSeconds(double bars, double samplesPerTick);
double ExportSecondsToBars(double seconds, double samplesPerTick);

// Whether "Processed SoundIn File" can be offered: a SoundIn contraption that is connected in the
// graph, plays a file (not the device input), and whose file is good; then also the text of the
// label beside it ("SoundIn file duration is 12.34 seconds").
struct SoundInExportChoice {
    bool available = false;
    std::string durationText;
};
SoundInExportChoice SoundInFileForExport(const PFIOContraptionPool& pool);

// ---- The arithmetic of one export

struct ExportPlan {
    uint64_t preRollFrames = 0;     // asked for
    uint64_t preRollRendered = 0;   // rendered and thrown away: whole chunks, one more than fit; 0 for none
    double startPosition = 0.0;     // song position of the first rendered frame
    uint64_t recordFrames = 0;
    uint64_t wholeChunks = 0;       // chunks recorded whole
    uint32_t lastChunkFrames = 0;   // frames of the partial chunk after them (0: none)
    double progressStep = 0.0;      // progress added after each whole chunk
};
ExportPlan PlanExport(uint64_t preRollFrames, uint64_t recordFrames, double samplesPerTick);

// ---- Running it

// The progress window, as the export drives it: from the calling thread only, ProcessMessages and
// Cancelled every few milliseconds while the export runs.
class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    // Opens the window (modal) with its caption and its two labels, at progress 0.
    virtual void Start(const std::string& caption, const std::string& label1, const std::string& label2) = 0;
    virtual void SetLabels(const std::string& label1, const std::string& label2) = 0;
    // 0 .. 1.
    virtual void SetProgress(double fraction) = 0;
    // Lets the user interface handle what is pending: repaints, the Cancel button.
    virtual void ProcessMessages() = 0;
    // Whether the user asked to stop.
    virtual bool Cancelled() = 0;
    virtual void End() = 0;
};

struct ExportRequest {
    std::string path;  // the target file
    ExportKind kind = ExportKind::Pattern;
    double preRoll = 0.0;  // bars for a pattern, else seconds
    double record = 1.0;
    // Where the free space comes from (tests give their own).
    uint64_t (*freeSpace)(const std::string& path) = &QueryFreeDiskSpace;
    // The clock that times kExportCancelWait (tests give their own).
    std::chrono::steady_clock::time_point (*clock)() = &std::chrono::steady_clock::now;
};

enum class ExportStatus {
    Done,
    Cancelled,       // by the user (or a quit from outside); no file written, the old one kept
    // Refused before anything was rendered (the dialog stays open for another choice):
    NoSoundOut,      // the patch has no SoundOut contraption
    NoSoundInFile,   // "Processed SoundIn File" without a SoundIn that plays a good file
    BadLength,       // a length that is negative or not a number, or a tempo that is not positive
    TooLong,         // the recording (or the pre-roll) is longer than a WAVE file can hold
    NotEnoughSpace,  // the volume has less room than the file needs
    // Failed while running; no file written, the state restored:
    CannotCreate,    // the file could not be created
    WriteFailed,     // a write, the header, the sync or the final rename failed (full disk, ...)
};

struct ExportResult {
    ExportStatus status = ExportStatus::Done;
    uint64_t framesWritten = 0;  // frames in the finished file (0 unless Done)
    std::string detail;          // the system's reason for a failure, when known

    bool Refused() const { return status >= ExportStatus::NoSoundOut && status <= ExportStatus::NotEnoughSpace; }
};

// Renders the export the request asks for into request.path, with the progress window. The
// document's transport and SoundIn state are restored before it returns. User-interface thread.
ExportResult ExportAsWave(PFDocument& document, PFIOContraptionPool& pool, const ExportRequest& request,
                          ExportProgress& progress);

// ---- Texts

// The progress window's caption and labels.
inline constexpr const char* kExportProgressCaption = "Exporting Wave File...";
inline constexpr const char* kExportPreRollingLabel = "Pre-rolling...";
inline constexpr const char* kExportWritingLabel = "Exporting to:";  // label 2: the file's name
inline constexpr const char* kExportCancellingLabel = "Cancelling...";

// The first line of a failed export's message; the reason and that the file on the disk was kept
// follow it, as in a failed save's message.
inline constexpr const char* kExportFailedMessage = "An error occurred while saving the file.\n";

// The message box of a result, for everything but Done and Cancelled. A '\r' or '\n' in a text is
// a line break.
struct ExportMessage {
    std::string text;
    std::string title;
};
std::optional<ExportMessage> ExportMessageFor(const ExportResult& result);

} // namespace pf
