#pragma once
// The sixteen contraption types that connect the patch to the sound devices: "SoundIn",
// "SoundOut", "AuxIn1".."AuxIn7" and "AuxOut1".."AuxOut7". Each exists at most once: its maker
// lends the pair's processor from the I/O contraption pool and refuses while the pair is in use;
// deleting the contraption gives the processor back. Contraptions are named by their type name.
//
// The user interface gives SoundIn and SoundOut their editor windows through their makers'
// SetFormFactory; the auxiliary types have none.

#include <array>
#include <string_view>

#include "patch/PFContraptionMaker.h"

class PFIOContraptionPool;

class PFSoundInMaker final : public PFContraptionMaker {
public:
    PFSoundInMaker();
    bool CanCreate() const override;
    PFContraption* CreateContraption(std::string_view requestedName) override;
};

class PFSoundOutMaker final : public PFContraptionMaker {
public:
    PFSoundOutMaker();
    bool CanCreate() const override;
    PFContraption* CreateContraption(std::string_view requestedName) override;
};

// Pair 1..7.
class PFAuxInMaker final : public PFContraptionMaker {
public:
    explicit PFAuxInMaker(int pair);
    int Pair() const { return pair_; }
    bool CanCreate() const override;
    PFContraption* CreateContraption(std::string_view requestedName) override;

private:
    int pair_;
};

class PFAuxOutMaker final : public PFContraptionMaker {
public:
    explicit PFAuxOutMaker(int pair);
    int Pair() const { return pair_; }
    bool CanCreate() const override;
    PFContraption* CreateContraption(std::string_view requestedName) override;

private:
    int pair_;
};

// The contraptions: each returns its pair to the pool when it goes.
class PFSoundInContraption final : public PFContraption {
public:
    PFSoundInContraption(PFContraptionMaker& maker, std::string_view requestedName, SGSignalProcessor* processor);
    ~PFSoundInContraption() override;
};

class PFSoundOutContraption final : public PFContraption {
public:
    PFSoundOutContraption(PFContraptionMaker& maker, std::string_view requestedName, SGSignalProcessor* processor);
    ~PFSoundOutContraption() override;
};

class PFAuxInContraption final : public PFContraption {
public:
    PFAuxInContraption(PFContraptionMaker& maker, std::string_view requestedName, SGSignalProcessor* processor,
                       int pair);
    ~PFAuxInContraption() override;
    int Pair() const { return pair_; }

private:
    int pair_;
};

class PFAuxOutContraption final : public PFContraption {
public:
    PFAuxOutContraption(PFContraptionMaker& maker, std::string_view requestedName, SGSignalProcessor* processor,
                        int pair);
    ~PFAuxOutContraption() override;
    int Pair() const { return pair_; }

private:
    int pair_;
};

namespace pf {

// The program's makers of these types, built on first use (not yet registered).
PFSoundInMaker& SoundInMaker();
PFSoundOutMaker& SoundOutMaker();
std::array<PFAuxOutMaker*, 7> AuxOutMakers();  // "AuxOut1".."AuxOut7"
std::array<PFAuxInMaker*, 7> AuxInMakers();    // "AuxIn1".."AuxIn7"

// Registers them in the factory in the program's order: "SoundIn", "SoundOut", "AuxOut1".."AuxOut7",
// "AuxIn1".."AuxIn7". Returns how many were refused (a type name already registered).
int RegisterIOContraptionMakers();

} // namespace pf
