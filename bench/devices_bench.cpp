// The sound devices' period callback on a JACK server: what one period costs the thread that
// serves the program's devices, with 8 outputs and 8 inputs open at once (the loop-back devices of
// the device tests' fixture), each streaming 4 buffers of 1024 frames. The figure is the CPU time
// of that thread per period, read from its own CPU clock at each done notification of the first
// output; it holds everything the program runs there (the server's client library included, and
// the conversion between 44100 Hz and the server's rate on a server at another rate).
// Each run checks what it produced: every output handed back its buffers, and every input heard
// the sine its own output played, unbroken, at 90 % of its level or more in the last buffer.
//
// Needs a JACK server with the loop-back devices, e.g. the device tests' fixture:
//   tests/engine/devices/jack-fixture.sh start /tmp/pf-bench-jack pf_bench build/default/tests/engine/devices/pf_jack_loopdev
//   JACK_DEFAULT_SERVER=pf_bench JACK_NO_START_SERVER=1 build/default/bench/devices_bench
// (a server at 48000 Hz, with conversion: add 48000 to the start command). Without one, the
// benchmark says so and reports nothing.

#include "platform/devices/WaveDevice.h"

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <pthread.h>
#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDevices = 8;
constexpr int kBuffers = 4;
constexpr uint32_t kFrames = 1024;
constexpr double kPi = 3.14159265358979323846;

// The server's rate and period, asked by a client of the benchmark's own.
struct ServerFormat {
    double rate = 0;
    double period = 0;
};
ServerFormat AskServer()
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open("pf_bench_probe", JackNoStartServer, &status);
    if (!client)
        return {};
    const ServerFormat format{static_cast<double>(jack_get_sample_rate(client)),
                              static_cast<double>(jack_get_buffer_size(client))};
    jack_client_close(client);
    return format;
}

