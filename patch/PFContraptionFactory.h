#pragma once
// The factory: the registered makers (in registration order and by type name) and the live
// contraptions (in creation order and by instance name).
//
// Threads: makers register on the user-interface thread before any contraption exists.
// Contraptions register and unregister (their constructor and destructor) while the
// user-interface thread holds the graph lock, because the audio thread walks Contraptions() in
// every block step under that lock.

#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "signal/SGTextStream.h"

class PFContraption;
class PFContraptionMaker;
class SGDynSigContext;

// A type name that no maker provides.
class PFUnknownContraptionTypeError : public std::runtime_error {
public:
    explicit PFUnknownContraptionTypeError(std::string typeName)
        : std::runtime_error("unknown contraption type: " + typeName),
          typeName_(std::make_shared<const std::string>(std::move(typeName)))
    {
    }
    const std::string& TypeName() const { return *typeName_; }

private:
    std::shared_ptr<const std::string> typeName_; // copies share the name
};

// Every instance name a new contraption of the type could take is in use (by contraptions of any
// type). The contraption's constructor throws it; the factory answers none instead.
class PFNoInstanceNameError : public std::runtime_error {
public:
    explicit PFNoInstanceNameError(const std::string& typeName)
        : std::runtime_error("no instance name left for " + typeName)
    {
    }
};

class PFContraptionFactory {
public:
    static PFContraptionFactory& Instance();

    // Appends a maker and returns its index. A maker whose type name is already registered is
    // refused (-1): two types of one name would make documents and clipboard texts ambiguous.
    int RegisterMaker(PFContraptionMaker& maker);
    // Registers makers in the given order; the indices follow that order. Returns how many were
    // refused.
    int RegisterMakers(std::initializer_list<PFContraptionMaker*> makers);
    // Removes a maker (the indices of the makers after it move down).
    void UnregisterMaker(PFContraptionMaker& maker);
    int MakerCount() const { return static_cast<int>(makers_.size()); }
    PFContraptionMaker* GetMaker(int index) const;
    PFContraptionMaker* FindMaker(std::string_view typeName) const;

    // Creates through the maker at index, or none (index out of range, maker cannot create now, no
    // instance name left).
    PFContraption* CreateContraptionByIndex(int index, std::string_view requestedName = {});
    // Creates through the maker of the type, or none as above; PFUnknownContraptionTypeError when
    // no maker has the type.
    PFContraption* CreateContraptionByType(std::string_view typeName, std::string_view requestedName = {});
    // Reads a ContraptionRecord: the type and the instance name, creates the contraption with that
    // name requested, moves its processor into the context and reads the rest of the record. None
    // when nothing was made; PFUnknownContraptionTypeError before anything after the two names is
    // read. A type token that is no name (pf::IsRecordName) fails the stream instead. The caller
    // holds the graph lock.
    PFContraption* ReadContraption(pf::TextReader& in, SGDynSigContext* context);

    int ContraptionCount() const { return static_cast<int>(contraptions_.size()); }
    PFContraption* GetContraption(int index) const;
    const std::vector<PFContraption*>& Contraptions() const { return contraptions_; }
    // The live contraption of that name, or none.
    PFContraption* FindContraption(std::string_view name) const;
    bool IsNameInUse(std::string_view name) const { return FindContraption(name) != nullptr; }

    // Called by the contraption's constructor and destructor.
    void RegisterContraption(PFContraption& contraption);
    void UnregisterContraption(PFContraption& contraption);

    void ResetInstanceNumbers();

private:
    PFContraptionFactory() = default;

    std::vector<PFContraptionMaker*> makers_;
    std::vector<PFContraption*> contraptions_;
    std::map<std::string, PFContraptionMaker*, std::less<>> makersByType_;
    std::map<std::string, PFContraption*, std::less<>> contraptionsByName_;
};
