// JACK session: what the server's threads call. The period callback, which serves every open
// endpoint, and the notifications of the graph, of the rate and of the server's shutdown.

#include "platform/devices/JackSessionImpl.h"

#include <jack/midiport.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace pf {

int JackSession::Impl::Process(jack_nframes_t frames, void* arg)
{
    auto* life = static_cast<Life*>(arg);
    life->entered.fetch_add(1, std::memory_order_seq_cst);
    for (auto& slot : life->waves) {
        if (WaveState* wave = slot.load(std::memory_order_seq_cst))
            Serve(*wave, frames);
    }
    for (auto& slot : life->midis) {
        if (MidiState* midi = slot.load(std::memory_order_seq_cst); midi && midi->life.load() == life)
            Serve(*life, *midi, frames);
    }
    life->left.fetch_add(1, std::memory_order_seq_cst);
    return 0;
}

void JackSession::Impl::Serve(WaveState& wave, jack_nframes_t frames)
{
    const std::size_t channels = wave.ports.size();
    for (std::size_t c = 0; c < channels; ++c)
        wave.buffers[c] = static_cast<float*>(jack_port_get_buffer(wave.ports[c], frames));
    if (wave.rate != wave.life->rate.load(std::memory_order_relaxed)) {
        // Set up for another rate: silent rather than at the wrong pitch, until opened again.
        if (wave.direction == WaveDirection::Output) {
            for (float* out : wave.buffers)
                std::fill(out, out + frames, 0.0f);
        }
        return;
    }
    if (wave.converter) {
        ServeConverted(wave, frames);
        return;
    }
    int16_t* scratch = wave.scratch.data();
    constexpr float kToFloat = 1.0f / 32768.0f;
    for (std::size_t at = 0; at < frames; at += kChunk) {
        const std::size_t n = std::min<std::size_t>(kChunk, frames - at);
        if (wave.direction == WaveDirection::Output) {
            wave.pump.ProcessOutput(scratch, n);
            for (std::size_t c = 0; c < channels; ++c) {
                float* out = wave.buffers[c] + at;
                for (std::size_t f = 0; f < n; ++f)
                    out[f] = static_cast<float>(scratch[f * channels + c]) * kToFloat;
            }
        } else {
            for (std::size_t c = 0; c < channels; ++c) {
                const float* in = wave.buffers[c] + at;
                for (std::size_t f = 0; f < n; ++f) {
                    const float v = std::clamp(in[f] * 32768.0f, -32768.0f, 32767.0f);
                    scratch[f * channels + c] = static_cast<int16_t>(v);
                }
            }
            wave.pump.ProcessInput(scratch, n);
        }
    }
}

// The same through the conversion between the server's rate and the program's: an output's
// converter takes what the pump holds at the start of the period into its reserve, an input's
// fills the pump as it goes.
void JackSession::Impl::ServeConverted(WaveState& wave, jack_nframes_t frames)
{
    const std::size_t channels = wave.ports.size();
    float* interleaved = wave.frames.data();
    if (wave.direction == WaveDirection::Output) {
        if (!wave.pump.Running()) {
            // Paused: silent at once; what the reserve holds plays when the output goes on.
            for (float* out : wave.buffers)
                std::fill(out, out + frames, 0.0f);
            return;
        }
        wave.converter->TopUp(frames, &PullFrom, &wave.pump);
    }
    for (std::size_t at = 0; at < frames; at += kChunk) {
        const std::size_t n = std::min<std::size_t>(kChunk, frames - at);
        if (wave.direction == WaveDirection::Output) {
            wave.converter->Output(interleaved, n);
            for (std::size_t c = 0; c < channels; ++c) {
                float* out = wave.buffers[c] + at;
                for (std::size_t f = 0; f < n; ++f)
                    out[f] = interleaved[f * channels + c];
            }
        } else {
            for (std::size_t c = 0; c < channels; ++c) {
                const float* in = wave.buffers[c] + at;
                for (std::size_t f = 0; f < n; ++f)
                    interleaved[f * channels + c] = in[f];
            }
            wave.converter->Input(interleaved, n, &PushTo, &wave.pump);
        }
    }
}

