#pragma once
// The base of every contraption's processor: a graph pipe with a property table and the streaming
// of its properties as one PropertyRecord.
//
// A processor tests and clears each property's changed flag at the start of its block (in
// Process) and recomputes what depends on a changed value; PropertiesChanged runs under the graph
// lock after the properties were read from text or a preset was recalled.

#include "signal/SGDynSigPipe.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGTextStream.h"

class SGSignalProcessor : public SGDynSigPipe {
public:
    SGSignalProcessor(SGDynSigContext* context, int inletCount, int outletCount)
        : SGDynSigPipe(context, inletCount, outletCount)
    {
    }
    ~SGSignalProcessor() override = default;

    // The processor's property table. The base answers one shared empty table; a class with
    // properties binds its own SGStaticPropertyTable (or a dynamic table) on the first call.
    virtual SGPropertyTable& GetPropertyTable();
    // Called under the graph lock after the properties were read or a preset recalled.
    virtual void PropertiesChanged() {}

    // Reset, then the table reads its PropertyRecord (no lock), then PropertiesChanged under the
    // graph lock of the processor's context (without a lock when it belongs to none).
    pf::TextReader& ReadProperties(pf::TextReader& in);
    // The table writes its PropertyRecord.
    pf::TextWriter& WriteProperties(pf::TextWriter& out);

protected:
    // For a Reset that brings a processor back to the state it was made in: every property reports
    // changed once more, so the next block takes each value again as after a read.
    void MarkPropertiesChanged();
};
