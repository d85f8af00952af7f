#pragma once
// How the soundfile dialogs play the file under the cursor. A dialog starts a preview of one file,
// stops it, is told on the user-interface thread when the file has played to its end, and asks how
// long the preview was silent because the disk did not keep up. The program plays previews through
// the real-time engine (EngineSoundfilePreviewer); tests install a previewer of their own.
//
// The engine reports the end of a preview by posting kUiPreviewEnded from the audio thread to the
// window it was given. Every preview gets a window id of its own, registered with the
// application's UI-post sink only while that preview plays, so that the end of an earlier preview
// that is still on its way can never stop a later one.
//
// User-interface thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/UiPost.h"

class TRealTimeEngine;
struct WaveFileStats;

namespace pf {

// Where posts from other threads reach the windows of the user interface: the application's
// UI-post sink hands each post to the receiver registered for its window.
class UiPostReceivers {
public:
    using Receiver = std::function<void(const UiPostMessage& message)>;
    virtual ~UiPostReceivers() = default;
    virtual void Register(UiWindowId window, Receiver receiver) = 0;
    virtual void Unregister(UiWindowId window) = 0;
};

class SoundfilePreviewer {
public:
    virtual ~SoundfilePreviewer() = default;
    // Stops any preview, then plays the file (stats: its header when already read, else null).
    // ended runs once, on the user-interface thread, when the file has played to its end; never
    // after Stop or another Start. False when nothing plays; why then says what went wrong.
    virtual bool Start(const std::string& path, const WaveFileStats* stats, std::function<void()> ended,
                       std::string& why) = 0;
    // Ends the preview, if one plays.
    virtual void Stop() = 0;
    // Output frames (44.1 kHz) the playing preview, or the last one once it has ended or stopped,
    // played as silence because the disk did not keep up; 0 from each Start on until one is missed.
    virtual uint64_t MissedFrames() const = 0;
};

// Previews played by the engine: mixed into the outputs while audio runs, else on the output
// devices of the pairs. The engine and the receivers must outlive it (it stops its preview as it
// goes). The program makes one, over its UI-post sink, and installs it:
//
//     pf::EngineSoundfilePreviewer previewer(engine, uiPostReceivers);
//     pf::SetSoundfilePreviewer(&previewer);
class EngineSoundfilePreviewer final : public SoundfilePreviewer {
public:
    EngineSoundfilePreviewer(TRealTimeEngine& engine, UiPostReceivers& receivers);
    ~EngineSoundfilePreviewer() override;
    EngineSoundfilePreviewer(const EngineSoundfilePreviewer&) = delete;
    EngineSoundfilePreviewer& operator=(const EngineSoundfilePreviewer&) = delete;

    // A device that fails to start is reported through why, as any other refusal.
    bool Start(const std::string& path, const WaveFileStats* stats, std::function<void()> ended,
               std::string& why) override;
    void Stop() override;
    uint64_t MissedFrames() const override;

    // The window id the playing preview's end is posted to (kNoWindow while none plays).
    UiWindowId CurrentWindow() const { return current_; }

private:
    // Ids are addresses inside a block of our own, so they are never the id of another window;
    // they are used in turn.
    static constexpr std::size_t kIds = 64;

    void Ended(const UiPostMessage& message);

    TRealTimeEngine& engine_;
    UiPostReceivers& receivers_;
    std::unique_ptr<char[]> ids_;
    std::size_t next_ = 0;
    UiWindowId current_ = kNoWindow;
    std::function<void()> ended_;
    uint64_t missed_ = 0;  // of the last preview, once it has gone
};

// The previewer of every soundfile dialog (not owned); none: the dialogs cannot play.
SoundfilePreviewer* CurrentSoundfilePreviewer();
void SetSoundfilePreviewer(SoundfilePreviewer* previewer);

} // namespace pf
