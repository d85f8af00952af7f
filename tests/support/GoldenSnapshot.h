#pragma once
// Golden snapshots: a few hundred samples a composite DSP gives on a fixed input after a warm-up,
// kept as a table in the test beside it, so that a rewrite or optimisation of its arithmetic that
// changes the sound is caught where an analytic test would only see that it still rings. After a
// change meant to alter the sound, run the test program with PF_GOLDEN_PRINT=1: it prints each
// table afresh (as C++ text, the values in their shortest exact form, never the locale's), ready
// to be pasted over the old one.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "signal/VectorKernels.h"

namespace pf::test {

inline bool GoldenPrintRequested()
{
    const char* value = std::getenv("PF_GOLDEN_PRINT");
    return value && *value && std::string(value) != "0";
}

// Prints "const <type> k<name> = { ... };" with six values a line.
inline void PrintGoldenTable(const char* type, const char* name, const float* samples, int count)
{
    std::string text = std::string("const ") + type + " k" + name + " = {\n";
    for (int i = 0; i < count; ++i) {
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, samples[i]).ptr;
        std::string item(number, end);
        if (item.find_first_of(".e") == std::string::npos)
            item += ".0";
        text += (i % 6 == 0 ? "    " : " ") + item + "f,";
        if (i % 6 == 5 || i == count - 1)
            text += "\n";
    }
    text += "};\n";
    std::fputs(text.c_str(), stdout);
}

inline double GoldenRms(const float* samples, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

// How many samples differ from the table, and the first that does (-1 when none). The same
// arithmetic gives the same floats; the tolerance only admits the last-digit differences of
// another platform's sine, cosine and power functions in the set-up.
struct GoldenComparison {
    int wrong = 0;
    int first = -1;
};
inline GoldenComparison CompareGolden(const float* expected, const float* actual, int count)
{
    const double level = GoldenRms(expected, count);
    GoldenComparison result;
    for (int i = 0; i < count; ++i) {
        const double want = expected[i];
        const double got = actual[i];
        if (!(std::fabs(got - want) <= 1e-5 * std::max(std::fabs(want), level))) {
            ++result.wrong;
            if (result.first < 0)
                result.first = i;
        }
    }
    return result;
}

// Runs the case once with every set of kernels the processor has (the baseline and the wider
// ones) and expects the table each time; prints the table of the set in use when asked to.
// run() returns the kept samples (a container with data() and size()).
template <class Run>
void ExpectGoldenWithEveryKernelSet(const char* name, Run run, const float* expected, int count)
{
    const pf::VectorKernels& inUse = pf::Kernels();
    for (const pf::VectorKernels* set : pf::AvailableVectorKernels()) {
        pf::UseVectorKernels(*set);
        const auto actual = run();
        pf::UseVectorKernels(inUse);
        if (GoldenPrintRequested() && set == &inUse)
            PrintGoldenTable("Snapshot", name, actual.data(), count);
        EXPECT_GT(GoldenRms(expected, count), 1e-3) << "a table of silence guards nothing";
        const GoldenComparison diff = CompareGolden(expected, actual.data(), count);
        const std::size_t first = static_cast<std::size_t>(diff.first >= 0 ? diff.first : 0);
        EXPECT_EQ(diff.wrong, 0) << name << ", " << set->name << " kernels: first difference at sample "
                                 << diff.first << ": " << actual[first] << " instead of " << expected[first];
    }
}

} // namespace pf::test
