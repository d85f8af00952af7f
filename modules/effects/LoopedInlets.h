#pragma once
// A patch line may lead from a contraption's outlet back into one of its own inlets. The graph
// then lets that inlet read the outlet's signal of the previous block, but the processor writes
// that very signal while it runs, so an inlet read after the write would hear the new block.
// LoopedInlets copies, at the start of a block, each outlet that one of the processor's inlets
// reads, and hands those inlets the copy: they hear the previous block, as every other consumer of
// a feedback line does. Without such lines it costs a few pointer comparisons per block.
//
// Threads: audio thread only (inside Process); allocation-free.

#include <array>

#include "signal/SGSignalProcessor.h"

namespace pf {

template <int MaxOutlets>
class LoopedInlets {
public:
    // Takes the copies for this block; call first in Process.
    void Take(SGSignalProcessor& processor)
    {
        processor_ = &processor;
        const int outlets = processor.OutletCount() < MaxOutlets ? processor.OutletCount() : MaxOutlets;
        looped_ = false;
        for (int k = 0; k < outlets; ++k) {
            copied_[static_cast<std::size_t>(k)] = false;
            for (int i = 0; i < processor.InletCount(); ++i) {
                if (&processor.InletSignal(i) == &processor.OutletSignal(k)) {
                    copies_[static_cast<std::size_t>(k)] = processor.OutletSignal(k);
                    copied_[static_cast<std::size_t>(k)] = true;
                    looped_ = true;
                    break;
                }
            }
        }
    }
    // The signal inlet i hears this block.
    const SGSignal& Inlet(int i) const
    {
        const SGSignal& signal = processor_->InletSignal(i);
        if (looped_) {
            for (int k = 0; k < MaxOutlets && k < processor_->OutletCount(); ++k) {
                if (copied_[static_cast<std::size_t>(k)] && &signal == &processor_->OutletSignal(k))
                    return copies_[static_cast<std::size_t>(k)];
            }
        }
        return signal;
    }

private:
    SGSignalProcessor* processor_ = nullptr;
    bool looped_ = false;
    std::array<bool, MaxOutlets> copied_{};
    std::array<SGSignal, MaxOutlets> copies_;
};

} // namespace pf