std::size_t JackSession::Impl::PullFrom(void* pump, int16_t* frames, std::size_t count)
{
    return static_cast<WaveBufferPump*>(pump)->TakeOutput(frames, count);
}

void JackSession::Impl::PushTo(void* pump, const int16_t* frames, std::size_t count)
{
    static_cast<WaveBufferPump*>(pump)->ProcessInput(frames, count);
}

// The server's rate has changed: the lifetime ends, and its devices are opened again (on a
// new client) for the new rate. Meanwhile the period callback keeps them silent.
int JackSession::Impl::RateChanged(jack_nframes_t rate, void* arg)
{
    auto* life = static_cast<Life*>(arg);
    if (static_cast<int>(rate) != life->rate.exchange(static_cast<int>(rate))) {
        End(*life);
        life->impl->Wake();
    }
    return 0;
}

void JackSession::Impl::Serve(Life& life, MidiState& midi, jack_nframes_t frames)
{
    jack_port_t* port = midi.port.load();
    if (!port || midi.closed.load(std::memory_order_seq_cst))
        return;
    void* buffer = jack_port_get_buffer(port, frames);
    const uint32_t count = buffer ? jack_midi_get_event_count(buffer) : 0;
    if (count == 0)
        return;
    // The time of the period's first frame on the server's clock, taken to the steady clock.
    const double rate = std::max(1, life.rate.load(std::memory_order_relaxed));
    const auto steadyUs = std::chrono::duration_cast<std::chrono::microseconds>(
                              SteadyClock::now().time_since_epoch())
                              .count();
    const double firstUs =
        static_cast<double>(jack_frames_to_time(life.period, jack_last_frame_time(life.period))) +
        static_cast<double>(steadyUs - static_cast<int64_t>(jack_get_time()));
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        const uint8_t status = event.buffer[0];
        // System exclusive and active sensing are not for this program.
        if (status == 0xF0 || status == 0xF7 || status == 0xFE)
            continue;
        const double us = firstUs + static_cast<double>(event.time) * 1e6 / rate;
        midi.proc(midi.context, event.buffer, event.size, static_cast<uint32_t>(static_cast<int64_t>(us / 1000.0)));
        if (midi.closed.load(std::memory_order_seq_cst))
            return;
    }
}

// Runs like a signal handler: it marks the lifetime ended and wakes the worker, and names the
// thread it runs on for the client's close.
void JackSession::Impl::Shutdown(jack_status_t, const char*, void* arg)
{
    auto* life = static_cast<Life*>(arg);
    life->notifier.store(syscall(SYS_gettid));
    End(*life);
    life->impl->Wake();
}

void JackSession::Impl::PortRegistered(jack_port_id_t id, int registered, void* arg)
{
    auto* life = static_cast<Life*>(arg);
    if (registered) {
        // The name is taken now: the port may be gone again by the time the worker looks.
        jack_port_t* port = jack_port_by_id(life->client, id);
        const char* name = port ? jack_port_name(port) : nullptr;
        if (name) {
            std::lock_guard lock(life->impl->eventMutex);
            life->impl->registered.insert(name);
        }
    }
    life->impl->Wake();
}

void JackSession::Impl::ClientRegistered(const char*, int, void* arg) { static_cast<Life*>(arg)->impl->Wake(); }
void JackSession::Impl::PortConnected(jack_port_id_t, jack_port_id_t, int, void* arg)
{
    static_cast<Life*>(arg)->impl->Wake();
}

void JackSession::Impl::Wake()
{
    {
        std::lock_guard lock(eventMutex);
        events = true;
        lastEvent = SteadyClock::now();
    }
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex);
        wake.notify_all();
        if (onNotice)
            hook = onNotice;
    }
    if (hook)
        hook();
}

} // namespace pf
