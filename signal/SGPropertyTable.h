#pragma once
// Property descriptions and property tables. A table gives access to a processor's properties by
// index and by name, describes each one (name, units, range, saved or not) and reads and writes the
// saved ones as one PropertyRecord: "{ ", the values joined by ", ", then " }" ("{  }" when there
// are none). Lookups by name and the record texts are for the user-interface thread.

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "signal/SGProperty.h"
#include "signal/SGPropertyUnits.h"
#include "signal/SGTextStream.h"

class SGPropertyInfo {
public:
    SGPropertyInfo(std::string name, uint16_t kind, const SGPropertyUnits& units, double minimum,
                   double maximum, bool saved)
        : name_(std::move(name)), kind_(kind), units_(&units), minimum_(minimum), maximum_(maximum), saved_(saved)
    {
    }
    virtual ~SGPropertyInfo() = default;

    const std::string& Name() const { return name_; }
    uint16_t Kind() const { return kind_; }
    const SGPropertyUnits& Units() const { return *units_; }
    // The range that controls, MIDI mapping and automation use. Values read from documents,
    // clipboard texts and presets are clamped into it (pf::ClampIntoRange); values set in code are
    // not, so processors still guard what they take.
    double Minimum() const { return minimum_; }
    double Maximum() const { return maximum_; }
    // The lowest value a text may give a double (the minimum, unless the class starts a property
    // below it and documents, clipboard texts and presets must keep that start value as it is).
    double StoredMinimum() const { return storedMinimum_; }
    void SetStoredMinimum(double value) { storedMinimum_ = value; }
    // The range texts give an int that can be neither mapped nor automated (minimum = maximum)
    // though its class plays and shows it only within a range of its own: none (the empty range
    // of the minimum) unless a class gives one.
    double StoredLow() const { return storedLow_; }
    double StoredHigh() const { return storedHigh_; }
    void SetStoredRange(double low, double high)
    {
        storedLow_ = low;
        storedHigh_ = high;
    }
    bool IsSaved() const { return saved_; }

private:
    std::string name_;
    uint16_t kind_;
    const SGPropertyUnits* units_;
    double minimum_;
    double maximum_;
    bool saved_;
    double storedMinimum_ = minimum_;
    double storedLow_ = minimum_;
    double storedHigh_ = minimum_;
};

class SGPropertyTable {
public:
    virtual ~SGPropertyTable() = default;

    // The property at an index, or the shared dummy property when the index is out of range.
    virtual SGProperty& GetProperty(int index) const = 0;
    // The property with that name, or the shared dummy property.
    virtual SGProperty& FindProperty(std::string_view name) const = 0;
    virtual int Count() const = 0;
    virtual int SavedCount() const { return Count(); }
    // The index of a name, or -1.
    virtual int IndexOf(std::string_view name) const = 0;
    // The name by which IndexOf finds the property at an index: its name, unless the table's names
    // repeat (SGDynamicPropertyTable); empty for an index out of range.
    virtual std::string PropertyKey(int index) const;
    // The description at an index; for an index out of range a shared description of the dummy.
    virtual const SGPropertyInfo& GetPropertyInfo(int index) const = 0;
    // The PropertyRecord of the saved properties.
    virtual void Read(pf::TextReader& in) const;
    virtual void Write(pf::TextWriter& out) const;

    // The index of a property object of this table, or -1 (a linear scan; allocation-free).
    int IndexOfProperty(const SGProperty& property) const;

    // One shared bool property (true, flagged changed) handed out for unknown names and indices,
    // so that callers never receive none.
    static SGProperty& DummyProperty();
    static const SGPropertyInfo& DummyInfo();
};

