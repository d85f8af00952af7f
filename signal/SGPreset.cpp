/*
 * Copies the saved properties of a table into a slot's own clones and back, and moves those clones
 * to and from text. Filling, storing and recalling all walk the table through ForEachSaved, so a
 * stored value is matched to its property by position alone. The table's order and its saved flags
 * must therefore stay the same while a slot is set.
 */
#include "signal/SGPreset.h"

namespace {

template <typename Fn>
void ForEachSaved(SGPropertyTable& table, Fn&& fn)
{
    int count = table.Count();
    for (int i = 0; i < count; ++i) {
        if (table.GetPropertyInfo(i).IsSaved())
            fn(table.GetProperty(i));
    }
}

} // namespace

void SGPreset::FillFromLive()
{
    values_.clear();
    values_.reserve(static_cast<std::size_t>(table_->SavedCount()));
    ForEachSaved(*table_, [&](SGProperty& live) { values_.push_back(live.Clone()); });
    set_ = true;
}

void SGPreset::Store()
{
    if (!set_) {
        FillFromLive();
        return;
    }
    std::size_t i = 0;
    ForEachSaved(*table_, [&](SGProperty& live) {
        // i counts saved properties, not table indices: if the second of three is unsaved, the
        // third pairs with values_[1].
        if (i < values_.size())
            values_[i]->Assign(live);
        ++i;
    });
}

void SGPreset::Recall() const
{
    if (!set_)
        return;
    std::size_t i = 0;
    ForEachSaved(*table_, [&](SGProperty& live) {
        if (i < values_.size())
            live.Assign(*values_[i]);
        ++i;
    });
}

void SGPreset::Clear()
{
    values_.clear();
    set_ = false;
}

void SGPreset::CopyFrom(const SGPreset& other)
{
    values_.clear();
    set_ = other.set_;
    for (const auto& value : other.values_)
        values_.push_back(value->Clone());
}

void SGPreset::Write(pf::TextWriter& out) const
{
    std::vector<SGProperty*> values;
    for (const auto& value : values_)
        values.push_back(value.get());
    pf::WritePropertyRecord(out, values);
}

void SGPreset::Read(pf::TextReader& in)
{
    if (in.GetNonWhite() != '{') {
        in.SetFailed();
        return;
    }
    int c = in.GetNonWhite();
    if (c == '}') {
        Clear();
        return;
    }
    if (c == pf::TextReader::kEnd)
        return;
    // The character just read belongs to the first value, so it goes back before the body is
    // parsed.
    in.Unget();
    if (!set_)
        FillFromLive();
    std::vector<SGProperty*> values;
    for (const auto& value : values_)
        values.push_back(value.get());
    pf::ClampSavedValues(*table_, values, pf::ReadPropertyRecordBody(in, values));
}
