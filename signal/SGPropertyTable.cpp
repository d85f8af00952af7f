/*
 * Gives access to a processor's properties by index or name, and loads and saves them as
 * comma-separated records in braces. Static tables pair each instance's property pointers with a
 * class description that the first bound instance fills in; dynamic tables take parameter names
 * from a list and give repeated names distinct keys. Loading first reads the values in table
 * order, then pulls those that were reached into the ranges their descriptions allow. That pairing
 * works by position, so properties, descriptions and saved lists must keep the same order. Lookups
 * that find nothing return shared dummy objects, not null.
 */
#include "signal/SGPropertyTable.h"

#include "signal/SGDynamicPropertyTable.h"

#include <algorithm>
#include <cmath>

// ---- shared parts

SGProperty& SGPropertyTable::DummyProperty()
{
    // A single object serves all failed lookups, so a value set through one such reference is seen
    // through the next.
    static SGBoolProperty dummy(true);
    return dummy;
}

const SGPropertyInfo& SGPropertyTable::DummyInfo()
{
    static const SGPropertyInfo info("", SGKindBool, SGAbstractUnits::Instance(), 0.0, 1.0, false);
    return info;
}

std::string SGPropertyTable::PropertyKey(int index) const
{
    return index >= 0 && index < Count() ? GetPropertyInfo(index).Name() : std::string();
}

int SGPropertyTable::IndexOfProperty(const SGProperty& property) const
{
    int count = Count();
    for (int i = 0; i < count; ++i) {
        // Compared by address, not by value: two properties with equal contents remain distinct.
        if (&GetProperty(i) == &property)
            return i;
    }
    return -1;
}

void SGPropertyTable::Read(pf::TextReader& in) const
{
    // Collected in table order, because ClampSavedValues matches the k-th entry with the k-th
    // saved description.
    std::vector<SGProperty*> saved;
    for (int i = 0; i < Count(); ++i) {
        if (GetPropertyInfo(i).IsSaved())
            saved.push_back(&GetProperty(i));
    }
    pf::ClampSavedValues(*this, saved, pf::ReadPropertyRecord(in, saved));
}

void SGPropertyTable::Write(pf::TextWriter& out) const
{
    std::vector<SGProperty*> saved;
    for (int i = 0; i < Count(); ++i) {
        if (GetPropertyInfo(i).IsSaved())
            saved.push_back(&GetProperty(i));
    }
    pf::WritePropertyRecord(out, saved);
}

