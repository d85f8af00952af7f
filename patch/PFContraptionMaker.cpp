#include "patch/PFContraptionMaker.h"

#include "patch/PFContraptionFactory.h"
#include "patch/PFContraptionText.h"
#include "patch/PFUiPorts.h"
#include "platform/NumberText.h"

namespace {

// The number n of a name ending in '_' and 1 to 9 decimal digits, else 0.
int TrailingNumber(std::string_view name)
{
    std::size_t digits = 0;
    while (digits < name.size() && name[name.size() - 1 - digits] >= '0' && name[name.size() - 1 - digits] <= '9')
        ++digits;
    if (digits < 1 || digits > 9 || digits + 1 > name.size() || name[name.size() - 1 - digits] != '_')
        return 0;
    int n = 0;
    for (std::size_t i = name.size() - digits; i < name.size(); ++i)
        n = n * 10 + (name[i] - '0');
    return n;
}

} // namespace

PFContraptionMaker::PFContraptionMaker(std::string typeName, std::string category, int helpContext, bool uniqueNames)
    : typeName_(std::move(typeName)), category_(std::move(category)), helpContext_(helpContext), uniqueNames_(uniqueNames)
{
}

TContraptionForm* PFContraptionMaker::CreateForm(PFContraption& contraption)
{
    return formFactory_ ? formFactory_(contraption) : nullptr;
}

void PFContraptionMaker::ShowHelp() const
{
    if (helpContext_ == 0)
        return;
    if (PFHelp* help = pf::GetUiPorts().help)
        help->ShowHelpContext(helpContext_);
}

std::optional<std::string> PFContraptionMaker::MakeInstanceName(std::string_view requestedName)
{
    const PFContraptionFactory& factory = PFContraptionFactory::Instance();
    // A name that could not be read back from a document (a blank, a quote, a line break) is not
    // taken: the contraption gets the name it would have got without a request.
    if (!pf::IsRecordName(requestedName))
        requestedName = {};
    if (uniqueNames_) {
        if (!requestedName.empty() && !factory.IsNameInUse(requestedName))
            return std::string(requestedName);
        if (!factory.IsNameInUse(typeName_))
            return typeName_;
        // The type's own name is taken (by a contraption that asked for it): fall through to a number.
    } else if (!requestedName.empty()) {
        int n = TrailingNumber(requestedName);
        if (numberer_.IsFree(n) && !factory.IsNameInUse(requestedName)) {
            numberer_.Take(n);
            return std::string(requestedName);
        }
    }
    for (int n = 1; n <= PFInstanceNumberer::kMax; ++n) {
        if (!numberer_.IsFree(n))
            continue;
        std::string name = typeName_ + "_" + pf::FormatInt(n);
        if (factory.IsNameInUse(name))
            continue;
        numberer_.Take(n);
        return name;
    }
    return std::nullopt;
}

void PFContraptionMaker::ReleaseInstanceName(std::string_view name)
{
    // A '_' among the last ten characters with 1 to 9 characters after it: the leading digits of
    // those give the number.
    std::size_t from = name.size() > 10 ? name.size() - 10 : 0;
    std::size_t underscore = name.rfind('_');
    if (underscore == std::string_view::npos || underscore < from)
        return;
    std::string_view tail = name.substr(underscore + 1);
    if (tail.empty() || tail.size() > 9)
        return;
    int n = 0;
    for (char c : tail) {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + (c - '0');
    }
    numberer_.Release(n);
}
