#include "signal/SGDynSigContext.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <typeinfo>

#include "platform/Contracts.h"
#include "platform/RealTime.h"

namespace {

int32_t Next(int32_t generation)
{
    return static_cast<int32_t>(static_cast<uint32_t>(generation) + 1u);
}

int32_t Previous(int32_t generation)
{
    return static_cast<int32_t>(static_cast<uint32_t>(generation) - 1u);
}

template <typename T>
bool EraseFirst(std::vector<T>& items, const T& item)
{
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return false;
    items.erase(it);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Outlet limiter

SGDynSigContext::OutletLimiter::OutletLimiter(SGDynSigPipe* source, int sourceOutlet)
    : pipe(source), outlet(sourceOutlet)
{
    limiter.threshold = 1.0f;
    limiter.clipLevel = 2.0f;
    limiter.attackLength = static_cast<int32_t>(SGSampleRate * 0.05);
    limiter.holdLength = 0;
    limiter.releaseLength = static_cast<int32_t>(SGSampleRate * 0.05);
    dither.Seed(SGNoiseSeedFromClock());
    dither.offset = -3.0517578125e-8; // -2^-25
    dither.scale = 6.103515625e-8;    // 2^-24
}

void SGDynSigContext::OutletLimiter::Reset()
{
    const SGLimiter fresh;
    limiter.Store(fresh.Load());
    dcBlocker = DCBlockerState{};
    dither.Restart();
}

// Dither, then DC blocking, then the limiter, in one pass over the block. A sample that is not
// finite becomes 0, and so does one that makes the DC blocker overflow, whose state then starts
// afresh: a NaN kept in the guard's state would silence the loop and all it feeds for good.
void SGDynSigContext::OutletLimiter::Process(SGSignal& signal)
{
    float* x = signal.Samples();
    SGNoise noise = dither;
    DCBlockerState dc = dcBlocker;
    SGLimiter::Envelope envelope = limiter.Load();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        const float in = std::isfinite(x[i]) ? x[i] : 0.0f;
        float blocked = DCBlockerStep(dc, in + noise.Next());
        if (!std::isfinite(blocked)) {
            dc = DCBlockerState{};
            blocked = 0.0f;
        }
        x[i] = limiter.Step(envelope, blocked);
    }
    limiter.Store(envelope);
    dcBlocker = dc;
    dither = noise;
}

// ---------------------------------------------------------------------------------------------
// Context

SGDynSigContext::SGDynSigContext() = default;

SGDynSigContext::~SGDynSigContext()
{
    destroying_ = true;
    while (!allPipes_.empty()) {
        SGDynSigPipe* pipe = allPipes_.back();
        allPipes_.pop_back();
        delete pipe;
    }
    for (OutletLimiter* limiter : activeLimiters_)
        delete limiter;
    activeLimiters_.clear();
}

void SGDynSigContext::AddPipe(SGDynSigPipe* pipe)
{
    ExpectEdit("AddPipe holds the graph lock, off the audio thread");
    pipe->context_ = this;
    allPipes_.push_back(pipe);
    if (pipe->outletCount_ > 0) {
        pipe->stamp_ = Previous(generation_);
    } else {
        // A pipe without outlets is processed from the next block on, before any connection.
        pipe->stamp_ = generation_;
        terminalPipes_.push_back(pipe);
        updateList_.push_back(pipe);
    }
}

void SGDynSigContext::RemovePipe(SGDynSigPipe* pipe)
{
    if (destroying_)
        return;
    ExpectEdit("RemovePipe holds the graph lock, off the audio thread");
    EraseFirst(allPipes_, pipe);
    if (IsScheduled(pipe))
        EraseFirst(updateList_, pipe);
    pipe->stamp_ = Previous(generation_);

    for (int i = 0; i < pipe->inletCount_; ++i) {
        auto& sources = pipe->inlets_[i].sources;
        while (!sources.empty()) {
            const SGDynSigPipe::OutletRef last = sources.back();
            Disconnect(last.pipe, last.outlet, pipe, i);
        }
    }
    for (int k = 0; k < pipe->outletCount_; ++k) {
        auto& targets = pipe->outlets_[k].targets;
        while (!targets.empty()) {
            const SGDynSigPipe::InletRef last = targets.back();
            Disconnect(pipe, k, last.pipe, last.inlet);
        }
    }

    bool rebuild = false;
    if (pipe->outletCount_ == 0) {
        EraseFirst(terminalPipes_, pipe);
        rebuild = true;
    }
    // The disconnections above rebuild only when their source is scheduled, so a limiter on one
    // of this pipe's outlets (its loop cut elsewhere) could outlive the pipe; the pipe could also
    // have been scheduled again by one of those rebuilds. Neither may survive its removal.
    if (!rebuild) {
        rebuild = IsScheduled(pipe);
        for (const OutletLimiter* limiter : activeLimiters_)
            rebuild = rebuild || limiter->pipe == pipe;
    }
    if (rebuild)
        BuildUpdateList();
}

bool SGDynSigContext::Connect(SGDynSigPipe* source, int outlet, SGDynSigPipe* destination, int inlet)
{
    ExpectEdit("Connect holds the graph lock, off the audio thread");
    if (!source || !destination || source->context_ != this || destination->context_ != this)
        return false;
    if (outlet < 0 || outlet >= source->outletCount_ || inlet < 0 || inlet >= destination->inletCount_)
        return false;

    SGDynSigPipe::Inlet& in = destination->inlets_[inlet];
    const bool wasSumming = in.sources.size() >= 2;
    source->outlets_[outlet].targets.push_back({destination, inlet});
    in.sources.push_back({source, outlet});
    if (!wasSumming) {
        if (in.sources.size() == 1) {
            in.signal = &source->outlets_[outlet].signal;
        } else {
            in.sum = std::make_unique<SGSignal>(0.0f);
            in.signal = in.sum.get();
            destination->summingInlets_.push_back(&in);
        }
    }
    if (IsScheduled(destination))
        BuildUpdateList();
    return true;
}

bool SGDynSigContext::Disconnect(SGDynSigPipe* source, int outlet, SGDynSigPipe* destination, int inlet)
{
    ExpectEdit("Disconnect holds the graph lock, off the audio thread");
    if (!source || !destination)
        return false;
    if (outlet < 0 || outlet >= source->outletCount_ || inlet < 0 || inlet >= destination->inletCount_)
        return false;

    auto& targets = source->outlets_[outlet].targets;
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        if (it->pipe == destination && it->inlet == inlet) {
            targets.erase(it);
            break;
        }
    }

