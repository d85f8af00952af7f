/*
 * Holds one block of SGBlockLength float samples per signal and does sample-by-sample arithmetic
 * on it in place. The constructors here allocate a block of their own and the destructor frees it;
 * assignment and arithmetic only rewrite samples, so they do not allocate. The exception is the
 * shared silent signal, which points at a static array of zeros that must not be freed. Operations
 * return the signal itself, so calls can be chained.
 */
#include "signal/SGSignal.h"

#include <cstring>
#include <new>

namespace {

// The aligned delete in the destructor must be given the same alignment as the new.
constexpr std::align_val_t kBlockAlignment{64};

// Leaves the samples uninitialised and throws std::bad_alloc when memory runs out.
float* AllocateBlock()
{
    return static_cast<float*>(::operator new(sizeof(float) * SGBlockLength, kBlockAlignment));
}

alignas(64) const float kSilentSamples[SGBlockLength] = {};

} // namespace

// The const_cast only fits the array to the pointer member; the array is const, so writing through
// it would be undefined. Constant initialisation makes silence usable from other static
// initialisers, whatever their order.
constinit const SGSignal SGSignal::silent_{SGSignal::SharedTag{}, const_cast<float*>(kSilentSamples)};
constinit const SGSignal& SGSilentSignal = SGSignal::SharedSilence();

// The samples are indeterminate until written, so fill the signal before reading it or adding to
// it.
SGSignal::SGSignal() : data_(AllocateBlock()) {}

SGSignal::SGSignal(float value) : data_(AllocateBlock())
{
    *this = value;
}

SGSignal::SGSignal(const SGSignal& other) : data_(AllocateBlock())
{
    std::memcpy(data_, other.data_, sizeof(float) * SGBlockLength);
}

SGSignal::~SGSignal()
{
    // Comparing addresses is how the shared silence is recognised; its array did not come from
    // operator new.
    if (data_ != kSilentSamples)
        ::operator delete(data_, kBlockAlignment);
}

SGSignal& SGSignal::operator=(const SGSignal& other)
{
    // memcpy must not be given overlapping memory, so self-assignment is skipped.
    if (&other != this)
        std::memcpy(data_, other.data_, sizeof(float) * SGBlockLength);
    return *this;
}

SGSignal& SGSignal::operator=(float value)
{
    float* d = data_;
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        d[i] = value;
    return *this;
}

// Every loop below reads and writes sample i only in step i: no step depends on another, even
// when a signal is its own operand. "ivdep" tells the compiler so, and it vectorises the loops
// without testing the operands for overlap.
#define PF_IVDEP _Pragma("GCC ivdep")
// Forms the whole function body, return included, and expects the parameter to be called other.
#define PF_SIGNAL_LOOP_SIGNAL(op)                                                                  \
    float* d = data_;                                                                              \
    const float* s = other.data_;                                                                  \
    PF_IVDEP                                                                                       \
    for (uint32_t i = 0; i < SGBlockLength; ++i)                                                   \
        d[i] op s[i];                                                                              \
    return *this;

// value is the function's own copy, so it stays fixed even when it was read from a sample of this
// signal.
#define PF_SIGNAL_LOOP_VALUE(op)                                                                   \
    float* d = data_;                                                                              \
    for (uint32_t i = 0; i < SGBlockLength; ++i)                                                   \
        d[i] op value;                                                                             \
    return *this;

SGSignal& SGSignal::operator+=(const SGSignal& other) { PF_SIGNAL_LOOP_SIGNAL(+=) }
SGSignal& SGSignal::operator+=(float value) { PF_SIGNAL_LOOP_VALUE(+=) }
SGSignal& SGSignal::operator-=(const SGSignal& other) { PF_SIGNAL_LOOP_SIGNAL(-=) }
SGSignal& SGSignal::operator-=(float value) { PF_SIGNAL_LOOP_VALUE(-=) }
SGSignal& SGSignal::operator*=(const SGSignal& other) { PF_SIGNAL_LOOP_SIGNAL(*=) }
SGSignal& SGSignal::operator*=(float value) { PF_SIGNAL_LOOP_VALUE(*=) }
// Divisors are not tested: under IEEE arithmetic a zero sample gives an infinity, or NaN for 0/0.
SGSignal& SGSignal::operator/=(const SGSignal& other) { PF_SIGNAL_LOOP_SIGNAL(/=) }
SGSignal& SGSignal::operator/=(float value) { PF_SIGNAL_LOOP_VALUE(/=) }

#undef PF_SIGNAL_LOOP_SIGNAL
#undef PF_SIGNAL_LOOP_VALUE

SGSignal& SGSignal::MultiplyAdd(const SGSignal& other, float gain)
{
    float* d = data_;
    const float* s = other.data_;
    PF_IVDEP
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        d[i] += s[i] * gain;
    return *this;
}

SGSignal& SGSignal::MultiplyAdd(const SGSignal& a, const SGSignal& b)
{
    float* d = data_;
    const float* x = a.data_;
    const float* y = b.data_;
    PF_IVDEP
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        d[i] += x[i] * y[i];
    return *this;
}

// Overwrites the block, so unlike MultiplyAdd it can be the first write to a new signal.
SGSignal& SGSignal::Multiply(const SGSignal& other, float gain)
{
    float* d = data_;
    const float* s = other.data_;
    PF_IVDEP
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        d[i] = s[i] * gain;
    return *this;
}

// Either operand may be this signal, since both samples are read before the product is stored.
SGSignal& SGSignal::Multiply(const SGSignal& a, const SGSignal& b)
{
    float* d = data_;
    const float* x = a.data_;
    const float* y = b.data_;
    PF_IVDEP
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        d[i] = x[i] * y[i];
    return *this;
}
