// The kernels for processors with AVX2. Only this unit is compiled for them (see CMakeLists.txt),
// and only when the processor has AVX2 does the program run them (signal/VectorKernels.cpp).
#if defined(PF_AVX2_KERNELS)
#if !defined(__AVX2__)
#error "this unit is compiled with -mavx2"
#endif
#define PF_KERNEL_NAMESPACE avx2_kernels
#define PF_KERNEL_SET_NAME "avx2"
#include "signal/VectorKernelsBody.inl"
#endif
