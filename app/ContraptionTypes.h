#pragma once
// The program's contraption types in the one order they are registered in. A type's place in this
// order is its maker's index (the tag of its "New" menu item) and its place within its "New"
// submenu, so the order is fixed here, once, whatever order the libraries hand their makers in.
// Makers of types outside the list (newer types, test types) follow in the order given; plug-in
// makers are registered after all of these, when the plug-in menu is built.
//
// User-interface thread, at start-up, before any contraption exists.

#include <string_view>
#include <vector>

class PFContraptionMaker;

namespace pf {

// Every built-in type name in registration order.
const std::vector<std::string_view>& ContraptionTypeOrder();

// The makers in registration order: those of listed types by the list, the others after them in
// the order given. A maker given twice is kept once.
std::vector<PFContraptionMaker*> OrderContraptionMakers(const std::vector<PFContraptionMaker*>& makers);

// Every maker the program's libraries provide (the sound-card and aux types, the sources, the
// effects), followed by `extra`, in registration order.
std::vector<PFContraptionMaker*> ProgramContraptionMakers(const std::vector<PFContraptionMaker*>& extra = {});

// Registers makers in the factory in registration order. Returns how many were refused (a type
// name already registered).
int RegisterContraptionMakers(const std::vector<PFContraptionMaker*>& makers);

// Gives every built-in type that has an editor window its window builder.
void InstallContraptionWindows();

} // namespace pf
