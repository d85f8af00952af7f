// The kernels for processors with AVX-512 (the foundation with the byte and word, double and quad
// word, and vector length extensions): sixteen floats a step in the loops the compiler widens.
// Only this unit is compiled for them (see CMakeLists.txt), and only when the processor has them
// does the program run them (signal/VectorKernels.cpp).
#if defined(PF_AVX512_KERNELS)
#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512VL__) || !defined(__AVX512DQ__)
#error "this unit is compiled with -mavx512f -mavx512bw -mavx512vl -mavx512dq"
#endif
// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which its
// -Wuninitialized and -Wmaybe-uninitialized take for a read of an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define PF_KERNEL_NAMESPACE avx512_kernels
#define PF_KERNEL_SET_NAME "avx512"
#include "signal/VectorKernelsBody.inl"
#endif