namespace pf {

void SkipPastClosingBrace(TextReader& in)
{
    for (;;) {
        int c = in.Get();
        if (c == TextReader::kEnd || c == '}')
            return;
        // Braces inside a quoted text do not end the record, so the text is passed over whole,
        // with any escaped quote in it. Outside quotes the first '}' ends it; nesting is not
        // counted.
        if (c == '"') {
            for (;;) {
                c = in.Get();
                if (c == TextReader::kEnd)
                    return;
                if (c == '\\') {
                    if (in.Get() == TextReader::kEnd)
                        return;
                } else if (c == '"') {
                    break;
                }
            }
        }
    }
}

std::size_t ReadPropertyRecord(TextReader& in, const std::vector<SGProperty*>& properties)
{
    if (in.GetNonWhite() != '{') {
        in.SetFailed();
        return 0;
    }
    return ReadPropertyRecordBody(in, properties);
}

std::size_t ReadPropertyRecordBody(TextReader& in, const std::vector<SGProperty*>& properties)
{
    // Expects the opening brace to be consumed already and returns how many properties, from the
    // first on, had their Read called. With three properties, "1, 2 }" returns 2 and the third
    // keeps its value; with two, "1, 2, 3 }" also returns 2 and the 3 is skipped.
    std::size_t index = 0;
    int c = in.GetNonWhite();
    while (c != '}' && index < properties.size()) {
        if (c == TextReader::kEnd)
            return index;
        // GetNonWhite has consumed the first character of the value, and the property's own reader
        // needs it.
        in.Unget();
        properties[index]->Read(in);
        c = in.GetNonWhite();
        if (c == ',') {
            ++index;
            c = in.GetNonWhite();
        } else if (c != '}') {
            // Neither a comma nor the closing brace follows the value. The property just read
            // still counts, so whatever it now holds gets clamped.
            in.SetFailed();
            return index + 1;
        } else {
            return index + 1;
        }
    }
    if (c != '}') {
        // Values beyond the last property: skip them up to the closing brace.
        in.Unget();
        // The character was put back because it may be the quote that opens a text; the skipper
        // must see it to pass over a brace inside.
        SkipPastClosingBrace(in);
    }
    return index;
}

void ClampIntoRange(SGProperty& property, const SGPropertyInfo& info)
{
    double low = info.Minimum();
    double high = info.Maximum();
    // The casts below rely on the kind, so a property that does not match its description is left
    // alone.
    if (property.Kind() != info.Kind())
        return;
    // Written as a negated comparison so that a NaN limit also counts as no range.
    if (!(low < high)) {
        // A fixed property keeps any value, unless its class holds an int of it to a range.
        if (property.Kind() != SGKindInt)
            return;
        low = info.StoredLow();
        high = info.StoredHigh();
        if (!(low < high))
            return;
    }
    switch (property.Kind()) {
    case SGKindInt: {
        auto& p = static_cast<SGIntProperty&>(property);
        // The limits are rounded inwards to whole numbers: 0.5 to 3.7 becomes 1 to 3, so 0 is
        // raised to 1 and 9 lowered to 3.
        const double lowest = std::ceil(low);
        const double highest = std::floor(high);
        // A range such as 0.2 to 0.8 holds no whole number (1 to 0 after rounding) and leaves the
        // value as it is. Limits beyond 32 bits do too, as converting them would be undefined.
        if (!(lowest <= highest) || lowest < -2147483648.0 || highest > 2147483647.0)
            return;
        const double v = p.Get();
        if (v < lowest)
            p.SetValue(static_cast<int32_t>(lowest));
        else if (v > highest)
            p.SetValue(static_cast<int32_t>(highest));
        return;
    }
    case SGKindDouble: {
        auto& p = static_cast<SGDoubleProperty&>(property);
        const double v = p.Get();
        // A stored value may go below the ordinary minimum where the description allows it. With a
        // minimum of 0 and a stored minimum of -1, -0.5 stays and -2 becomes -1.
        const double lowest = std::min(info.StoredMinimum(), low);
        if (v < lowest || v > high)
            p.SetValue(std::clamp(v, lowest, high));
        return;
    }
    case SGKindRange: {
        auto& p = static_cast<SGRangeProperty&>(property);
        const SGRange r = p.Get();
        // The ends are floats, compared with the range as floats (what a control stores).
        const float lowest = static_cast<float>(low);
        // As a double, 0.1f is slightly more than 0.1, so without this conversion a value sitting
        // exactly on a maximum of 0.1 would look too high.
        const float highest = static_cast<float>(high);
        // Each end is clamped on its own and their order is not enforced: in 0 to 1, the pair
        // -0.5, 0.5 becomes 0, 0.5, while 0.9, 0.1 stays.
        auto inside = [&](float v) { return std::clamp(v, lowest, highest); };
        const SGRange clamped{inside(r.low), inside(r.high)};
        // Storing only on a real change avoids raising the changed flag for nothing.
        if (!(clamped == r))
            p.SetValue(clamped);
        return;
    }
    // The remaining kinds have no numeric range to apply.
    default:
        return;
    }
}

void ClampSavedValues(const SGPropertyTable& table, const std::vector<SGProperty*>& values, std::size_t count)
{
    // Values the record did not reach are not clamped.
    count = std::min(count, values.size());
    std::size_t k = 0;
    const int n = table.Count();
    for (int i = 0; i < n && k < count; ++i) {
        const SGPropertyInfo& info = table.GetPropertyInfo(i);
        // k advances on saved entries only. If the descriptions run saved, unsaved, saved, then
        // values[1] is checked against the third one.
        if (info.IsSaved())
            ClampIntoRange(*values[k++], info);
    }
}

void WritePropertyRecord(TextWriter& out, const std::vector<SGProperty*>& properties)
{
    // An empty list still gives a pair of braces, which reads back as zero values.
    out << "{ ";
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (i > 0)
            out << ", ";
        properties[i]->Write(out);
    }
    out << " }";
}

} // namespace pf

// ---- static table

