#pragma once
// The message boxes of plug-in hosting: why a plug-in could not be made into a contraption. The
// model only hands each message to the installed sink; the user interface shows it in a box with an
// OK button, and tests record it.
//
// Plug-in contraptions are created inside the document's edits, which may hold the graph lock, so a
// sink must never show a box (run a nested event loop) inside the call: it shows its boxes later,
// from the event loop, in the order they came. Without an installed sink a message goes to the
// standard error stream.
//
// User-interface thread only.

#include <string>

namespace pf {

enum class MessageIcon { None, Exclamation };

struct VSTMessage {
    std::string text;
    std::string title;
    MessageIcon icon = MessageIcon::None;
};

class VSTMessageSink {
public:
    virtual ~VSTMessageSink() = default;
    virtual void Show(const VSTMessage& message) = 0;
};

// The installed sink, or none.
VSTMessageSink* GetVSTMessageSink();
void SetVSTMessageSink(VSTMessageSink* sink);
// Through the installed sink, else to the standard error stream.
void ShowVSTMessage(const VSTMessage& message);

} // namespace pf
