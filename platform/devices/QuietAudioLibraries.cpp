/*
 * Replaces the ALSA and JACK message handlers with empty ones, and probes the ALSA sequencer by
 * opening and closing it.
 */
#include "platform/devices/QuietAudioLibraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <mutex>

namespace pf {
namespace {

void SilentAlsaHandler(const char*, int, const char*, int, const char*, ...) {}
void SilentJackHandler(const char*) {}

} // namespace

void QuietAudioLibraries()
{
    static std::once_flag once;
    // A concurrent first caller waits here until all three handlers are set.
    std::call_once(once, [] {
        snd_lib_error_set_handler(&SilentAlsaHandler);
        jack_set_error_function(&SilentJackHandler);
        jack_set_info_function(&SilentJackHandler);
    });
}

bool AlsaSequencerAvailable()
{
    // Must precede the open, whose failure ALSA would otherwise print.
    QuietAudioLibraries();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0) < 0)
        return false;
    snd_seq_close(seq);
    return true;
}

} // namespace pf
