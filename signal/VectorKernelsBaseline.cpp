// The kernels every processor of the platform runs (SSE2 on x86-64).
#define PF_KERNEL_NAMESPACE baseline_kernels
#define PF_KERNEL_SET_NAME "baseline"
#include "signal/VectorKernelsBody.inl"
