#pragma once
// The model reaches the user interface only through these small interfaces. The application
// installs its implementations at start-up (pf::SetUiPorts); tests install fakes
// (patch/testing/PFFakes.h). Without an installed port the model does without: no help, no
// clipboard text, no editor windows.

#include <optional>
#include <string>

class TContraptionFormState;

// The system clipboard, as text.
class PFClipboard {
public:
    virtual ~PFClipboard() = default;
    // The clipboard's text, or none when it holds no text.
    virtual std::optional<std::string> GetText() = 0;
    virtual void SetText(const std::string& text) = 0;
};

// The help viewer.
class PFHelp {
public:
    virtual ~PFHelp() = default;
    virtual void ShowHelpContext(int context) = 0;
};

// The editor windows of contraptions. User-interface thread only.
class PFFormWindows {
public:
    virtual ~PFFormWindows() = default;
    // Opens the contraption's editor window (its maker's CreateForm), placing it at the state's
    // stored position or a free place, and stores it with TContraptionFormState::SetForm; brings
    // an open one forward.
    virtual void ShowForm(TContraptionFormState& state) = 0;
    // Destroys the open window without asking (its contraption is being deleted).
    virtual void DestroyForm(TContraptionFormState& state) = 0;
    // Stores the open window's present position in the state (TContraptionFormState::SetFormPosition).
    virtual void SaveFormPosition(TContraptionFormState& state) = 0;
};

namespace pf {

struct UiPorts {
    PFClipboard* clipboard = nullptr;
    PFHelp* help = nullptr;
    PFFormWindows* forms = nullptr;
};

// The installed ports (user-interface thread).
const UiPorts& GetUiPorts();
void SetUiPorts(const UiPorts& ports);

} // namespace pf
