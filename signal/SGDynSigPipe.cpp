/*
 * Ties a graph node's lifetime to its context and mixes inlets that have several sources. Joining
 * and leaving go through the context, which fills the connection lists that the summing reads.
 */
#include "signal/SGDynSigPipe.h"

#include <algorithm>

SGDynSigPipe::SGDynSigPipe(SGDynSigContext* context, int inletCount, int outletCount)
    : inletCount_(std::max(inletCount, 0))
    , outletCount_(std::max(outletCount, 0))
    , inlets_(new Inlet[static_cast<std::size_t>(inletCount_)])
    , outlets_(new Outlet[static_cast<std::size_t>(outletCount_)])
{
    if (context)
        context->AddPipe(this);
}

SGDynSigPipe::~SGDynSigPipe()
{
    // Must run before the arrays are freed, since removal walks both to cut the connections.
    if (context_)
        context_->RemovePipe(this);
    // The inlets and outlets (with their signals) go with the arrays.
}

void SGDynSigPipe::SetContext(SGDynSigContext* context)
{
    if (context == context_)
        return;
    if (context_)
        context_->RemovePipe(this);
    // AddPipe sets this too, but a null context has to be stored here.
    context_ = context;
    if (context_)
        context_->AddPipe(this);
}

bool SGDynSigPipe::HasOutletConnections() const
{
    for (int k = 0; k < outletCount_; ++k) {
        if (!outlets_[k].targets.empty())
            return true;
    }
    return false;
}

void SGDynSigPipe::SumInlets()
{
    for (Inlet* inlet : summingInlets_)
        inlet->Sum();
}

void SGDynSigPipe::Inlet::Sum()
{
    SGSignal& out = *sum;
    const OutletRef& first = sources.front();
    // Copying the first source overwrites the previous block's sum; an outlet connected twice
    // counts twice.
    out = first.pipe->outlets_[first.outlet].signal;
    for (std::size_t n = 1; n < sources.size(); ++n) {
        const OutletRef& ref = sources[n];
        out += ref.pipe->outlets_[ref.outlet].signal;
    }
}
