#pragma once
// The busses: signals summed without any gain. "M2Buss" .. "M12Buss" add N mono inlets into one
// outlet; "S2Buss" .. "S12Buss" add N stereo inlet pairs (inlets 2p left, 2p + 1 right) into one
// outlet pair, a pair with one side connected counting as mono (that side feeds both outlets).
// Unconnected inlets are skipped; with none connected the outlets are silent. No properties, no
// state between blocks, no editor window.
//
// Threads: Process runs on the audio thread under the graph lock; nothing else touches a bus.

#include <memory>
#include <string_view>

#include "modules/effects/LoopedInlets.h"
#include "patch/PFContraptionMaker.h"
#include "signal/SGSignalProcessor.h"

class PFMonoBuss final : public SGSignalProcessor {
public:
    explicit PFMonoBuss(int inlets) : SGSignalProcessor(nullptr, inlets, 1), inletCount_(inlets) {}
    void Process() override;

private:
    int inletCount_;
    pf::LoopedInlets<1> inlets_;
};

class PFStereoBuss final : public SGSignalProcessor {
public:
    explicit PFStereoBuss(int pairs) : SGSignalProcessor(nullptr, 2 * pairs, 2), inletCount_(2 * pairs) {}
    void Process() override;

private:
    int inletCount_;
    pf::LoopedInlets<2> inlets_;
};

// The maker of one bus size: a processor of `Count` mono inlets or stereo pairs.
template <class Buss, int Count>
class TBussMaker final : public PFContraptionMaker {
public:
    TBussMaker(const char* typeName, int helpContext) : PFContraptionMaker(typeName, "Busses", helpContext) {}
    PFContraption* CreateContraption(std::string_view requestedName) override
    {
        if (!CanNameAnother())
            return nullptr;
        auto processor = std::make_unique<Buss>(Count);
        auto* contraption = new PFContraption(*this, requestedName, processor.get(), true);
        processor.release();
        return contraption;
    }
};

using TMonoBuss_2_Maker = TBussMaker<PFMonoBuss, 2>;
using TMonoBuss_3_Maker = TBussMaker<PFMonoBuss, 3>;
using TMonoBuss_4_Maker = TBussMaker<PFMonoBuss, 4>;
using TMonoBuss_6_Maker = TBussMaker<PFMonoBuss, 6>;
using TMonoBuss_8_Maker = TBussMaker<PFMonoBuss, 8>;
using TMonoBuss_12_Maker = TBussMaker<PFMonoBuss, 12>;
using TStereoBuss_2_Maker = TBussMaker<PFStereoBuss, 2>;
using TStereoBuss_3_Maker = TBussMaker<PFStereoBuss, 3>;
using TStereoBuss_4_Maker = TBussMaker<PFStereoBuss, 4>;
using TStereoBuss_6_Maker = TBussMaker<PFStereoBuss, 6>;
using TStereoBuss_8_Maker = TBussMaker<PFStereoBuss, 8>;
using TStereoBuss_12_Maker = TBussMaker<PFStereoBuss, 12>;
