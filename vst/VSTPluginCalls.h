#pragma once
// Every call the host makes into a plug-in goes through here. A plug-in is foreign code: an
// exception it throws stops at these functions (the call then answers as a plug-in that did
// nothing would, and reports that it failed), and every text it writes lands in a buffer far larger
// than the interface's nominal lengths, cut to its last byte and trimmed.
//
// The calls themselves take no lock. The callers keep the rules of the interface: editor and text
// requests on the user-interface thread, processing on the audio thread, and set-parameter calls
// under the graph lock so that they never overlap the block step.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vst/VSTPluginABI.h"

// The text inside a buffer a plug-in filled: leading blanks skipped, the text cut after n
// characters counted from the buffer's start (leading blanks included), trailing blanks removed.
// Names and labels use n = 8, value texts n = 9.
std::string TrimVSTString(const char* buffer, std::size_t n);

namespace pf::vst {

// Size of the zeroed buffer every text request gets.
constexpr std::size_t kTextBufferSize = 256;
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kValueTextLength = 9;

// The outcome of a guarded call: whether the plug-in threw, and what it said.
struct CallResult {
    bool failed = false;
    std::string what;
};

// The dispatcher (0 when the plug-in has none or throws).
intptr_t Dispatch(AEffect& effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f, CallResult* result = nullptr) noexcept;
void SetParameter(AEffect& effect, int32_t index, float value) noexcept;
// A parameter property's value as the plug-in takes it: within 0..1 (NaN as 0), whatever was set
// in the property.
float ParameterValue(double value) noexcept;
// 0 when the plug-in has no get-parameter routine or throws.
float GetParameter(AEffect& effect, int32_t index) noexcept;
// One block through the replacing or the accumulating routine; false when the routine is missing
// or threw (the outputs are then whatever it left).
bool Process(AEffect& effect, bool replacing, float** inputs, float** outputs, int32_t frames) noexcept;
// A text request (parameter name, value text or label) trimmed with the given limit.
std::string AskText(AEffect& effect, int32_t opcode, int32_t index, std::size_t limit) noexcept;

} // namespace pf::vst
