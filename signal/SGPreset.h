#pragma once
// One preset slot: stored copies of the values of the saved properties of a processor's table.
// Not synchronised itself: the contraption changes slots under the graph lock, because the audio
// thread may recall a preset at any block.

#include <memory>
#include <vector>

#include "signal/SGPropertyTable.h"
#include "signal/SGTextStream.h"

class SGPreset {
public:
    explicit SGPreset(SGPropertyTable& table) : table_(&table) {}
    SGPreset(const SGPreset&) = delete;
    SGPreset& operator=(const SGPreset&) = delete;

    // Whether the slot holds values.
    bool IsSet() const { return set_; }
    // The first time, clones every saved property in table order; afterwards assigns each live
    // saved property into its stored copy.
    void Store();
    // When set, assigns each stored value into the live saved property at the same position (which
    // flags the live property changed); an empty preset changes nothing. Allocation-free.
    void Recall() const;
    // Drops the stored values; the preset is empty.
    void Clear();
    // Becomes a copy of other (same table): its values cloned, or empty when other is.
    void CopyFrom(const SGPreset& other);

    int ValueCount() const { return static_cast<int>(values_.size()); }
    const SGProperty& Value(int index) const { return *values_[static_cast<std::size_t>(index)]; }
    SGPropertyTable& Table() const { return *table_; }

    // PresetRecord: "{ ", the stored values joined by ", ", " }"; "{  }" when empty.
    void Write(pf::TextWriter& out) const;
    // Reads a PresetRecord. "{  }" clears the slot; an empty slot is first filled from the live
    // values, so a record with fewer values keeps the live values of the rest. Values beyond the
    // saved properties are skipped; malformed text fails the stream.
    void Read(pf::TextReader& in);

private:
    void FillFromLive();

    SGPropertyTable* table_;
    bool set_ = false;
    std::vector<std::unique_ptr<SGProperty>> values_;
};
