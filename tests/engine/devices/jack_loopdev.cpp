// Loop-back sound devices for the device tests: N JACK clients "loopdev1".."loopdevN", each with
// two inputs and two outputs, copying what comes in to the outputs every period. Runs until
// SIGTERM or SIGINT; writes the file given as second argument once every client is active, and
// reports the xruns it saw when it ends.
//
//   jack_loopdev COUNT READY_FILE

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Copies audio from the inputs to the outputs of a set of JACK clients until a signal ends the
// program. The main thread opens, wires and activates the clients one after another, then only
// waits. From activation on, JACK calls Process on its own threads with the address of that
// client's LoopDevice. The stop flag and the xrun counter are atomic because a signal handler and
// JACK callbacks write them while the main thread reads them.
std::atomic<bool> g_stop{false};
std::atomic<int> g_xruns{0};

struct LoopDevice {
    jack_client_t* client = nullptr;
    jack_port_t* in[2] = {};
    jack_port_t* out[2] = {};
};

int Process(jack_nframes_t frames, void* arg)
{
    auto* dev = static_cast<LoopDevice*>(arg);
    for (int c = 0; c < 2; ++c) {
        const auto* src = static_cast<const float*>(jack_port_get_buffer(dev->in[c], frames));
        auto* dst = static_cast<float*>(jack_port_get_buffer(dev->out[c], frames));
        std::memcpy(dst, src, sizeof(float) * frames);
    }
    return 0;
}

// Every client registers this callback, so one late period of the server can be counted once per
// client: with COUNT 3 it may add 3.
int Xrun(void*)
{
    ++g_xruns;
    return 0;
}

// Only sets the flag, since little else may be done inside a signal handler; the clients are
// closed by main.
void OnSignal(int)
{
    g_stop = true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COUNT READY_FILE\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    // Sized once and never grown, because JACK keeps the address of each element as its callback
    // argument.
    std::vector<LoopDevice> devices(count);
    for (int k = 0; k < count; ++k) {
        const std::string name = "loopdev" + std::to_string(k + 1);
        jack_status_t status{};
        LoopDevice& dev = devices[k];
        // With JackUseExactName a taken name makes the open fail instead of giving a client under
        // a changed name.
        dev.client = jack_client_open(name.c_str(),
                                      static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                                      &status);
        if (!dev.client) {
            std::fprintf(stderr, "jack_loopdev: cannot open client %s (status 0x%x)\n", name.c_str(),
                         static_cast<unsigned>(status));
            return 1;
        }
        for (int c = 0; c < 2; ++c) {
            const std::string in = "in_" + std::to_string(c + 1);
            const std::string out = "out_" + std::to_string(c + 1);
            dev.in[c] = jack_port_register(dev.client, in.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsInput, 0);
            dev.out[c] = jack_port_register(dev.client, out.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsOutput, 0);
            if (!dev.in[c] || !dev.out[c]) {
                std::fprintf(stderr, "jack_loopdev: cannot register ports of %s\n", name.c_str());
                return 1;
            }
        }
        // Callbacks have to be set before jack_activate, as periods can arrive from then on.
        jack_set_process_callback(dev.client, Process, &dev);
        jack_set_xrun_callback(dev.client, Xrun, nullptr);
        if (jack_activate(dev.client) != 0) {
            std::fprintf(stderr, "jack_loopdev: cannot activate %s\n", name.c_str());
            return 1;
        }
    }

    if (FILE* f = std::fopen(argv[2], "w")) {
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        std::fclose(f);
    }
    while (!g_stop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // Deactivating first ends the Process calls before the client and its ports go away.
    for (auto& dev : devices) {
        jack_deactivate(dev.client);
        jack_client_close(dev.client);
    }
    std::printf("jack_loopdev: %d xruns\n", g_xruns.load());
    return 0;
}
