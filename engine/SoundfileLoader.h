#pragma once
// Soundfiles that a processor holds whole in memory (the drum machine's slots, the loop player's
// loop, the bubble blower's sample), read off the audio thread. The processor owns one
// SoundfileSlot per file property. Its block step tells the slot when the property changed; the
// program's loader thread then resolves the name through the soundfile search paths, reads the
// header and every sample, and leaves the result for the slot; a later block step takes it over at
// its start. What the block in which a file changes costs does not depend on the file's size: the
// audio thread only sets flags and wakes the loader thread (a semaphore release, which never
// blocks), and the block that takes the result over swaps pointers and leaves the sample it gave up
// for the loader thread, which frees it at its next round (within half a second).
//
// A name that is empty, that no search path finds, or whose file cannot be read or holds no 8- or
// 16-bit PCM gives a result without sound, and the slot's status says which it was; the processor
// stays silent and the patch runs on.
//
// Offline renders must not depend on how fast the disk is: the export's render core waits, after
// every block that asked for a load, until the loader has finished (WaitForSoundfileLoads), so a
// file asked for in block n always sounds from block n + 1 on. Tests do the same.
//
// Threads: RequestIfChanged and TakeLoaded run on the audio thread (or the render standing in for
// it): they never allocate, free, lock or wait. Status may be read from any thread (the editor
// window). Construction and destruction happen off the audio thread. The loader thread takes no
// lock the audio thread takes: it reads the name through the property's snapshot.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

class SGCStringProperty;
class SGFunctionTable;

namespace pf {

// Where a slot's file stands, as its window may show it.
enum class SoundfileStatus : uint8_t {
    NoFile,     // the name is empty
    Loading,    // asked for and not yet taken over
    Loaded,     // the sample is in memory (it may hold no frames: see LoadedSoundfile::frames)
    Missing,    // no file of that name where the search paths look
    Unreadable, // the file cannot be opened, is no WAVE file, or is too large to hold
    NotPcm,     // a WAVE file whose samples are not 8- or 16-bit PCM
};

// How a slot keeps the samples.
enum class SoundfileForm : uint8_t {
    // 16-bit samples, one channel or two interleaved, frames + 1 frames, the last a copy of the
    // first. A file of more than two channels is read as one channel.
    Interleaved16,
    // One SGFunctionTable of the file's frames (a stereo file averaged, of more channels the first).
    MonoTable,
};

struct SoundfileLoadOptions {
    SoundfileForm form = SoundfileForm::Interleaved16;
    // At most this many seconds of the file are kept (whole frames, truncated); 0 keeps all.
    double maxSeconds = 0.0;
};

// One load's result. Immutable once handed to the audio thread.
struct LoadedSoundfile {
    LoadedSoundfile();
    ~LoadedSoundfile();
    LoadedSoundfile(const LoadedSoundfile&) = delete;
    LoadedSoundfile& operator=(const LoadedSoundfile&) = delete;

    bool HasSound() const { return status == SoundfileStatus::Loaded && frames > 0; }

    SoundfileStatus status = SoundfileStatus::NoFile;
    double sampleRate = 0.0;  // frames per second of the file
    int fileChannels = 0;     // as the file declares them
    int channels = 0;         // in `samples`: 1 or 2 (Interleaved16); 1 (MonoTable)
    uint32_t frames = 0;      // frames kept
    std::unique_ptr<int16_t[]> samples;     // Interleaved16: channels x (frames + 1)
    std::unique_ptr<SGFunctionTable> table; // MonoTable: `frames` entries (and the guard)

    // The loader's bookkeeping.
    uint64_t generation = 0;
    LoadedSoundfile* nextRetired = nullptr;
};

class SoundfileSlot {
public:
    // `file` is the property that names the file; it must outlive the slot (declare the slot after
    // it). Off the audio thread.
    SoundfileSlot(const SGCStringProperty& file, SoundfileLoadOptions options);
    // Abandons a load under way and hands the sample to the loader thread to free. Off the audio
    // thread; it never waits for a load.
    ~SoundfileSlot();
    SoundfileSlot(const SoundfileSlot&) = delete;
    SoundfileSlot& operator=(const SoundfileSlot&) = delete;

    // ---- Audio thread

    // When `file`'s changed flag is set: clears it and asks the loader thread for the file (a load
    // under way for an older name is abandoned). True when it asked. Call it in the block step,
    // after TakeLoaded.
    bool RequestIfChanged(SGCStringProperty& file);
    // Takes over the newest finished load, if one is waiting: the sample held so far goes back to
    // the loader thread, so drop every pointer into it (grains, players) when this returns true.
    // Call it at the start of the block step.
    bool TakeLoaded();
    // The sample in use, or null before the first load was taken over.
    const LoadedSoundfile* Current() const { return current_; }
    // Current() when it has sound, else null: what the block step plays.
    const LoadedSoundfile* Sound() const { return current_ && current_->HasSound() ? current_ : nullptr; }

    // ---- Any thread

    // Loading from the block that asked until the block that took the result over; then the
    // result's status.
    SoundfileStatus Status() const { return status_.load(std::memory_order_acquire); }

    struct Shared;  // what the loader thread shares with the slot

private:
    Shared* shared_;                           // counted: the slot and each queued request
    LoadedSoundfile* current_ = nullptr;       // audio thread's
    uint64_t requested_ = 0;                   // audio thread's: generations asked for
    std::atomic<SoundfileStatus> status_{SoundfileStatus::NoFile};
};

// Whether a load has been asked for whose result is not yet ready to take.
bool SoundfileLoadsPending();
// Waits until every load asked for so far is ready to take (or abandoned). Off the audio thread,
// or in an offline render between blocks; never in a block step.
void WaitForSoundfileLoads();
// The same for at most `limit` (a render that can be cancelled waits in short steps); false when
// loads are still pending then.
bool WaitForSoundfileLoads(std::chrono::milliseconds limit);

// Reads a soundfile as a slot of these options would, on the calling thread: the loader thread's
// own reading, for tools and tests. `cancelled`, when given, is asked between chunks of frames.
std::unique_ptr<LoadedSoundfile> LoadSoundfileNow(const char* name, const SoundfileLoadOptions& options,
                                                  bool (*cancelled)(void*) = nullptr, void* context = nullptr);

} // namespace pf
