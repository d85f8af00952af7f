#pragma once
// The matrix mixers "4x4Matrix" and "8x8Matrix": n inlets routed to n outlets through a grid of
// on/off gates. Gate "Gate<i>_<j>" (1-based) routes inlet i - 1 to outlet j - 1; each outlet is
// the sum of the inlets whose gates to it are on. A gate does not switch at once: its level glides
// towards 1 or 0 through a one-pole lag whose corner is 1000 / FadeTime Hz (20 Hz at the initial
// 50 ms; FadeTime 0 switches within one sample). A level above 0.9999999 becomes exactly 1 and the
// inlet is then copied unscaled; one below 1e-7 becomes exactly 0 and the inlet is then left out,
// so settled gates cost a copy, an add or nothing. Every gate steps every block, connected or not.
// The levels start at 0 and are not saved: a loaded document fades its open gates in, and so does
// a reset one (the export's), which plays what a new matrix with the same gates plays.
//
// Threads: Process runs on the audio thread under the graph lock; the gates and the fade time are
// written without a lock by the user interface, presets, MIDI and automation. A gate's value is
// read once per block.

#include <array>
#include <cstddef>
#include <utility>

#include "modules/effects/LoopedInlets.h"
#include "signal/SGSignalProcessor.h"

namespace pf {

// The gate names of an n x n matrix, "Gate1_1" .. "Gate<n>_<n>", gate k = n i + j naming inlet
// i + 1 and outlet j + 1.
template <int N>
struct GateNames {
    static_assert(N >= 1 && N <= 9, "one digit per number");
    std::array<std::array<char, 8>, N * N> names{};
    constexpr GateNames()
    {
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j) {
                std::array<char, 8>& name = names[static_cast<std::size_t>(N * i + j)];
                const char text[] = {'G', 'a', 't', 'e', static_cast<char>('1' + i), '_', static_cast<char>('1' + j), 0};
                for (std::size_t c = 0; c < 8; ++c)
                    name[c] = text[c];
            }
        }
    }
    const char* operator[](std::size_t k) const { return names[k].data(); }
};

// The lag's state weight c for a fade time in milliseconds: 0 (switch at once) for 0 ms; else the
// one-pole weight at a corner of 1000 / FadeTime Hz, the corner held at half the sample rate where
// the formula would fold back (a fade time this short switches within a few samples).
double MatrixFadeCoefficient(double fadeMilliseconds);

// The levels of up to kMaxGlides gates over one block, side by side (their lags are independent,
// so the processor overlaps them): per sample each level takes one lag step towards open (1) or
// closed (0), snapping to exactly 1 above 0.9999999 and to exactly 0 below 1e-7, and is stored in
// its run.
inline constexpr int kMaxGlides = 8;
void GlideLevels(double c, int count, const bool* open, double* const* levels, double (*runs)[SGBlockLength]);

} // namespace pf

// What both sizes share: the fade time and the coefficients.
class PFMatrix : public SGSignalProcessor {
public:
    static constexpr double kMaxFadeTime = 100000.0;

    SGDoubleProperty fadeTime{50.0};

    // The lag's state weight c now in use.
    double Coefficient() const { return c_; }

protected:
    explicit PFMatrix(int n) : SGSignalProcessor(nullptr, n, n) {}
    void Route(SGBoolProperty* gates, double* levels, int n);

private:
    double c_ = 0.0;
    pf::LoopedInlets<8> inlets_;
    // The levels of the gates of one outlet that are still moving, sample by sample.
    double runs_[pf::kMaxGlides][SGBlockLength];
};

template <int N>
class PFMatrixOf final : public PFMatrix {
public:
    PFMatrixOf() : PFMatrix(N) {}

    SGPropertyTable& GetPropertyTable() override { return Bind(std::make_index_sequence<N * N>()); }
    void Process() override { Route(gates.data(), levels_.data(), N); }
    // Every level back to 0 (closed), the fade time taken again.
    void Reset() override
    {
        levels_.fill(0.0);
        MarkPropertiesChanged();
    }

    // Gate k = N i + j routes inlet i to outlet j.
    std::array<SGBoolProperty, N * N> gates;
    SGBoolProperty& Gate(int input, int output) { return gates[static_cast<std::size_t>(N * input + output)]; }
    double Level(int input, int output) const { return levels_[static_cast<std::size_t>(N * input + output)]; }

private:
    template <std::size_t... I>
    SGPropertyTable& Bind(std::index_sequence<I...>)
    {
        static constexpr pf::GateNames<N> names;
        static SGStaticPropertyTable::ClassInfo classInfo;
        const SGPropertyUnits& abstract = SGAbstractUnits::Instance();
        return table_.Bind(classInfo, {
            {fadeTime, "FadeTime", SGTimeMillisecondsUnits::Instance(), 0.0, kMaxFadeTime, true},
            {gates[I], names[I], abstract, 0.0, 1.0, true}...,
        });
    }

    SGStaticPropertyTable table_;
    std::array<double, N * N> levels_{};
};

using PF4x4Matrix = PFMatrixOf<4>;
using PF8x8Matrix = PFMatrixOf<8>;
