#pragma once
// Controls whose space bar is an edit of their own (the step grids toggle their current cell with
// it) say so here, and the main window then leaves Space to them instead of driving the transport
// with it. A control that takes typed text keeps Space without saying so.
//
// User-interface thread only.

#include <QVariant>
#include <QWidget>

namespace pf {

inline constexpr const char* kKeepsSpaceKey = "pfKeepsSpaceKey";

inline void KeepSpaceKey(QWidget& control) { control.setProperty(kKeepsSpaceKey, true); }

inline bool KeepsSpaceKey(const QWidget& control) { return control.property(kKeepsSpaceKey).toBool(); }

} // namespace pf
