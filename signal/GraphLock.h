#pragma once
// Runs an edit under the graph lock of a processor's graph: for the windows that change what a
// processor reads as a whole (a path, a set of weights, a file being played), so that no block
// sees half of the edit.
//
// User-interface thread.

#include "platform/SGMutex.h"
#include "signal/SGDynSigPipe.h"

namespace pf {

// Runs fn under the graph lock of the processor's graph (without a lock while it is in none).
template <class Fn>
void UnderGraphLock(SGDynSigPipe& processor, Fn&& fn)
{
    if (SGDynSigContext* context = processor.Context()) {
        SGLock lock(context->Mutex());
        fn();
    } else {
        fn();
    }
}

} // namespace pf
