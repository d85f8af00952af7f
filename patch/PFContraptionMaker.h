#pragma once
// Contraption makers: one per contraption type. A maker knows its type name and palette
// category, builds the type's processor and contraption (and, through the user interface, its
// editor window), and gives its contraptions unique instance names.
//
// Makers are registered in the factory explicitly, in one ordered list (the order becomes the
// maker indices and the "New" menu), never by the order of static initialisation.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "patch/PFContraption.h"
#include "patch/PFInstanceNumberer.h"

class TContraptionForm;

// Builds the editor window of a contraption. Editor windows are user-interface code and makers are
// model code, so the user interface hands each maker its window builder at start-up.
using PFFormFactory = TContraptionForm* (*)(PFContraption& contraption);

class PFContraptionMaker {
public:
    // helpContext 0: no help topic. uniqueNames: the instance name is the type name (pooled
    // input/output types), unless another is asked for.
    PFContraptionMaker(std::string typeName, std::string category, int helpContext = 0, bool uniqueNames = false);
    virtual ~PFContraptionMaker() = default;
    PFContraptionMaker(const PFContraptionMaker&) = delete;
    PFContraptionMaker& operator=(const PFContraptionMaker&) = delete;

    // Whether a contraption may be created now (pooled types: while their processor is free).
    virtual bool CanCreate() const { return true; }
    // Slow work a new contraption of this type needs before it can be made (loading and opening a
    // plug-in library). The document calls it on the user-interface thread just before it takes the
    // graph lock to create a contraption of this type, so that the audio thread does not wait
    // meanwhile; CreateContraption then uses what it prepared. Nothing by default.
    virtual void PrepareContraption() {}
    // Builds the processor (in no graph) and a contraption around it; none when no contraption can
    // be made now.
    virtual PFContraption* CreateContraption(std::string_view requestedName) = 0;
    // Builds the type's editor window through the form factory; none for a type without one.
    virtual TContraptionForm* CreateForm(PFContraption& contraption);
    // Whether the type has an editor window (answered without creating one).
    virtual bool HasForm() const { return formFactory_ != nullptr; }
    // Gives the type its editor window (user-interface thread, at start-up); none removes it.
    void SetFormFactory(PFFormFactory factory) { formFactory_ = factory; }

    // Position in the factory (the "New" menu tag); -1 while not registered.
    int Index() const { return index_; }
    const std::string& TypeName() const { return typeName_; }
    const std::string& Category() const { return category_; }
    int HelpContext() const { return helpContext_; }
    bool HasUniqueNames() const { return uniqueNames_; }
    void ShowHelp() const;

    // The instance name of a new contraption of this type, unique among all live contraptions:
    // a unique-name type keeps a requested name (else its type name); other types keep a requested
    // name ending in "_<n>" when n is a free number of the type, else get "<type>_<n>" with the
    // lowest free n whose name is not in use. A requested name that a record could not hold as one
    // token (pf::IsRecordName) counts as none. None when no number is left.
    std::optional<std::string> MakeInstanceName(std::string_view requestedName);
    // Frees the number of an instance name ("..._<n>", n among its last ten characters).
    void ReleaseInstanceName(std::string_view name);
    void ResetInstanceNumbers() { numberer_.Clear(); }
    // Whether another contraption can be named (a number is free, or the type keeps its name).
    bool CanNameAnother() const { return uniqueNames_ || numberer_.HasFree(); }
    const PFInstanceNumberer& Numberer() const { return numberer_; }

protected:
    // A new P (default-constructible, in no graph) in a new contraption of this type that owns
    // it; none when no instance name is left.
    template <class P>
    PFContraption* CreateOwningContraption(std::string_view requestedName)
    {
        if (!CanNameAnother())
            return nullptr;
        auto processor = std::make_unique<P>();
        auto* contraption = new PFContraption(*this, requestedName, processor.get(), true);
        processor.release();
        return contraption;
    }

private:
    friend class PFContraptionFactory;

    std::string typeName_;
    std::string category_;
    int helpContext_;
    bool uniqueNames_;
    int index_ = -1;
    PFInstanceNumberer numberer_;
    PFFormFactory formFactory_ = nullptr;
};

// A type whose processor P (default-constructible, in no graph) is owned by its contraption and
// whose editor window is F (a TContraptionForm built from the contraption, defined with the user
// interface).
template <class P, class F>
class PFContraptionMakerTemplate : public PFContraptionMaker {
public:
    using PFContraptionMaker::PFContraptionMaker;

    PFContraption* CreateContraption(std::string_view requestedName) override
    {
        return CreateOwningContraption<P>(requestedName);
    }
    TContraptionForm* CreateForm(PFContraption& contraption) override { return new F(contraption); }
    bool HasForm() const override { return true; }
};

// A type whose processor P is owned by its contraption; its editor window, if any, comes from the
// form factory the user interface sets (so the maker itself needs no user-interface code).
template <class P>
class PFFormlessContraptionMakerTemplate : public PFContraptionMaker {
public:
    using PFContraptionMaker::PFContraptionMaker;

    PFContraption* CreateContraption(std::string_view requestedName) override
    {
        return CreateOwningContraption<P>(requestedName);
    }
};
