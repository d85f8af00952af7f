#pragma once
// What the parameter menu of the editor windows opens: the Set Value dialog, and the dialogs of
// MIDI mapping and automation that the application provides. The application installs them at
// start-up; a menu entry whose service is not installed stays disabled. When no Set Value service
// is installed the built-in Set Value dialog serves.
//
// User-interface thread only.

#include <functional>

class PFContraption;
class PFPropertyController;
class SGProperty;
class SGPropertyInfo;

namespace pf {

struct ParameterMenuServices {
    // "Set Value...": lets the user type the property's value; true when the value was written.
    std::function<bool(PFContraption&, const SGPropertyInfo&, SGProperty&)> setValue;
    // "Setup Modulation...": the modulation dialog for a property index, or -1 for none preselected.
    std::function<void(PFContraption&, int propertyIndex)> setupModulation;
    // "Quick-map MIDI Controller...": MIDI learn for one property.
    std::function<void(PFContraption&, int propertyIndex, const SGPropertyInfo&)> quickMap;
    // "Automate": adds the controller's channel to the automation window.
    std::function<void(PFPropertyController&)> addAutomationChannel;
};

const ParameterMenuServices& GetParameterMenuServices();
void SetParameterMenuServices(ParameterMenuServices services);

} // namespace pf
