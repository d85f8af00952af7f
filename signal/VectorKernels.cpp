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
#if defined(PF_AVX512_KERNELS)
namespace avx512_kernels {
extern const VectorKernels kSet;
} // namespace avx512_kernels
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

const VectorKernels* Avx512Kernels()
{
#if defined(PF_AVX512_KERNELS)
    static const VectorKernels* const set = [] {
        __builtin_cpu_init();
        const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
        return has ? &avx512_kernels::kSet : nullptr;
    }();
    return set;
#else
    return nullptr;
#endif
}

std::vector<const VectorKernels*> AvailableVectorKernels()
{
    std::vector<const VectorKernels*> sets{&BaselineKernels()};
    for (const VectorKernels* wider : {Avx2Kernels(), Avx512Kernels()}) {
        if (wider != nullptr)
            sets.push_back(wider);
    }
    return sets;
}

void UseVectorKernels(const VectorKernels& set)
{
    detail::activeVectorKernels.store(&set, std::memory_order_relaxed);
}

namespace {

// The widest set the processor runs, chosen once before main.
const bool chosen = [] {
    UseVectorKernels(*AvailableVectorKernels().back());
    return true;
}();

} // namespace

} // namespace pf