void SGStaticPropertyTable::ClassInfo::AddProperty(const SGProperty& property, std::string_view name,
                                                   const SGPropertyUnits& units, double minimum,
                                                   double maximum, bool saved)
{
    // Taken before the push, so it is the position the new description will have. Of the property
    // itself only the kind is used here.
    int index = Count();
    nameIndex_.emplace(std::string(name), index); // a repeated name keeps its first index
    infos_.push_back(std::make_unique<SGPropertyInfo>(std::string(name), property.Kind(), units, minimum,
                                                      maximum, saved));
    if (saved)
        ++savedCount_;
}

int SGStaticPropertyTable::ClassInfo::IndexOf(std::string_view name) const
{
    auto found = nameIndex_.find(name);
    return found == nameIndex_.end() ? -1 : found->second;
}

void SGStaticPropertyTable::ClassInfo::SetStoredMinimum(std::string_view name, double value)
{
    // The name must have been added before; an unknown one is ignored. The change applies to all
    // tables bound to this description.
    const int index = IndexOf(name);
    if (index >= 0)
        infos_[static_cast<std::size_t>(index)]->SetStoredMinimum(value);
}

void SGStaticPropertyTable::ClassInfo::SetStoredRange(std::string_view name, double low, double high)
{
    const int index = IndexOf(name);
    if (index >= 0)
        infos_[static_cast<std::size_t>(index)]->SetStoredRange(low, high);
}

SGStaticPropertyTable::ClassInfo& SGStaticPropertyTable::EmptyClassInfo()
{
    static ClassInfo empty;
    return empty;
}

// Pointing at an empty description keeps info_ usable before Bind, when the table simply counts
// zero properties.
SGStaticPropertyTable::SGStaticPropertyTable() : info_(&EmptyClassInfo()) {}

SGStaticPropertyTable& SGStaticPropertyTable::Bind(ClassInfo& info, std::initializer_list<Entry> entries)
{
    return Bind(info, entries, {});
}

SGStaticPropertyTable& SGStaticPropertyTable::Bind(ClassInfo& info, std::initializer_list<Entry> entries,
                                                   std::initializer_list<Entry> more)
{
    // The first binding stands; later calls change nothing.
    if (bound_)
        return *this;
    // The first instance describes the class and later ones reuse that description. They must
    // therefore list their members in the same order, since pointer i is explained by description
    // i.
    if (!info.IsInitialised()) {
        for (const auto& list : {entries, more}) {
            for (const Entry& entry : list)
                info.AddProperty(entry.property, entry.name, entry.units, entry.minimum, entry.maximum, entry.saved);
        }
        info.MarkInitialised();
    }
    info_ = &info;
    properties_.clear();
    saved_.clear();
    int index = 0;
    for (const auto& list : {entries, more}) {
        for (const Entry& entry : list) {
            // The table keeps bare pointers, so the properties must outlive it.
            properties_.push_back(&entry.property);
            // Whether a member is saved is taken from the class description, not from this
            // instance's entry, so the record layout is the same across instances. The index test
            // covers an instance with more entries than were described.
            if (index < info.Count() && info.Info(index).IsSaved())
                saved_.push_back(&entry.property);
            ++index;
        }
    }
    bound_ = true;
    return *this;
}

SGProperty& SGStaticPropertyTable::GetProperty(int index) const
{
    if (index < 0 || index >= Count())
        return DummyProperty();
    return *properties_[static_cast<std::size_t>(index)];
}

SGProperty& SGStaticPropertyTable::FindProperty(std::string_view name) const
{
    return GetProperty(IndexOf(name));
}

int SGStaticPropertyTable::Count() const
{
    // Both agree once bound; the smaller guards a class that lists different members per instance.
    int described = info_->Count();
    int present = static_cast<int>(properties_.size());
    return described < present ? described : present;
}

int SGStaticPropertyTable::SavedCount() const { return static_cast<int>(saved_.size()); }

int SGStaticPropertyTable::IndexOf(std::string_view name) const
{
    int index = info_->IndexOf(name);
    // The class may know a name this instance has no property for; that gives -1, as an unknown
    // name does.
    return index < Count() ? index : -1;
}

const SGPropertyInfo& SGStaticPropertyTable::GetPropertyInfo(int index) const
{
    if (index < 0 || index >= Count())
        return DummyInfo();
    return info_->Info(index);
}

