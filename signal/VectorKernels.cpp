#include "signal/VectorKernels.h"

namespace pf {

namespace baseline_kernels {
extern const VectorKernels kSet;
} // namespace baseline_kernels
#if defined(PF_AVX2_KERNELS)
namespace avx2_kernels {
extern const VectorKernels kSet;
} // namespace avx2_kernels
#endif

namespace detail {
// The baseline set until the choice below has run: right on every processor, even for code that
// runs before it.
constinit std::atomic<const VectorKernels*> activeVectorKernels{&baseline_kernels::kSet};
} // namespace detail

const VectorKernels& BaselineKernels()
{
    return baseline_kernels::kSet;
}

const VectorKernels* Avx2Kernels()
{
#if defined(PF_AVX2_KERNELS)
    // The processor's answer, which also says whether the system saves the wide registers.
    static const VectorKernels* const set = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &avx2_kernels::kSet : nullptr;
    }();
    return set;
#else
    return nullptr;
#endif
}

void UseVectorKernels(const VectorKernels& set)
{
    detail::activeVectorKernels.store(&set, std::memory_order_relaxed);
}

namespace {

// The widest set the processor runs, chosen once before main.
const bool chosen = [] {
    if (const VectorKernels* wide = Avx2Kernels())
        UseVectorKernels(*wide);
    return true;
}();

} // namespace

} // namespace pf
