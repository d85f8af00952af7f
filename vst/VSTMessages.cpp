/*
 * Hands messages to the installed sink, or prints them to stderr without one.
 */
#include "vst/VSTMessages.h"

#include <cstdio>

namespace pf {

namespace {
// Not owned: a sink must be replaced here before it is deleted.
VSTMessageSink* installedSink = nullptr;
} // namespace

VSTMessageSink* GetVSTMessageSink() { return installedSink; }

void SetVSTMessageSink(VSTMessageSink* sink) { installedSink = sink; }

void ShowVSTMessage(const VSTMessage& message)
{
    if (installedSink) {
        installedSink->Show(message);
        return;
    }
    std::fprintf(stderr, "%s%s%s\n", message.title.c_str(), message.title.empty() ? "" : ": ", message.text.c_str());
}

} // namespace pf
