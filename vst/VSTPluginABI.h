#pragma once
// The binary interface between the host and an effect plug-in library, written for this host from
// what it uses: the entry point, the effect record a plug-in hands out, the requests the host sends
// through the record's dispatcher (with the parameter, process and editor calls) and the requests
// the host answers through its callback. Plug-in libraries are built against the same layout, so the
// record's layout is pinned down by the static checks at the end (64-bit Linux, LP64).
//
// Nothing here does anything; vst/VSTPluginCalls.h calls through it and guards every call.
//
// Threads: a plug-in calls the host callback on whatever thread it likes (its editor on the
// user-interface thread, its processing on the audio thread); the host sends the editor and text
// requests on the user-interface thread and runs the process routines on the audio thread.

#include <cstddef>
#include <cstdint>

struct AEffect;

// The host's callback: (effect record or none, request, index, value, pointer, float) -> answer.
using VSTHostCallbackProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                         float opt);
// The plug-in's dispatcher, of the same shape.
using VSTDispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                       float opt);
// Processes a block: one sample pointer per input and per output channel, and the frame count. The
// accumulating routine adds into the outputs; the replacing one overwrites them.
using VSTProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using VSTSetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using VSTGetParameterProc = float (*)(AEffect* effect, int32_t index);
// The library's entry point: takes the host callback, returns a new effect record or none. Called
// once for every instance.
using VSTEntryProc = AEffect* (*)(VSTHostCallbackProc host);

// The effect record. It belongs to the plug-in: the host reads it and never writes it. Fields the
// host does not use keep their places so that the used ones sit where plug-ins put them.
struct AEffect {
    int32_t magic;                    // kVSTMagic
    VSTDispatcherProc dispatcher;
    VSTProcessProc process;           // accumulating
    VSTSetParameterProc setParameter;
    VSTGetParameterProc getParameter;
    int32_t programCount;
    int32_t parameterCount;
    int32_t inputCount;
    int32_t outputCount;
    int32_t flags;                    // kVSTFlag...
    intptr_t hostReserved[2];
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offlineQualities;
    float ioRatio;
    void* pluginObject;
    void* user;
    int32_t uniqueId;
    int32_t version;
    VSTProcessProc processReplacing;
};

// The rectangle of a plug-in's own editor, in pixels.
struct VSTEditorRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

namespace pf::vst {

// Four-character codes, first character in the highest byte.
constexpr int32_t FourCharCode(char a, char b, char c, char d)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

// The record's magic word, and what an effect answers to the identify request.
constexpr int32_t kVSTMagic = FourCharCode('V', 's', 't', 'P');         // 0x56737450
constexpr int32_t kVSTIdentifyAnswer = FourCharCode('N', 'v', 'E', 'f'); // 0x4E764566

// Flags word.
constexpr int32_t kVSTFlagHasEditor = 0x01;
constexpr int32_t kVSTFlagCanReplace = 0x10;
constexpr int32_t kVSTFlagProgramsAreChunks = 0x20;

// Names under which a library exports its entry point, in the order the host looks for them.
constexpr const char* kVSTEntryNames[] = {"VSTPluginMain", "main", "Main"};

// Requests the host sends to the dispatcher.
namespace op {
constexpr int32_t Open = 0;
constexpr int32_t Close = 1;
constexpr int32_t SetProgram = 2;             // value: program number
constexpr int32_t GetParameterLabel = 6;      // index; ptr: text buffer
constexpr int32_t GetParameterDisplay = 7;    // index; ptr: text buffer (the value as text)
constexpr int32_t GetParameterName = 8;       // index; ptr: text buffer
constexpr int32_t SetSampleRate = 10;         // opt: frames a second
constexpr int32_t SetBlockSize = 11;          // value: frames a block
constexpr int32_t MainsChanged = 12;          // value: 0 off, 1 on
constexpr int32_t EditorGetRect = 13;         // ptr: address of a VSTEditorRect pointer the plug-in sets
constexpr int32_t EditorOpen = 14;            // ptr: the parent window (an X11 window id)
constexpr int32_t EditorClose = 15;
constexpr int32_t EditorIdle = 19;
constexpr int32_t Identify = 22;              // answer: kVSTIdentifyAnswer
constexpr int32_t GetChunk = 23;              // index 0: the whole bank; ptr: address of a data pointer the
                                              // plug-in sets; answer: its size in bytes
constexpr int32_t SetChunk = 24;              // index 0: the whole bank; value: size in bytes; ptr: the data
} // namespace op

// Requests a plug-in sends to the host callback.
namespace host {
constexpr int32_t Automate = 0;       // index: parameter; opt: its new value
constexpr int32_t Version = 1;
constexpr int32_t CurrentId = 2;
constexpr int32_t Idle = 3;
constexpr int32_t PinConnected = 4;   // index: pin; value: 0 input, 1 output
} // namespace host

} // namespace pf::vst

// The layout plug-ins are built against.
static_assert(sizeof(void*) == 8, "the plug-in interface is laid out for 64-bit pointers");
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, programCount) == 40);
static_assert(offsetof(AEffect, parameterCount) == 44);
static_assert(offsetof(AEffect, inputCount) == 48);
static_assert(offsetof(AEffect, outputCount) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, hostReserved) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offlineQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, pluginObject) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueId) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(sizeof(VSTEditorRect) == 8 && offsetof(VSTEditorRect, right) == 6);
static_assert(pf::vst::kVSTMagic == 0x56737450 && pf::vst::kVSTIdentifyAnswer == 0x4E764566);
