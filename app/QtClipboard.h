#pragma once
// The model's clipboard port over the system clipboard (text only). User-interface thread only.

#include "patch/PFUiPorts.h"

namespace pf {

class QtClipboard final : public PFClipboard {
public:
    std::optional<std::string> GetText() override;
    void SetText(const std::string& text) override;
};

} // namespace pf