namespace pf {
// The PropertyRecord reader and writer over a list of properties (the saved ones, in order).
// Values beyond the last property are skipped up to the closing brace; a record with fewer values
// leaves the remaining properties unchanged. Malformed text fails the stream. The reader answers
// how many properties it gave a value (read whole or not).
std::size_t ReadPropertyRecord(TextReader& in, const std::vector<SGProperty*>& properties);
// The same after the opening brace has been taken.
std::size_t ReadPropertyRecordBody(TextReader& in, const std::vector<SGProperty*>& properties);
// Brings a value that came from a text (a document, a clipboard text, a preset record) into its
// property's range: an int or a double, and each end of a range, whose description has a minimum
// below its maximum is clamped to minimum .. maximum (a double to its stored minimum .. maximum). Booleans, texts, eight-byte rows and fixed
// properties (minimum = maximum, never mapped nor automated) are left as they are; their
// processors guard them. A value that moves is stored with the changed flag set.
void ClampIntoRange(SGProperty& property, const SGPropertyInfo& info);
// ClampIntoRange for the first `count` of the values of table's saved properties, given in the
// order of the saved properties (the live ones, or a preset's stored copies).
void ClampSavedValues(const SGPropertyTable& table, const std::vector<SGProperty*>& values, std::size_t count);
void WritePropertyRecord(TextWriter& out, const std::vector<SGProperty*>& properties);
// Skips characters up to and including the next '}' outside double-quoted texts; fails the stream
// when there is none.
void SkipPastClosingBrace(TextReader& in);
} // namespace pf

// The property table of a processor class with a fixed set of properties. The description
// (ClassInfo) is one static object per processor class; each processor instance has its own table
// holding pointers to its own property members, bound on the first GetPropertyTable call:
//
//     SGPropertyTable& MyProcessor::GetPropertyTable()
//     {
//         static SGStaticPropertyTable::ClassInfo classInfo;
//         return table_.Bind(classInfo, {
//             {gain_, "Gain", SGGainUnits::Instance(), 0.0, 2.0, true},
//             {delay_, "Delay", SGTimeMillisecondsUnits::Instance(), 1.0, 1000.0, true},
//         });
//     }
//
// The list order is the property index and the order of the PropertyRecord.
class SGStaticPropertyTable final : public SGPropertyTable {
public:
    struct Entry {
        SGProperty& property;
        const char* name;
        const SGPropertyUnits& units;
        double minimum;
        double maximum;
        bool saved;
    };

    class ClassInfo {
    public:
        ClassInfo() = default;
        ClassInfo(const ClassInfo&) = delete;
        ClassInfo& operator=(const ClassInfo&) = delete;

        bool IsInitialised() const { return initialised_; }
        void MarkInitialised() { initialised_ = true; }
        // Appends the description of one property (kind taken from the property's flags).
        void AddProperty(const SGProperty& property, std::string_view name, const SGPropertyUnits& units,
                         double minimum, double maximum, bool saved);

        int Count() const { return static_cast<int>(infos_.size()); }
        int SavedCount() const { return savedCount_; }
        int IndexOf(std::string_view name) const;
        // Lets texts give the named double property values down to `value`, below its minimum
        // (SGPropertyInfo::StoredMinimum). Call once, right after the class's first Bind.
        void SetStoredMinimum(std::string_view name, double value);
        // Holds the values texts give the named fixed int property (minimum = maximum) to
        // low..high (SGPropertyInfo::StoredLow). Call once, right after the class's first Bind.
        void SetStoredRange(std::string_view name, double low, double high);
        const SGPropertyInfo& Info(int index) const { return *infos_[static_cast<std::size_t>(index)]; }

    private:
        bool initialised_ = false;
        std::vector<std::unique_ptr<SGPropertyInfo>> infos_;
        int savedCount_ = 0;
        std::map<std::string, int, std::less<>> nameIndex_;
    };

    SGStaticPropertyTable();

    // Binds this table to its class description and this instance's property members; fills the
    // description on the class's first call. Later calls return at once.
    SGStaticPropertyTable& Bind(ClassInfo& info, std::initializer_list<Entry> entries);
    // The same for a class that lists its properties in two parts (a family's shared properties,
    // then a member's own): entries, then more.
    SGStaticPropertyTable& Bind(ClassInfo& info, std::initializer_list<Entry> entries,
                                std::initializer_list<Entry> more);
    bool IsBound() const { return bound_; }

    SGProperty& GetProperty(int index) const override;
    SGProperty& FindProperty(std::string_view name) const override;
    int Count() const override;
    int SavedCount() const override;
    int IndexOf(std::string_view name) const override;
    const SGPropertyInfo& GetPropertyInfo(int index) const override;
    void Read(pf::TextReader& in) const override;
    void Write(pf::TextWriter& out) const override;

    // The one shared empty description used until a table is bound.
    static ClassInfo& EmptyClassInfo();

private:
    ClassInfo* info_;
    bool bound_ = false;
    std::vector<SGProperty*> properties_;
    std::vector<SGProperty*> saved_;
};
