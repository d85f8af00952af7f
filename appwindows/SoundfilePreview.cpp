/*
 * Plays one soundfile at a time through the real-time engine and tells the dialog when it has
 * played to its end. Start registers a fresh window id before the engine can post to it; the
 * engine's end post arrives in Ended, which goes through Stop to release the engine's preview and
 * the id before the dialog hears of it.
 */
#include "appwindows/SoundfilePreview.h"

#include <exception>

#include "engine/RealTimeEng.h"

namespace pf {

namespace {
SoundfilePreviewer* g_previewer = nullptr;
} // namespace

SoundfilePreviewer* CurrentSoundfilePreviewer() { return g_previewer; }
void SetSoundfilePreviewer(SoundfilePreviewer* previewer) { g_previewer = previewer; }

EngineSoundfilePreviewer::EngineSoundfilePreviewer(TRealTimeEngine& engine, UiPostReceivers& receivers)
    : engine_(engine), receivers_(receivers), ids_(new char[kIds])
{
}

EngineSoundfilePreviewer::~EngineSoundfilePreviewer() { Stop(); }

bool EngineSoundfilePreviewer::Start(const std::string& path, const WaveFileStats* stats,
                                     std::function<void()> ended, std::string& why)
{
    Stop();
    missed_ = 0;
    // The id is only an address inside ids_; the bytes are not read. next_ wraps from 63 to 0, so
    // an id comes round again only after 63 other starts.
    const UiWindowId window = reinterpret_cast<UiWindowId>(ids_.get() + next_);
    next_ = (next_ + 1) % kIds;
    receivers_.Register(window, [this](const UiPostMessage& message) { Ended(message); });
    bool started = false;
    try {
        started = engine_.StartSoundfilePreview(window, path, stats, &why);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!started) {
        receivers_.Unregister(window);
        return false;
    }
    current_ = window;
    ended_ = std::move(ended);
    return true;
}

void EngineSoundfilePreviewer::Stop()
{
    if (current_ != kNoWindow) {
        // Taken while the preview still exists: once current_ is kNoWindow, MissedFrames answers
        // from missed_.
        missed_ = engine_.PreviewMissedFrames();
        receivers_.Unregister(current_);
        current_ = kNoWindow;
    }
    ended_ = nullptr;
    engine_.StopSoundfilePreview();
}

uint64_t EngineSoundfilePreviewer::MissedFrames() const
{
    return current_ != kNoWindow ? engine_.PreviewMissedFrames() : missed_;
}

void EngineSoundfilePreviewer::Ended(const UiPostMessage& message)
{
    if (message.code != kUiPreviewEnded || message.window != current_)
        return;
    // The preview has played to its end: the engine lets it go, and the dialog is told.
    std::function<void()> ended = std::move(ended_);
    // Stop empties ended_, hence the move above. The callback runs last, so a preview it starts is
    // not stopped here.
    Stop();
    if (ended)
        ended();
}

} // namespace pf
