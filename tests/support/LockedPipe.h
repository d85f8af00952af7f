#pragma once
// The base of small test pipes that join their graph and leave it under the graph lock, as the
// document makes its edits: a test may make one on the stack beside a graph that another thread
// processes, and the checks of the lock contract see every edit made right.

#include "signal/SGDynSigPipe.h"

namespace pf::test {

class LockedPipe : public SGDynSigPipe {
public:
    LockedPipe(SGDynSigContext* context, int inlets, int outlets) : SGDynSigPipe(nullptr, inlets, outlets)
    {
        if (context) {
            SGLock hold(context->Mutex());
            SetContext(context);
        }
    }
    ~LockedPipe() override
    {
        if (SGDynSigContext* context = Context()) {
            SGLock hold(context->Mutex());
            SetContext(nullptr);
        }
    }
};

} // namespace pf::test
