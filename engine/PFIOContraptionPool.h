#pragma once
// The processors that connect the patch to the sound devices exist once each: SoundIn and SoundOut
// (pair 0) and AuxIn n / AuxOut n (pairs 1..7). The pool creates each on first use, lends it to the
// one contraption of its pair, takes it back when that contraption goes and keeps it for the next.
// The engine and the offline export find the processors, their in-use state and their signals here.
//
// Acquire and release run on the user-interface thread under the graph lock; the engine reads the
// in-use flags and signals on the audio thread under the same lock.

#include <array>
#include <memory>

class PFAuxIn;
class PFAuxOut;
class PFSoundIn;
class PFSoundOut;
class SGSignal;

class PFIOContraptionPool {
public:
    static constexpr int kPairs = 8;

    // The one pool, created on the first call.
    static PFIOContraptionPool& Instance();
    // Deletes the pool with its processors (after the document and its contraptions are gone).
    static void DestroyInstance();

    PFIOContraptionPool();
    ~PFIOContraptionPool();
    PFIOContraptionPool(const PFIOContraptionPool&) = delete;
    PFIOContraptionPool& operator=(const PFIOContraptionPool&) = delete;

    bool IsInputInUse(int pair) const;
    bool IsOutputInUse(int pair) const;

    // The processor of pair 0 while it is in use, else none.
    PFSoundIn* GetSoundIn() const;
    PFSoundOut* GetSoundOut() const;

    // The pair's two outlet signals, when the pair is in use and its processor is scheduled in its
    // graph (an input that feeds nothing is not filled).
    bool GetInputSignals(int pair, SGSignal*& left, SGSignal*& right) const;
    // The two signals the pair sends to its device this block, when the pair is in use.
    bool GetOutputBuffers(int pair, const SGSignal*& left, const SGSignal*& right) const;

    // The pair's processor, created on first use and marked in use; none while already in use.
    PFSoundIn* AcquireSoundIn();
    PFSoundOut* AcquireSoundOut();
    PFAuxIn* AcquireAuxIn(int index);   // index 0..6 is pair index + 1
    PFAuxOut* AcquireAuxOut(int index);

    // Not in use any more; the processor leaves its graph (dropping its connections). SoundIn and
    // SoundOut also return to their defaults (a recording in progress is completed first).
    void ReleaseSoundIn();
    void ReleaseSoundOut();
    void ReleaseAuxIn(int index);
    void ReleaseAuxOut(int index);

private:
    std::unique_ptr<PFSoundIn> soundIn_;
    std::array<std::unique_ptr<PFAuxIn>, kPairs - 1> auxIn_;
    std::unique_ptr<PFSoundOut> soundOut_;
    std::array<std::unique_ptr<PFAuxOut>, kPairs - 1> auxOut_;
    std::array<bool, kPairs> inputInUse_{};
    std::array<bool, kPairs> outputInUse_{};
    std::array<SGSignal*, kPairs> inputLeft_{};
    std::array<SGSignal*, kPairs> inputRight_{};
};
