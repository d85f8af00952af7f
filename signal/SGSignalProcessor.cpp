/*
 * Carries a processor's properties between text and its table: reading resets the processor first
 * and notifies it last, writing only delegates.
 */
#include "signal/SGSignalProcessor.h"

#include "platform/SGMutex.h"

SGPropertyTable& SGSignalProcessor::GetPropertyTable()
{
    static SGStaticPropertyTable empty;
    return empty;
}

pf::TextReader& SGSignalProcessor::ReadProperties(pf::TextReader& in)
{
    Reset();
    GetPropertyTable().Read(in);
    if (SGDynSigContext* context = Context()) {
        SGLock lock(context->Mutex());
        // Runs even after a failed read, as the stream is not tested here; callers check the
        // returned reader.
        PropertiesChanged();
    } else {
        PropertiesChanged();
    }
    return in;
}

void SGSignalProcessor::MarkPropertiesChanged()
{
    SGPropertyTable& table = GetPropertyTable();
    for (int i = 0; i < table.Count(); ++i)
        table.GetProperty(i).SetChanged();
}

pf::TextWriter& SGSignalProcessor::WriteProperties(pf::TextWriter& out)
{
    GetPropertyTable().Write(out);
    return out;
}
