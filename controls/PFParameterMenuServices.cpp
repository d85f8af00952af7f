/*
 * Keeps one shared set of menu services, built empty on first use and replaced as a whole by the
 * setter.
 */
#include "controls/PFParameterMenuServices.h"

namespace pf {

namespace {
ParameterMenuServices& Services()
{
    static ParameterMenuServices services;
    return services;
}
} // namespace

const ParameterMenuServices& GetParameterMenuServices() { return Services(); }

void SetParameterMenuServices(ParameterMenuServices services) { Services() = std::move(services); }

} // namespace pf