    SGDynSigPipe::Inlet& in = destination->inlets_[inlet];
    bool removed = false;
    for (auto it = in.sources.begin(); it != in.sources.end(); ++it) {
        if (it->pipe == source && it->outlet == outlet) {
            in.sources.erase(it);
            removed = true;
            break;
        }
    }
    if (removed && in.sources.size() <= 1) {
        if (in.sources.empty()) {
            in.signal = &SGSilentSignal;
        } else {
            const SGDynSigPipe::OutletRef& rest = in.sources.front();
            in.signal = &rest.pipe->outlets_[rest.outlet].signal;
        }
        in.sum.reset();
        EraseFirst(destination->summingInlets_, &in);
    }

    // A source left without connections may drop out of the order. A cut connection from a
    // guarded outlet may have opened its loop: rebuild too, so that a limiter never goes on
    // treating (limiting, DC-blocking, dithering) an outlet that no longer feeds back.
    bool rebuild = IsScheduled(source) && !source->HasOutletConnections();
    if (removed && !rebuild) {
        for (const OutletLimiter* limiter : activeLimiters_)
            rebuild = rebuild || (limiter->pipe == source && limiter->outlet == outlet);
    }
    if (rebuild)
        BuildUpdateList();
    return true;
}

void SGDynSigContext::BuildUpdateList()
{
    ExpectEdit("BuildUpdateList holds the graph lock, off the audio thread");
    generation_ = Next(generation_);
    updateList_.clear();
    spareLimiters_.swap(activeLimiters_);
    activeLimiters_.clear();
    for (SGDynSigPipe* terminal : terminalPipes_) {
        if (terminal->stamp_ != generation_)
            Visit(terminal);
    }
    for (OutletLimiter* limiter : spareLimiters_)
        delete limiter; // loops that no longer exist
    spareLimiters_.clear();
}

