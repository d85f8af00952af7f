/*
 * Keeps one process-wide resolver and decides which path may be opened: a full name passes through
 * with no look at the disk, while a relative one goes to the resolver, whose answer is checked
 * again.
 */
#include "engine/SoundfilePath.h"

#include <utility>

namespace pf {

namespace {

SoundfileResolver& Resolver()
{
    // Built on first use, so a call made during static initialisation still finds a constructed,
    // empty resolver.
    static SoundfileResolver resolver;
    return resolver;
}

bool IsFullPath(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

} // namespace

void SetSoundfileResolver(SoundfileResolver resolver)
{
    Resolver() = std::move(resolver);
}

std::optional<std::string> SoundfilePathToOpen(std::string_view name)
{
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (IsFullPath(name))
        return std::string(name);
    const SoundfileResolver& resolver = Resolver();
    if (!resolver)
        return std::nullopt;
    std::optional<std::string> resolved = resolver(name);
    // Whatever the resolver answers, only a full path without a NUL is opened.
    if (!resolved || !IsFullPath(*resolved) || resolved->find('\0') != std::string::npos)
        return std::nullopt;
    return resolved;
}

} // namespace pf
