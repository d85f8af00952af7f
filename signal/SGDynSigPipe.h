#pragma once
// The signal graph: pipes with fixed inlets and outlets, and the context that holds every pipe of
// the open document, orders their processing, breaks feedback loops and carries the song clock.
//
// Editing (AddPipe, RemovePipe, Connect, Disconnect, BuildUpdateList, SetContext, and so creating a
// pipe in a context and deleting it) takes no lock: callers hold the context's graph lock, also
// while audio is stopped (the lock is then free to take), and never edit on the audio thread;
// checked builds check both. ProcessBlock and ResetAll take the lock themselves (it is recursive).
// Nothing here allocates while processing.

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "platform/SGMutex.h"
#include "signal/DCBlocker.h"
#include "signal/SGLimiter.h"
#include "signal/SGNoise.h"
#include "signal/SGSignal.h"

class PFContraption;
class SGDynSigContext;

// A graph node with a fixed number of inlets and outlets. Outlet k owns one signal that Process
// overwrites every block. Inlet i reads SGSilentSignal while unconnected, its one source's
// outlet signal (no copy) with one connection, and a summing signal of its own with two or more.
class SGDynSigPipe {
public:
    // Where one connection comes from (kept on the inlet) and where it goes (kept on the outlet).
    struct OutletRef {
        SGDynSigPipe* pipe;
        int32_t outlet;
    };
    struct InletRef {
        SGDynSigPipe* pipe;
        int32_t inlet;
    };

    SGDynSigPipe(SGDynSigContext* context, int inletCount, int outletCount);
    virtual ~SGDynSigPipe();
    SGDynSigPipe(const SGDynSigPipe&) = delete;
    SGDynSigPipe& operator=(const SGDynSigPipe&) = delete;

    // Clears running state (voices, sequences); empty by default.
    virtual void Reset() {}
    // Computes one block from the inlets' signals into the outlets' signals.
    virtual void Process() = 0;

    // Leaves the old context (dropping every connection) and joins the new one; nothing when the
    // context is unchanged.
    void SetContext(SGDynSigContext* context);
    SGDynSigContext* Context() const { return context_; }

    PFContraption* Owner() const { return owner_; }
    void SetOwner(PFContraption* owner) { owner_ = owner; }

    int InletCount() const { return inletCount_; }
    int OutletCount() const { return outletCount_; }

    // The signal inlet i reads this block (&SGSilentSignal when unconnected).
    const SGSignal& InletSignal(int i) const { return *inlets_[i].signal; }
    bool InletConnected(int i) const { return inlets_[i].signal != &SGSilentSignal; }
    // The signal outlet k owns.
    SGSignal& OutletSignal(int k) { return outlets_[k].signal; }
    const SGSignal& OutletSignal(int k) const { return outlets_[k].signal; }

    // The connections of inlet i in the order they were made, and the targets of outlet k.
    const std::vector<OutletRef>& InletSources(int i) const { return inlets_[i].sources; }
    const std::vector<InletRef>& OutletTargets(int k) const { return outlets_[k].targets; }
    bool HasOutletConnections() const;

    // Adds up every inlet that has two or more connections.
    void SumInlets();

private:
    friend class SGDynSigContext;

    struct Inlet {
        std::vector<OutletRef> sources;
        const SGSignal* signal = &SGSilentSignal;
        std::unique_ptr<SGSignal> sum; // only while two or more sources are connected

        // summing signal = first source, plus every further source in connection order
        void Sum();
    };
    struct Outlet {
        std::vector<InletRef> targets;
        SGSignal signal{0.0f};
    };

    PFContraption* owner_ = nullptr;
    SGDynSigContext* context_ = nullptr;
    int32_t stamp_ = 0;     // equals the context's generation exactly while scheduled
    bool visiting_ = false; // on the path of the running depth-first search
    int inletCount_;
    int outletCount_;
    std::unique_ptr<Inlet[]> inlets_;
    std::unique_ptr<Outlet[]> outlets_;
    std::vector<Inlet*> summingInlets_; // inlets with two or more sources, in the order they got there
};

// The graph of one document.
class SGDynSigContext {
public:
    // The guard of an outlet that feeds back into the graph. Its consumers read the previous
    // block; after every block the outlet's signal gets a little dither, DC blocking and a peak
    // limiter (threshold 1.0, clip level 2.0, attack and release 50 ms). A sample that is not
    // finite comes out as 0 and never reaches the guard's state.
    struct OutletLimiter {
        OutletLimiter(SGDynSigPipe* pipe, int outlet);
        void Process(SGSignal& signal);
        // Back to the state it was made in: no envelope, no DC history, the dither from its seed.
        void Reset();

        SGLimiter limiter;
        DCBlockerState dcBlocker;
        SGNoise dither;
        SGDynSigPipe* pipe;
        int32_t outlet;
    };

