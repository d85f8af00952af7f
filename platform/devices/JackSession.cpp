#include "platform/devices/JackSessionImpl.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <utility>

namespace pf {
namespace {

// Set while JackSession::RefuseOtherClients lives on the thread.
thread_local bool tRefuseClients = false;

} // namespace
} // namespace pf

// Every client open of the process comes here first (this definition stands before the JACK
// library's): one asked for on a thread that refuses them finds no server, the others go on to
// the library.
extern "C" jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status, ...)
{
    if (pf::tRefuseClients) {
        if (status)
            *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
        return nullptr;
    }
    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    static const auto open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "jack_client_open"));
    if (!open) {
        if (status)
            *status = static_cast<jack_status_t>(JackFailure | JackInitFailure);
        return nullptr;
    }
    // The optional arguments, in the order the options name them (each a string).
    std::array<const char*, 4> extra{};
    std::size_t count = 0;
    va_list args;
    va_start(args, status);
    for (const int option : {JackServerName, JackLoadName, JackLoadInit, JackSessionID}) {
        if (options & option)
            extra[count++] = va_arg(args, const char*);
    }
    va_end(args);
    return open(name, options, status, extra[0], extra[1], extra[2], extra[3]);
}

namespace pf {

JackSession::JackSession() : impl_(new Impl()) {}

JackSession& JackSession::Get()
{
    static auto* session = new JackSession(); // NOLINT: its worker may outlive every static
    return *session;
}

int JackSession::Begin()
{
    Life* current = impl_->life.load();
    if (current && !current->ended.load())
        return kWaveOk;
    auto result = std::make_shared<int>(kWaveNoAnswer);
    Impl* impl = impl_;
    if (!impl_->Run([impl, result](const Job&) { *result = impl->OpenLife(); }, Impl::Late::Keep))
        return kWaveNoAnswer;
    return *result;
}

bool JackSession::Running() const
{
    Life* current = impl_->life.load();
    return current && !current->ended.load();
}

uint64_t JackSession::Lifetime() const
{
    Life* current = impl_->life.load();
    return current ? current->number : 0;
}

bool JackSession::Ended(uint64_t number) const
{
    Life* current = impl_->life.load();
    return !current || current->number != number || current->ended.load();
}

std::string JackSession::NoAnswerText() const
{
    std::string text = WaveResultText(kWaveNoAnswer);
    // A server that is only slow is not blamed on JACK's store: that is named when a client open
    // is held on a lock (the store's, left locked by a JACK program that ended while it held it).
    const std::string store = "/dev/shm/jack_db-" + std::to_string(getuid());
    if (impl_->OpenHeldOnLock() && access(store.c_str(), F_OK) == 0)
        text += " JACK's shared store " + store +
                " may be locked by a JACK program that ended while it held it; removing that folder frees it.";
    if (impl_->heldOpens.load() > 0)
        text += " The JACK library is held in a call that has not returned: until it returns, Pebblefuzz must be "
                "restarted to use JACK again.";
    return text;
}

std::string JackSession::RateText() const
{
    std::lock_guard lock(impl_->keptMutex);
    return impl_->rateText.empty() ? WaveResultText(kWaveBadRate) : impl_->rateText;
}

std::string JackSession::ServerName()
{
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

std::string JackSession::ServerDownText()
{
    return "The JACK server \"" + ServerName() + "\" is not running.";
}

namespace {

// A list the worker asks the server for, begun with `begun` (Begin's answer): `fill` fills it from
// the lifetime's client (calling the test hook when it has put something in). The job owns the list
// it fills, and the list is read only once the job has ended in time: a late answer leaves it to
// the job, gives an empty list and kWaveNoAnswer, and keeps the lifetime (the next call asks again).
template <class T, class Fill>
std::vector<T> ListOnWorker(JackSession::Impl* impl, int begun, int* result, Fill fill)
{
    if (result)
        *result = begun;
    if (begun != kWaveOk)
        return {};
    auto list = std::make_shared<std::vector<T>>();
    const bool answered = impl->Run(
        [impl, list, fill](const Job&) {
            std::function<void()> hook = impl->QueryHook();
            Life* life = impl->life.load();
            if (life && !life->ended.load() && life->client)
                fill(life->client, *list, hook);
        },
        JackSession::Impl::Late::Keep);
    if (!answered) {
        if (result)
            *result = kWaveNoAnswer;
        return {};
    }
    return *list;
}

} // namespace

std::vector<JackSession::AudioClient> JackSession::AudioClients(int* result)
{
    return ListOnWorker<AudioClient>(
        impl_, Begin(), result,
        [](jack_client_t* client, std::vector<AudioClient>& list, std::function<void()>& hook) {
            for (const std::string& name : Names(jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0))) {
                const std::size_t colon = name.find(':');
                jack_port_t* port = jack_port_by_name(client, name.c_str());
                if (colon == std::string::npos || !port)
                    continue;
                const std::string owner = name.substr(0, colon);
                if (IsOwnClient(owner))
                    continue;
                auto it = std::find_if(list.begin(), list.end(), [&](const AudioClient& c) { return c.name == owner; });
                if (it == list.end())
                    it = list.insert(list.end(), AudioClient{owner, 0, 0});
                if (jack_port_flags(port) & JackPortIsInput)
                    ++it->sinks;
                else
                    ++it->sources;
                if (hook)
                    std::exchange(hook, nullptr)();
            }
        });
}

std::vector<std::string> JackSession::MidiSources(int* result)
{
    return ListOnWorker<std::string>(
        impl_, Begin(), result, [](jack_client_t* client, std::vector<std::string>& list, std::function<void()>& hook) {
            for (std::string& name : Names(jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput))) {
                if (!IsOwnClient(name.substr(0, name.find(':'))))
                    list.push_back(std::move(name));
                if (hook && !list.empty())
                    std::exchange(hook, nullptr)();
            }
        });
}

JackSession::RefuseOtherClients::RefuseOtherClients()
{
    tRefuseClients = true;
}

JackSession::RefuseOtherClients::~RefuseOtherClients()
{
    tRefuseClients = false;
}

void JackSession::SetBeforeOpen(std::function<void()> hook)
{
    std::lock_guard lock(impl_->mutex);
    impl_->beforeOpen = std::move(hook);
}

void JackSession::SetInQuery(std::function<void()> hook)
{
    std::lock_guard lock(impl_->mutex);
    impl_->inQuery = std::move(hook);
}

void JackSession::SetOnNotice(std::function<void()> hook)
{
    std::lock_guard lock(impl_->mutex);
    impl_->onNotice = std::move(hook);
}

} // namespace pf
