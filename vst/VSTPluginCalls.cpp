/*
 * Puts a null check and a try block around each routine the effect record can carry, and turns a
 * missing routine or a throw into a neutral answer. Dispatch alone can pass on what an exception
 * said, through its result argument. AskText combines Dispatch with TrimVSTString to make a string
 * out of a text request.
 */
#include "vst/VSTPluginCalls.h"

#include <cstring>
#include <exception>

std::string TrimVSTString(const char* buffer, std::size_t n)
{
    std::size_t length = std::strlen(buffer);
    // The limit applies before blanks are skipped: with n = 8, "  Cutoff Hz" is cut to "  Cutoff"
    // and comes out as "Cutoff".
    if (length > n)
        length = n;
    std::size_t start = 0;
    while (start < length && buffer[start] == ' ')
        ++start;
    while (length > start && buffer[length - 1] == ' ')
        --length;
    return std::string(buffer + start, length - start);
}

namespace pf::vst {

namespace {

void Note(CallResult* result, const char* what)
{
    if (result) {
        result->failed = true;
        result->what = what;
    }
}

} // namespace

intptr_t Dispatch(AEffect& effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt,
                  CallResult* result) noexcept
{
    if (!effect.dispatcher)
        return 0;
    try {
        return effect.dispatcher(&effect, opcode, index, value, ptr, opt);
    } catch (const std::exception& error) {
        Note(result, error.what());
    } catch (...) {
        Note(result, "an exception of an unknown kind");
    }
    return 0;
}

float ParameterValue(double value) noexcept
{
    if (!(value > 0.0)) // NaN too
        return 0.0f;
    return value < 1.0 ? static_cast<float>(value) : 1.0f;
}

void SetParameter(AEffect& effect, int32_t index, float value) noexcept
{
    if (!effect.setParameter)
        return;
    try {
        effect.setParameter(&effect, index, value);
    } catch (...) {
    }
}

float GetParameter(AEffect& effect, int32_t index) noexcept
{
    if (!effect.getParameter)
        return 0.0f;
    try {
        return effect.getParameter(&effect, index);
    } catch (...) {
        return 0.0f;
    }
}

bool Process(AEffect& effect, bool replacing, float** inputs, float** outputs, int32_t frames) noexcept
{
    // There is no fallback from one routine to the other: the replacing one overwrites the outputs
    // and the accumulating one adds to them, so the caller must prepare the outputs for the
    // routine it asked for.
    VSTProcessProc routine = replacing ? effect.processReplacing : effect.process;
    if (!routine)
        return false;
    try {
        routine(&effect, inputs, outputs, frames);
        return true;
    } catch (...) {
        return false;
    }
}

std::string AskText(AEffect& effect, int32_t opcode, int32_t index, std::size_t limit) noexcept
{
    char buffer[kTextBufferSize] = {};
    Dispatch(effect, opcode, index, 0, buffer);
    // A plug-in that fills all 256 bytes leaves no terminator, and the strlen in TrimVSTString
    // would run past the buffer.
    buffer[kTextBufferSize - 1] = '\0';
    try {
        return TrimVSTString(buffer, limit);
    } catch (...) {
        return std::string(); // out of memory for a string of at most nine characters
    }
}

} // namespace pf::vst
