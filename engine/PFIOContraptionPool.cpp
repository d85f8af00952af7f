/*
 * Lends out one long-lived processor per input and output pair and tells the engine which are in
 * use. An acquire builds the processor if its slot is empty, sets the pair's in-use flag and hands
 * out a raw pointer, while the pool keeps ownership. A release clears the flag and detaches the
 * processor from its graph without deleting it, so the next acquire gets the same object. Lookups
 * therefore go by the flag: a processor that exists may be idle.
 */
#include "engine/PFIOContraptionPool.h"

#include "engine/PFAux.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"

namespace {
std::unique_ptr<PFIOContraptionPool>& PoolHolder()
{
    static std::unique_ptr<PFIOContraptionPool> pool;
    return pool;
}

bool ValidPair(int pair)
{
    return pair >= 0 && pair < PFIOContraptionPool::kPairs;
}

bool ValidAux(int index)
{
    // Pair 0 is not auxiliary, so the last index is 6, which uses flag slot 7.
    return index >= 0 && index < PFIOContraptionPool::kPairs - 1;
}
} // namespace

PFIOContraptionPool& PFIOContraptionPool::Instance()
{
    auto& pool = PoolHolder();
    if (!pool)
        pool = std::make_unique<PFIOContraptionPool>();
    return *pool;
}

// A later Instance call builds a fresh pool, so no reference from before may be kept.
void PFIOContraptionPool::DestroyInstance()
{
    PoolHolder().reset();
}

PFIOContraptionPool::PFIOContraptionPool() = default;

PFIOContraptionPool::~PFIOContraptionPool()
{
    // SoundIn, the AuxIns, SoundOut, the AuxOuts; each leaves whatever graph still holds it.
    soundIn_.reset();
    for (auto& p : auxIn_)
        p.reset();
    soundOut_.reset();
    for (auto& p : auxOut_)
        p.reset();
}

bool PFIOContraptionPool::IsInputInUse(int pair) const
{
    return ValidPair(pair) && inputInUse_[pair];
}

bool PFIOContraptionPool::IsOutputInUse(int pair) const
{
    return ValidPair(pair) && outputInUse_[pair];
}

PFSoundIn* PFIOContraptionPool::GetSoundIn() const
{
    return inputInUse_[0] ? soundIn_.get() : nullptr;
}

PFSoundOut* PFIOContraptionPool::GetSoundOut() const
{
    return outputInUse_[0] ? soundOut_.get() : nullptr;
}

bool PFIOContraptionPool::GetInputSignals(int pair, SGSignal*& left, SGSignal*& right) const
{
    left = nullptr;
    right = nullptr;
    if (!IsInputInUse(pair))
        return false;
    // Auxiliary arrays start at pair 1: pair 3 is auxIn_[2].
    const SGDynSigPipe* pipe = pair == 0 ? static_cast<const SGDynSigPipe*>(soundIn_.get()) : auxIn_[pair - 1].get();
    if (!pipe || !pipe->Context() || !pipe->Context()->IsScheduled(pipe))
        return false;
    left = inputLeft_[pair];
    right = inputRight_[pair];
    return true;
}

bool PFIOContraptionPool::GetOutputBuffers(int pair, const SGSignal*& left, const SGSignal*& right) const
{
    left = nullptr;
    right = nullptr;
    if (!IsOutputInUse(pair))
        return false;
    if (pair == 0) {
        // SoundOut chooses by itself: its playback signals while it plays a file, otherwise its
        // inlets.
        soundOut_->GetOutputBuffers(left, right);
    } else {
        left = &auxOut_[pair - 1]->Left();
        right = &auxOut_[pair - 1]->Right();
    }
    return true;
}

PFSoundIn* PFIOContraptionPool::AcquireSoundIn()
{
    if (inputInUse_[0])
        return nullptr;
    if (!soundIn_) {
        soundIn_ = std::make_unique<PFSoundIn>();
        // Fetched once: the signals belong to the processor, which outlives a release, so the
        // pointers stay valid for the next borrower.
        soundIn_->GetOutletSignals(inputLeft_[0], inputRight_[0]);
    }
    inputInUse_[0] = true;
    return soundIn_.get();
}

PFSoundOut* PFIOContraptionPool::AcquireSoundOut()
{
    if (outputInUse_[0])
        return nullptr;
    if (!soundOut_) {
        soundOut_ = std::make_unique<PFSoundOut>();
        // SoundOut asks the pool whether SoundIn is playing, which starts and ends a kSoundInSync
        // recording.
        soundOut_->SetPool(this);
    }
    outputInUse_[0] = true;
    return soundOut_.get();
}

PFAuxIn* PFIOContraptionPool::AcquireAuxIn(int index)
{
    // The range test must come first, as it guards the subscript.
    if (!ValidAux(index) || inputInUse_[index + 1])
        return nullptr;
    auto& p = auxIn_[index];
    if (!p) {
        p = std::make_unique<PFAuxIn>();
        inputLeft_[index + 1] = &p->OutletSignal(0);
        inputRight_[index + 1] = &p->OutletSignal(1);
    }
    inputInUse_[index + 1] = true;
    return p.get();
}

PFAuxOut* PFIOContraptionPool::AcquireAuxOut(int index)
{
    if (!ValidAux(index) || outputInUse_[index + 1])
        return nullptr;
    auto& p = auxOut_[index];
    if (!p)
        p = std::make_unique<PFAuxOut>();
    outputInUse_[index + 1] = true;
    return p.get();
}

void PFIOContraptionPool::ReleaseSoundIn()
{
    if (!soundIn_)
        return;
    inputInUse_[0] = false;
    soundIn_->SetContext(nullptr);
    soundIn_->ResetToDefaults();
}

void PFIOContraptionPool::ReleaseSoundOut()
{
    if (!soundOut_)
        return;
    outputInUse_[0] = false;
    soundOut_->SetContext(nullptr);
    // The reset closes the writer before setting kNoFile, since CloseWriter orders the recording's
    // end only while the state is kRecording or kArmed.
    soundOut_->ResetToDefaults();
}

void PFIOContraptionPool::ReleaseAuxIn(int index)
{
    if (!ValidAux(index) || !auxIn_[index])
        return;
    inputInUse_[index + 1] = false;
    auxIn_[index]->SetContext(nullptr);
}

void PFIOContraptionPool::ReleaseAuxOut(int index)
{
    // An empty slot was never lent, so it has no flag to clear.
    if (!ValidAux(index) || !auxOut_[index])
        return;
    outputInUse_[index + 1] = false;
    auxOut_[index]->SetContext(nullptr);
}
