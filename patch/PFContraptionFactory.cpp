/*
 * Keeps makers and live contraptions each in a vector for order and index and in a map for lookup
 * by name; the two have to change together. Creation goes from an index or a type name to a maker,
 * and the new contraption's constructor calls back into RegisterContraption, so the create
 * functions add nothing themselves. ReadContraption builds on that path and fills the result from
 * a text stream. The factory holds plain pointers and deletes neither makers nor contraptions.
 */
#include "patch/PFContraptionFactory.h"

#include <algorithm>

#include "patch/PFContraption.h"
#include "patch/PFContraptionMaker.h"
#include "patch/PFContraptionText.h"
#include "signal/SGSignalProcessor.h"

PFContraptionFactory& PFContraptionFactory::Instance()
{
    static PFContraptionFactory factory;
    return factory;
}

int PFContraptionFactory::RegisterMaker(PFContraptionMaker& maker)
{
    // A non-negative index_ marks a maker already in the list, so registering the same one twice
    // is refused too.
    if (maker.index_ >= 0 || makersByType_.count(maker.TypeName()) != 0)
        return -1;
    maker.index_ = static_cast<int>(makers_.size());
    makers_.push_back(&maker);
    makersByType_.emplace(maker.TypeName(), &maker);
    return maker.index_;
}

int PFContraptionFactory::RegisterMakers(std::initializer_list<PFContraptionMaker*> makers)
{
    int refused = 0;
    for (PFContraptionMaker* maker : makers) {
        if (!maker || RegisterMaker(*maker) < 0)
            ++refused;
    }
    return refused;
}

void PFContraptionFactory::UnregisterMaker(PFContraptionMaker& maker)
{
    // Live contraptions keep a pointer to their maker and use it in their destructor, so the maker
    // object must outlive them.
    auto found = std::find(makers_.begin(), makers_.end(), &maker);
    if (found == makers_.end())
        return;
    makers_.erase(found);
    auto byType = makersByType_.find(maker.TypeName());
    if (byType != makersByType_.end() && byType->second == &maker)
        makersByType_.erase(byType);
    // With -1 the maker can register again. The others are renumbered to keep index_ equal to the
    // position: removing 1 from 0, 1, 2 turns 2 into 1.
    maker.index_ = -1;
    for (std::size_t i = 0; i < makers_.size(); ++i)
        makers_[i]->index_ = static_cast<int>(i);
}

PFContraptionMaker* PFContraptionFactory::GetMaker(int index) const
{
    if (index < 0 || index >= MakerCount())
        return nullptr;
    return makers_[static_cast<std::size_t>(index)];
}

PFContraptionMaker* PFContraptionFactory::FindMaker(std::string_view typeName) const
{
    auto found = makersByType_.find(typeName);
    return found == makersByType_.end() ? nullptr : found->second;
}

namespace {
PFContraption* Create(PFContraptionMaker& maker, std::string_view requestedName)
{
    try {
        // Only running out of names becomes null; other exceptions reach the caller.
        return maker.CreateContraption(requestedName);
    } catch (const PFNoInstanceNameError&) {
        return nullptr; // other contraptions hold every name the type could give
    }
}
} // namespace

PFContraption* PFContraptionFactory::CreateContraptionByIndex(int index, std::string_view requestedName)
{
    PFContraptionMaker* maker = GetMaker(index);
    if (!maker || !maker->CanCreate())
        return nullptr;
    return Create(*maker, requestedName);
}

PFContraption* PFContraptionFactory::CreateContraptionByType(std::string_view typeName, std::string_view requestedName)
{
    PFContraptionMaker* maker = FindMaker(typeName);
    if (!maker)
        throw PFUnknownContraptionTypeError(std::string(typeName));
    if (!maker->CanCreate())
        return nullptr;
    return Create(*maker, requestedName);
}

PFContraption* PFContraptionFactory::ReadContraption(pf::TextReader& in, SGDynSigContext* context)
{
    std::string typeName = pf::ReadToken(in);
    std::string name = pf::ReadToken(in);
    if (!in)
        return nullptr;
    // A type name is one plain token; anything else is a damaged record, not a type to report.
    if (!pf::IsRecordName(typeName)) {
        in.SetFailed();
        return nullptr;
    }
    // The name is only a request: if it is taken, the contraption comes out with another name than
    // the one read.
    PFContraption* contraption = CreateContraptionByType(typeName, name);
    if (!contraption)
        return nullptr;
    contraption->Processor().SetContext(context);
    // The contraption is returned even if the stream fails in here, so the caller has to look at
    // the stream as well.
    ReadContraptionBody(in, *contraption);
    return contraption;
}

PFContraption* PFContraptionFactory::GetContraption(int index) const
{
    if (index < 0 || index >= ContraptionCount())
        return nullptr;
    return contraptions_[static_cast<std::size_t>(index)];
}

PFContraption* PFContraptionFactory::FindContraption(std::string_view name) const
{
    auto found = contraptionsByName_.find(name);
    return found == contraptionsByName_.end() ? nullptr : found->second;
}

void PFContraptionFactory::RegisterContraption(PFContraption& contraption)
{
    contraptions_.push_back(&contraption);
    contraptionsByName_.emplace(contraption.Name(), &contraption); // the first keeps a shared name
}

void PFContraptionFactory::UnregisterContraption(PFContraption& contraption)
{
    auto found = std::find(contraptions_.begin(), contraptions_.end(), &contraption);
    if (found != contraptions_.end())
        contraptions_.erase(found);
    auto byName = contraptionsByName_.find(contraption.Name());
    // A contraption that did not get a shared name must not remove the entry of the one holding
    // it.
    if (byName != contraptionsByName_.end() && byName->second == &contraption)
        contraptionsByName_.erase(byName);
}

void PFContraptionFactory::ResetInstanceNumbers()
{
    // Live contraptions keep their names, and MakeInstanceName still asks IsNameInUse before it
    // gives one out.
    for (PFContraptionMaker* maker : makers_)
        maker->ResetInstanceNumbers();
}
