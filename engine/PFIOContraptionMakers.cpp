/*
 * Makes the patch's sound input and output contraptions, each wrapped around a processor borrowed
 * from one shared pool. A maker asks the pool whether its pair is free, acquires the processor,
 * and builds the contraption around it; the contraption's destructor gives the pair back. Every
 * successful acquire is therefore matched by one release, either there or in the helper that
 * handles a failed construction. The functions at the end hold the makers as single static objects
 * and register them with the contraption factory.
 */
#include "engine/PFIOContraptionMakers.h"

#include <string>

#include "engine/PFAux.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"
#include "patch/PFContraptionFactory.h"

namespace {
constexpr const char* kCategory = "Input / Output";
// Shared by all fourteen auxiliary makers, inputs and outputs alike, while SoundIn and SoundOut
// each pass a number of their own.
constexpr int kAuxHelpContext = 1024;

PFIOContraptionPool& Pool()
{
    return PFIOContraptionPool::Instance();
}
} // namespace


// SoundIn

// Builds a contraption around a processor just taken from the pool, and gives the processor back
// when no contraption can be made (every name the type could take is held by others): a pair
// must never stay marked in use without a contraption.
template <class Make, class Release>
PFContraption* BuildPooledContraption(Make make, Release release)
{
    try {
        return make();
    } catch (...) {
        // When a constructor throws, the destructor of that contraption never runs, so its release
        // does not happen and this one takes its place. Once make() has returned, the
        // contraption's destructor has the duty instead, and the pair is not released twice.
        release();
        // Passes the original exception on, so a failed construction reaches the caller as a
        // throw, while a pair that can't be acquired is answered with nullptr.
        throw;
    }
}

PFSoundInMaker::PFSoundInMaker() : PFContraptionMaker("SoundIn", kCategory, 1000, true) {}

bool PFSoundInMaker::CanCreate() const
{
    // Pair 0 is the main input here; the auxiliary inputs ask the same question with 1 to 7.
    return !Pool().IsInputInUse(0);
}

PFContraption* PFSoundInMaker::CreateContraption(std::string_view requestedName)
{
    PFSoundIn* processor = Pool().AcquireSoundIn();
    // Leaves before the helper is entered: nothing was acquired, so nothing may be released.
    if (!processor)
        return nullptr;
    return BuildPooledContraption([&] { return new PFSoundInContraption(*this, requestedName, processor); },
                                  [] { Pool().ReleaseSoundIn(); });
}

PFSoundInContraption::PFSoundInContraption(PFContraptionMaker& maker, std::string_view requestedName,
                                           SGSignalProcessor* processor)
    : PFContraption(maker, requestedName, processor, false)
{
}

PFSoundInContraption::~PFSoundInContraption()
{
    Pool().ReleaseSoundIn();
}

// SoundOut

PFSoundOutMaker::PFSoundOutMaker() : PFContraptionMaker("SoundOut", kCategory, 1001, true) {}

bool PFSoundOutMaker::CanCreate() const
{
    return !Pool().IsOutputInUse(0);
}

PFContraption* PFSoundOutMaker::CreateContraption(std::string_view requestedName)
{
    PFSoundOut* processor = Pool().AcquireSoundOut();
    if (!processor)
        return nullptr;
    return BuildPooledContraption([&] { return new PFSoundOutContraption(*this, requestedName, processor); },
                                  [] { Pool().ReleaseSoundOut(); });
}

PFSoundOutContraption::PFSoundOutContraption(PFContraptionMaker& maker, std::string_view requestedName,
                                             SGSignalProcessor* processor)
    : PFContraption(maker, requestedName, processor, false)
{
}

PFSoundOutContraption::~PFSoundOutContraption()
{
    Pool().ReleaseSoundOut();
}

// AuxIn n

PFAuxInMaker::PFAuxInMaker(int pair)
    : PFContraptionMaker("AuxIn" + std::to_string(pair), kCategory, kAuxHelpContext, true), pair_(pair)
{
}

bool PFAuxInMaker::CanCreate() const
{
    // The in-use query counts the main pair as 0, so the auxiliary number goes in unchanged,
    // unlike in the acquire and release calls, which take pair_ - 1.
    return !Pool().IsInputInUse(pair_);
}