    SGDynSigContext();
    ~SGDynSigContext(); // deletes every remaining pipe, last added first
    SGDynSigContext(const SGDynSigContext&) = delete;
    SGDynSigContext& operator=(const SGDynSigContext&) = delete;

    // The graph lock.
    SGMutex& Mutex() { return mutex_; }
    void Lock() { mutex_.Lock(); }
    void Unlock() { mutex_.Unlock(); }

    void AddPipe(SGDynSigPipe* pipe);
    void RemovePipe(SGDynSigPipe* pipe);

    // False (and no change) when an index is out of range or a pipe belongs to another context.
    bool Connect(SGDynSigPipe* source, int outlet, SGDynSigPipe* destination, int inlet);
    // Removes one matching connection if there is one; true unless an index is out of range.
    // The order is rebuilt when the source is left without connections or the connection left an
    // outlet guarded by a limiter; otherwise a pipe that no longer leads anywhere keeps being
    // processed until the next rebuild.
    bool Disconnect(SGDynSigPipe* source, int outlet, SGDynSigPipe* destination, int inlet);

    // Rebuilds the processing order and the feedback limiters.
    void BuildUpdateList();
    // Brings the scheduled graph back to the state a freshly read patch has, under the graph lock:
    // every scheduled pipe's outlets silent (what a feedback line reads first), each such pipe
    // reset in processing order, and the feedback outlets' guards as new.
    void ResetAll();
    // One block of the whole graph under the graph lock: sum inlets and process every scheduled
    // pipe, guard the feedback outlets, advance the song clock.
    void ProcessBlock();

    // Diagnostic listing of all pipes, the terminal pipes and the update list.
    void Dump(std::ostream& out) const;

    const std::vector<SGDynSigPipe*>& AllPipes() const { return allPipes_; }
    const std::vector<SGDynSigPipe*>& TerminalPipes() const { return terminalPipes_; }
    const std::vector<SGDynSigPipe*>& UpdateList() const { return updateList_; }
    const std::vector<OutletLimiter*>& ActiveLimiters() const { return activeLimiters_; }
    int32_t Generation() const { return generation_; }
    bool IsScheduled(const SGDynSigPipe* pipe) const { return pipe->stamp_ == generation_; }

    // The song clock. Position in ticks (24 a beat), tempo as samples per tick. These are written
    // whole without the graph lock by the user-interface thread (samples per tick also by a clock
    // chase on the audio thread) and read once per block; the loop range is written under the lock.
    double SongPosition() const { return songPosition_.load(std::memory_order_relaxed); }
    void SetSongPosition(double ticks) { songPosition_.store(ticks, std::memory_order_relaxed); }
    double SamplesPerTick() const { return samplesPerTick_.load(std::memory_order_relaxed); }
    void SetSamplesPerTick(double samples) { samplesPerTick_.store(samples, std::memory_order_relaxed); }
    bool IsRunning() const { return running_.load(std::memory_order_relaxed); }
    void SetRunning(bool running) { running_.store(running, std::memory_order_relaxed); }
    bool IsLooping() const { return looping_.load(std::memory_order_relaxed); }
    void SetLooping(bool looping) { looping_.store(looping, std::memory_order_relaxed); }
    double LoopStart() const { return loopStart_.load(std::memory_order_relaxed); }
    double LoopEnd() const { return loopEnd_.load(std::memory_order_relaxed); }
    void SetLoopRange(double start, double end)
    {
        loopStart_.store(start, std::memory_order_relaxed);
        loopEnd_.store(end, std::memory_order_relaxed);
    }

private:
    friend class SGDynSigPipe;

    void ExpectEdit(const char* what);
    void Visit(SGDynSigPipe* root);
    void NoteFeedback(SGDynSigPipe* source, int outlet);
    void AdvanceSongClock();

    SGMutex mutex_;
    bool destroying_ = false;
    int32_t generation_ = 0;
    std::vector<SGDynSigPipe*> terminalPipes_;
    std::vector<SGDynSigPipe*> updateList_;
    std::vector<SGDynSigPipe*> allPipes_;
    std::vector<OutletLimiter*> activeLimiters_;
    std::vector<OutletLimiter*> spareLimiters_;

    // Search stack of BuildUpdateList, kept between rebuilds.
    struct VisitFrame {
        SGDynSigPipe* pipe;
        int inlet;
        std::size_t source;
    };
    std::vector<VisitFrame> visitStack_;

    std::atomic<double> songPosition_{0.0};
    std::atomic<double> samplesPerTick_{pf::SamplesPerTick(120.0)};
    std::atomic<bool> running_{false};
    std::atomic<bool> looping_{false};
    std::atomic<double> loopStart_{0.0};
    std::atomic<double> loopEnd_{8 * pf::kTicksPerBar};
};