void SGStaticPropertyTable::Read(pf::TextReader& in) const
{
    pf::ClampSavedValues(*this, saved_, pf::ReadPropertyRecord(in, saved_));
}

void SGStaticPropertyTable::Write(pf::TextWriter& out) const { pf::WritePropertyRecord(out, saved_); }

// ---- dynamic table

std::string SGDynamicPropertyTable::ClassInfo::CutName(std::string_view reportedName)
{
    // Leading spaces go before the cut to eight characters and trailing ones after it: "  Cutoff
    // Freq" becomes "Cutoff F" and "Reverb  Mix" becomes "Reverb". A name of spaces alone becomes
    // empty.
    std::size_t start = 0;
    while (start < reportedName.size() && reportedName[start] == ' ')
        ++start;
    std::string name(reportedName.substr(start, 8));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

void SGDynamicPropertyTable::ClassInfo::AddParameter(std::string_view reportedName)
{
    std::string name = CutName(reportedName);
    const int index = Count();
    // A name's first parameter is keyed by the name at once; the repeats get theirs when the list
    // is complete, so that no repeat takes a key a later name brings.
    const bool first = keyIndex_.emplace(name, index).second;
    // A repeat holds an empty key until MarkInitialised fills it in.
    keys_.push_back(first ? name : std::string());
    infos_.push_back(std::make_unique<SGPropertyInfo>(std::move(name), SGKindDouble, SGAbstractUnits::Instance(),
                                                      0.0, 1.0, true));
}

void SGDynamicPropertyTable::ClassInfo::MarkInitialised()
{
    if (initialised_)
        return;
    initialised_ = true;
    for (int i = 0; i < Count(); ++i) {
        const std::string& name = Info(i).Name();
        auto first = keyIndex_.find(name);
        // The plain name belongs to the first parameter that brought it, which needs no further
        // key.
        if (first != keyIndex_.end() && first->second == i)
            continue;
        // Counts up from 2 until a key is free. For "Gain", "Gain", "Gain #2" the third already
        // owns "Gain #2", so the second becomes "Gain #3".
        for (int n = 2;; ++n) {
            std::string key = name + " #" + std::to_string(n);
            if (keyIndex_.emplace(key, i).second) {
                keys_[static_cast<std::size_t>(i)] = std::move(key);
                break;
            }
        }
    }
}

void SGDynamicPropertyTable::ClassInfo::Fill(const std::vector<std::string>& reportedNames)
{
    for (const std::string& name : reportedNames)
        AddParameter(name);
    // Must follow the last AddParameter, since the numbering has to know all the names.
    MarkInitialised();
}

int SGDynamicPropertyTable::ClassInfo::IndexOf(std::string_view key) const
{
    auto found = keyIndex_.find(key);
    return found == keyIndex_.end() ? -1 : found->second;
}

SGProperty& SGDynamicPropertyTable::GetProperty(int index) const
{
    if (index < 0 || index >= Count())
        return DummyProperty();
    return *properties_[static_cast<std::size_t>(index)];
}

SGProperty& SGDynamicPropertyTable::FindProperty(std::string_view name) const
{
    return GetProperty(IndexOf(name));
}

int SGDynamicPropertyTable::IndexOf(std::string_view name) const
{
    // The search goes by key, so "Gain #2" finds a repeated parameter that its bare name would
    // not.
    int index = info_->IndexOf(name);
    return index < Count() ? index : -1;
}

std::string SGDynamicPropertyTable::PropertyKey(int index) const
{
    // The instance and its description may differ in length, so the index must lie within both.
    if (index < 0 || index >= Count() || index >= info_->Count())
        return std::string();
    return info_->Key(index);
}

const SGPropertyInfo& SGDynamicPropertyTable::GetPropertyInfo(int index) const
{
    if (index < 0 || index >= Count() || index >= info_->Count())
        return DummyInfo();
    return info_->Info(index);
}

void SGDynamicPropertyTable::Read(pf::TextReader& in) const
{
    // AddParameter marks its parameters as saved, so the whole property list serves as the saved
    // list.
    pf::ClampSavedValues(*this, properties_, pf::ReadPropertyRecord(in, properties_));
}

void SGDynamicPropertyTable::Write(pf::TextWriter& out) const { pf::WritePropertyRecord(out, properties_); }
