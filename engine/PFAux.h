#pragma once
// The processors of the auxiliary input and output pairs 1..7. They compute nothing themselves:
// the engine fills an AuxIn's two outlets from its device before the graph runs, and after the graph
// has run it reads the two signals an AuxOut's inlets carry (the silent signal when unconnected).

#include "signal/SGSignalProcessor.h"

class PFAuxIn final : public SGSignalProcessor {
public:
    PFAuxIn() : SGSignalProcessor(nullptr, 0, 2) {}
    void Process() override {}
};

class PFAuxOut final : public SGSignalProcessor {
public:
    PFAuxOut() : SGSignalProcessor(nullptr, 2, 0) {}
    void Process() override {}

    // The signals the inlets read in this block. Always the inlets' current signals, so they stay
    // valid when a source is disconnected or deleted between blocks.
    const SGSignal& Left() const { return InletSignal(0); }
    const SGSignal& Right() const { return InletSignal(1); }
};
