/*
 * Keeps one program-wide UiPorts, built on first use, behind a getter and setter.
 */
#include "patch/PFUiPorts.h"

namespace pf {

namespace {
UiPorts& Ports()
{
    static UiPorts ports;
    return ports;
}
} // namespace

const UiPorts& GetUiPorts() { return Ports(); }

void SetUiPorts(const UiPorts& ports) { Ports() = ports; }

} // namespace pf