PFContraption* PFAuxInMaker::CreateContraption(std::string_view requestedName)
{
    // The pool indexes auxiliary processors from 0: AuxIn3 checks input 3 but acquires and
    // releases index 2. The destructor must use the same offset, or it would free another pair.
    PFAuxIn* processor = Pool().AcquireAuxIn(pair_ - 1);
    if (!processor)
        return nullptr;
    return BuildPooledContraption([&] { return new PFAuxInContraption(*this, requestedName, processor, pair_); },
                                  [this] { Pool().ReleaseAuxIn(pair_ - 1); });
}

PFAuxInContraption::PFAuxInContraption(PFContraptionMaker& maker, std::string_view requestedName,
                                       SGSignalProcessor* processor, int pair)
    : PFContraption(maker, requestedName, processor, false), pair_(pair)
{
}

PFAuxInContraption::~PFAuxInContraption()
{
    Pool().ReleaseAuxIn(pair_ - 1);
}

// AuxOut n

PFAuxOutMaker::PFAuxOutMaker(int pair)
    : PFContraptionMaker("AuxOut" + std::to_string(pair), kCategory, kAuxHelpContext, true), pair_(pair)
{
}

bool PFAuxOutMaker::CanCreate() const
{
    return !Pool().IsOutputInUse(pair_);
}

PFContraption* PFAuxOutMaker::CreateContraption(std::string_view requestedName)
{
    PFAuxOut* processor = Pool().AcquireAuxOut(pair_ - 1);
    if (!processor)
        return nullptr;
    return BuildPooledContraption([&] { return new PFAuxOutContraption(*this, requestedName, processor, pair_); },
                                  [this] { Pool().ReleaseAuxOut(pair_ - 1); });
}

PFAuxOutContraption::PFAuxOutContraption(PFContraptionMaker& maker, std::string_view requestedName,
                                         SGSignalProcessor* processor, int pair)
    : PFContraption(maker, requestedName, processor, false), pair_(pair)
{
}

PFAuxOutContraption::~PFAuxOutContraption()
{
    Pool().ReleaseAuxOut(pair_ - 1);
}

namespace pf {

PFSoundInMaker& SoundInMaker()
{
    // Built on the first call and kept until the program ends, so the reference each contraption
    // receives as its maker does not dangle while the program runs.
    static PFSoundInMaker maker;
    return maker;
}

PFSoundOutMaker& SoundOutMaker()
{
    static PFSoundOutMaker maker;
    return maker;
}

std::array<PFAuxOutMaker*, 7> AuxOutMakers()
{
    static PFAuxOutMaker makers[7] = {PFAuxOutMaker(1), PFAuxOutMaker(2), PFAuxOutMaker(3), PFAuxOutMaker(4),
                                      PFAuxOutMaker(5), PFAuxOutMaker(6), PFAuxOutMaker(7)};
    // The array is returned by value, but its pointers lead to the same static makers on every
    // call; entry i is the maker of pair i + 1.
    std::array<PFAuxOutMaker*, 7> list{};
    for (int i = 0; i < 7; ++i)
        list[i] = &makers[i];
    return list;
}

std::array<PFAuxInMaker*, 7> AuxInMakers()
{
    static PFAuxInMaker makers[7] = {PFAuxInMaker(1), PFAuxInMaker(2), PFAuxInMaker(3), PFAuxInMaker(4),
                                     PFAuxInMaker(5), PFAuxInMaker(6), PFAuxInMaker(7)};
    std::array<PFAuxInMaker*, 7> list{};
    for (int i = 0; i < 7; ++i)
        list[i] = &makers[i];
    return list;
}

int RegisterIOContraptionMakers()
{
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    int refused = 0;
    // A negative result counts as one refusal and does not stop the rest, so 0 means that all 16
    // makers were accepted.
    refused += factory.RegisterMaker(SoundInMaker()) < 0;
    refused += factory.RegisterMaker(SoundOutMaker()) < 0;
    for (PFAuxOutMaker* maker : AuxOutMakers())
        refused += factory.RegisterMaker(*maker) < 0;
    for (PFAuxInMaker* maker : AuxInMakers())
        refused += factory.RegisterMaker(*maker) < 0;
    return refused;
}

} // namespace pf