double ThreadCpuSeconds()
{
    clockid_t clock{};
    timespec now{};
    if (pthread_getcpuclockid(pthread_self(), &clock) != 0 || clock_gettime(clock, &now) != 0)
        return 0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One device with its buffers; the benchmark's thread queues again every buffer handed back.
struct Endpoint {
    std::unique_ptr<pf::WaveDevice> device;
    std::array<std::vector<int16_t>, kBuffers> data;
    std::array<pf::WaveHeader, kBuffers> headers;
    std::atomic<uint64_t> done{0};
    // The first output only: the serving thread's CPU time at its notifications.
    bool timing = false;
    std::atomic<double> cpuFirst{0};
    std::atomic<double> cpuLast{0};
    std::atomic<uint64_t> timed{0};
    double hz = 0;
    // Inputs: the amplitude of the expected sine in the last buffer filled.
    std::atomic<double> heard{0};

    static void Done(void* context, pf::WaveHeader* header)
    {
        auto* self = static_cast<Endpoint*>(context);
        if (self->timing) {
            const double cpu = ThreadCpuSeconds();
            if (self->timed.fetch_add(1) == 0)
                self->cpuFirst.store(cpu);
            self->cpuLast.store(cpu);
        }
        if (self->hz > 0 && self->device && self->device->Direction() == pf::WaveDirection::Input)
            self->heard.store(Amplitude(header->data, kFrames, self->hz));
        self->done.fetch_add(1);
    }

    void Requeue()
    {
        for (pf::WaveHeader& header : headers) {
            if (header.IsDone() && !(header.flags.load() & pf::kWaveHeaderInQueue))
                device->Queue(header);
        }
    }

    static double Amplitude(const int16_t* x, std::size_t n, double hz)
    {
        const double c = 2 * std::cos(2 * kPi * hz / 44100.0);
        double s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double s0 = x[2 * i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) / static_cast<double>(n);
    }
};

void BM_EightOutputsAndEightInputsPerPeriod(benchmark::State& state)
{
    const ServerFormat server = AskServer();
    if (server.rate <= 0 || server.period <= 0) {
        state.SkipWithError("no JACK server");
        return;
    }
    state.counters["rate"] = server.rate;
    state.counters["period"] = server.period;
    std::shared_ptr<pf::WaveSystem> system = pf::SystemWaveDevices();
    auto find = [&](pf::WaveDirection direction, const std::string& name) {
        for (const pf::WaveDeviceInfo& info : system->Devices(direction))
            if (info.name == name)
                return info.id;
        return -1;
    };
    // A loop-back device missing from a list the server gave late (a loaded machine) is asked for
    // again until the server has answered, for half a minute at most.
    auto missing = [&]() -> std::string {
        for (int k = 0; k < kDevices; ++k) {
            const std::string name = "loopdev" + std::to_string(k + 1);
            if (find(pf::WaveDirection::Output, name) < 0 || find(pf::WaveDirection::Input, name) < 0)
                return name;
        }
        return {};
    };
    const auto askUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::string name = missing(); !name.empty() && std::chrono::steady_clock::now() < askUntil;
         name = missing()) {
        if (system->Arrived(pf::WaveDirection::Output, name))
            system->Refresh();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (const std::string name = missing(); !name.empty()) {
        state.SkipWithError(("no loop-back device " + name + ": " + system->AbsentText(name)).c_str());
        return;
    }
    std::array<Endpoint, kDevices> outs;
    std::array<Endpoint, kDevices> ins;
    for (int k = 0; k < kDevices; ++k) {
        const std::string name = "loopdev" + std::to_string(k + 1);
        const int out = find(pf::WaveDirection::Output, name);
        const int in = find(pf::WaveDirection::Input, name);
        // Whole cycles in a buffer: 301 Hz to 1206 Hz.
        const double hz = (7.0 + 3.0 * k) * 44100.0 / kFrames;
        outs[k].hz = ins[k].hz = hz;
        outs[k].timing = k == 0;
        for (auto* endpoint : {&outs[k], &ins[k]}) {
            for (int b = 0; b < kBuffers; ++b) {
                endpoint->data[b].assign(kFrames * 2, 0);
                endpoint->headers[b].data = endpoint->data[b].data();
                endpoint->headers[b].bufferLength = kFrames * 4;
            }
        }
        // Whole periods of the sine in each buffer: it plays on seamlessly, buffer after buffer.
        for (int b = 0; b < kBuffers; ++b) {
            for (uint32_t f = 0; f < kFrames; ++f) {
                const auto v = static_cast<int16_t>(12000.0 * std::sin(2 * kPi * hz * (b * kFrames + f) / 44100.0));
                outs[k].data[b][2 * f] = v;
                outs[k].data[b][2 * f + 1] = v;
            }
        }
        if (system->Open(pf::WaveDirection::Output, out, 2, &Endpoint::Done, &outs[k], outs[k].device) != pf::kWaveOk ||
            system->Open(pf::WaveDirection::Input, in, 2, &Endpoint::Done, &ins[k], ins[k].device) != pf::kWaveOk) {
            state.SkipWithError(("cannot open " + name).c_str());
            return;
        }
    }
    for (auto* side : {&outs, &ins}) {
        for (Endpoint& endpoint : *side) {
            for (pf::WaveHeader& header : endpoint.headers) {
                endpoint.device->Prepare(header);
                endpoint.device->Queue(header);
            }
        }
    }
    for (Endpoint& in : ins)
        in.device->Start();
    // Three seconds of sound, the buffers handed back queued again at once.
    auto stream = [&](std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            for (auto* side : {&outs, &ins})
                for (Endpoint& endpoint : *side)
                    endpoint.Requeue();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    stream(std::chrono::milliseconds(500)); // the queues settle

    for (auto _ : state) {
        outs[0].timed.store(0);
        stream(std::chrono::seconds(3));
        const uint64_t timed = outs[0].timed.load();
        const double cpu = outs[0].cpuLast.load() - outs[0].cpuFirst.load();
        // A buffer of 44100 Hz frames lasts this many of the server's periods.
        const double periods = static_cast<double>(timed - 1) * kFrames * server.rate / 44100.0 / server.period;
        if (timed < 10 || periods <= 0) {
            state.SkipWithError(("the first output handed back too few buffers: " + std::to_string(timed)).c_str());
            break;
        }
        state.SetIterationTime(cpu / periods);
    }
    bool heardAll = true;
    for (int k = 0; k < kDevices; ++k) {
        // The whole sine in the last buffer an input filled: a gap or a jump in it takes a share off.
        heardAll = heardAll && outs[k].done.load() > 100 && ins[k].done.load() > 100 && ins[k].heard.load() > 10800;
        state.counters["heard" + std::to_string(k + 1)] = ins[k].heard.load();
    }
    for (auto* side : {&outs, &ins}) {
        for (Endpoint& endpoint : *side) {
            endpoint.device->Reset();
            endpoint.device->Close();
        }
    }
    if (!heardAll) {
        // Buffers handed back by each output and input, and what each input heard of its sine.
        std::string why = "an input did not hear its own output, or a device stalled:";
        for (int k = 0; k < kDevices; ++k)
            why += " " + std::to_string(outs[k].done.load()) + "/" + std::to_string(ins[k].done.load()) + "/" +
                   std::to_string(static_cast<int>(ins[k].heard.load()));
        state.SkipWithError(why.c_str());
    }
}
BENCHMARK(BM_EightOutputsAndEightInputsPerPeriod)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
