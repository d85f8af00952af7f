#pragma once
// What a test plug-in library shows the tests about itself: every request it received, in order,
// and a few handles to make it act (call the host, change its editor's size or its state). Each
// test plug-in exports one function, tp_probe, that returns its probe; a test reaches it with
// dlopen(path, RTLD_NOW | RTLD_NOLOAD) and dlsym on the library the host has loaded.
//
// Threads: the log is guarded by its own lock, so the audio thread and the user-interface thread
// may both add to it; read it after the threads are joined.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vst/VSTPluginABI.h"

namespace pf::test {

// One call into the plug-in. Dispatcher requests carry their opcode; the other routines these codes.
constexpr int32_t kCallSetParameter = 1000;
constexpr int32_t kCallProcessReplacing = 1001;
constexpr int32_t kCallProcessAccumulating = 1002;
constexpr int32_t kCallEntry = 1003;

struct TestPluginCall {
    int32_t what;
    int32_t index;
    intptr_t value;
    float opt;
    void* ptr;
    AEffect* effect;
};

struct TestPluginProbe {
    std::mutex mutex;
    std::vector<TestPluginCall> calls;
    std::atomic<int64_t> framesProcessed{0};
    std::atomic<int32_t> entryCalls{0};
    // What the host answered while the entry point and the open request ran.
    intptr_t versionAnswerInEntry = -1;
    intptr_t idAnswerInEntry = -1;
    intptr_t automateAnswerInEntry = -1;
    intptr_t idAnswerInOpen = -1;
    // The input and output pointers of the last process call.
    float* lastInputs[2] = {nullptr, nullptr};
    float* lastOutputs[2] = {nullptr, nullptr};
    // The parent window handed to the last editor-open request.
    void* lastParent = nullptr;
    // The X11 plug-in only: while set, its editor is a real X window inside the parent it is given
    // (created on the editor-open request, destroyed on editor-close); xWindow is its id.
    std::atomic<bool> useX11{false};
    unsigned long xWindow = 0;
    // Whether that window still existed when the editor-close request came.
    bool xWindowAliveAtClose = false;

    // Handles: the plug-in does these at once, on the calling thread.
    intptr_t (*callHost)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, float opt) = nullptr;
    float (*parameter)(AEffect* effect, int32_t index) = nullptr;         // its own value
    void (*setEditorSize)(AEffect* effect, int width, int height) = nullptr;
    void (*setPatchName)(AEffect* effect, const char* name) = nullptr;    // state carried by the chunk
    // A parameter turned in the plug-in's own editor: it takes the value as it is (in range or not)
    // and asks the host to automate it.
    void (*editParameter)(AEffect* effect, int32_t index, float value) = nullptr;
    const char* (*patchName)(AEffect* effect) = nullptr;
    // Called on every set-parameter call and dispatcher request (with their context), on the
    // calling thread.
    void (*onSetParameter)(void* context) = nullptr;
    void* onSetParameterContext = nullptr;
    void (*onRequest)(int32_t opcode, void* context) = nullptr;
    void* onRequestContext = nullptr;
    // While set, every process call writes over its inputs / throws.
    std::atomic<bool> scribbleOnInputs{false};
    std::atomic<bool> throwInProcess{false};
    // While set (index >= 0), every process call asks the host to automate this parameter.
    std::atomic<int32_t> automateInProcessIndex{-1};
    std::atomic<float> automateInProcessValue{0.0f};

    void Log(const TestPluginCall& call)
    {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(call);
    }
    std::vector<TestPluginCall> Calls()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> hold(mutex);
        calls.clear();
    }
};

using TestPluginProbeProc = TestPluginProbe* (*)();

} // namespace pf::test