// Depth-first search from one pipe, with an explicit stack so that long chains cannot exhaust the
// thread's stack. Each pipe goes into the update list after every pipe it reads from; a source
// met again while it is still on the search path closes a feedback loop.
void SGDynSigContext::Visit(SGDynSigPipe* root)
{
    visitStack_.clear();
    root->visiting_ = true;
    root->stamp_ = generation_;
    visitStack_.push_back({root, 0, 0});
    while (!visitStack_.empty()) {
        const std::size_t top = visitStack_.size() - 1;
        SGDynSigPipe* pipe = visitStack_[top].pipe;
        SGDynSigPipe* descend = nullptr;
        while (visitStack_[top].inlet < pipe->inletCount_) {
            VisitFrame& frame = visitStack_[top];
            const auto& sources = pipe->inlets_[frame.inlet].sources;
            if (frame.source >= sources.size()) {
                ++frame.inlet;
                frame.source = 0;
                continue;
            }
            const SGDynSigPipe::OutletRef ref = sources[frame.source++];
            SGDynSigPipe* source = ref.pipe;
            if (source->stamp_ != generation_) {
                descend = source;
                break;
            }
            if (source->visiting_)
                NoteFeedback(source, ref.outlet);
        }
        if (descend) {
            descend->visiting_ = true;
            descend->stamp_ = generation_;
            visitStack_.push_back({descend, 0, 0});
            continue;
        }
        updateList_.push_back(pipe);
        pipe->visiting_ = false;
        visitStack_.pop_back();
    }
}

void SGDynSigContext::NoteFeedback(SGDynSigPipe* source, int outlet)
{
    for (const OutletLimiter* limiter : activeLimiters_) {
        if (limiter->pipe == source && limiter->outlet == outlet)
            return;
    }
    OutletLimiter* found = nullptr;
    for (OutletLimiter*& spare : spareLimiters_) {
        if (spare && spare->pipe == source && spare->outlet == outlet) {
            found = spare;
            spare = nullptr;
            break;
        }
    }
    if (!found)
        found = new OutletLimiter(source, outlet);
    activeLimiters_.push_back(found);
}

// The contract of every edit: the graph lock held, by a thread that is not the audio thread.
void SGDynSigContext::ExpectEdit([[maybe_unused]] const char* what)
{
    PF_EXPECT_LOCKED(mutex_, what);
    PF_EXPECT_UI_THREAD(what);
}

void SGDynSigContext::ResetAll()
{
    SGLock lock(mutex_);
    for (SGDynSigPipe* pipe : updateList_) {
        for (int k = 0; k < pipe->outletCount_; ++k)
            pipe->outlets_[k].signal = 0.0f;
    }
    for (SGDynSigPipe* pipe : updateList_)
        pipe->Reset();
    for (OutletLimiter* limiter : activeLimiters_)
        limiter->Reset();
}

void SGDynSigContext::ProcessBlock()
{
    PF_EXPECT_AUDIO_THREAD("the graph is processed on the audio thread");
    SGLock lock(mutex_);
    // Whatever thread processes the graph flushes denormals: decaying feedback and reverb tails
    // would otherwise fall onto the slow path.
    if (!pf::DenormalFlushEnabled())
        pf::EnableDenormalFlush();

    for (SGDynSigPipe* pipe : updateList_) {
        if (!pipe->summingInlets_.empty())
            pipe->SumInlets();
        pipe->Process();
    }
    // Consumers processed after a source in this block have read its untreated signal; feedback
    // consumers read the treated signal in the next block.
    for (OutletLimiter* limiter : activeLimiters_)
        limiter->Process(limiter->pipe->outlets_[limiter->outlet].signal);

    AdvanceSongClock();
}

void SGDynSigContext::AdvanceSongClock()
{
    if (!running_.load(std::memory_order_relaxed))
        return;
    const double samplesPerTick = samplesPerTick_.load(std::memory_order_relaxed);
    if (!(samplesPerTick > 0.0))
        return;
    const double step = SGBlockLength / samplesPerTick;
    double start = songPosition_.load(std::memory_order_relaxed);
    double position = start + step;
    if (looping_.load(std::memory_order_relaxed)) {
        const double start = loopStart_.load(std::memory_order_relaxed);
        const double end = loopEnd_.load(std::memory_order_relaxed);
        // Wrap when the loop end falls inside the next block; a position already at or past the
        // end runs on.
        if (position < end && end < position + step)
            position -= end - start;
    }
    // A seek stored by the user interface since the load above wins over this block's advance.
    songPosition_.compare_exchange_strong(start, position, std::memory_order_relaxed);
}

namespace {

void DumpList(std::ostream& out, const char* title, const std::vector<SGDynSigPipe*>& pipes)
{
    out << title;
    for (const SGDynSigPipe* pipe : pipes) {
        const char* mangled = typeid(*pipe).name();
        int status = 0;
        char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        out << '\t' << (status == 0 && readable ? readable : mangled) << "\t [ "
            << static_cast<const void*>(pipe) << " ]\n";
        std::free(readable);
    }
}

} // namespace

void SGDynSigContext::Dump(std::ostream& out) const
{
    DumpList(out, "All Pipes:\n", allPipes_);
    DumpList(out, "Terminal Pipes:\n", terminalPipes_);
    DumpList(out, "Update List:\n", updateList_);
}
