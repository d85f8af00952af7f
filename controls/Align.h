#pragma once
// The side of its parent a pane is docked to. Qt places widgets with layouts, which do not say
// which side a widget keeps to; controls that follow a neighbour's side (the splitter beside its
// target, the animation control sizing itself to its clip) read it from here. Whoever builds the
// pane sets it along with the layout.

class QWidget;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

namespace pf {

// Stored on the widget itself (a dynamic property); alNone until set.
void SetControlAlign(QWidget* control, TAlign align);
TAlign ControlAlign(const QWidget* control);

} // namespace pf
