#pragma once
// What every source type's test checks first: its maker (type name, palette category, help topic,
// numbered instances) and its property table row by row (name, kind, units, range, saved, and the
// default value's text).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/PFContraptionMaker.h"
#include "signal/SGPropertyTable.h"
#include "signal/SGTextStream.h"

namespace pf::test {

struct PropertyRow {
    std::string name;
    uint16_t kind;
    const SGPropertyUnits* units;
    double min, max;
    std::string value; // the default, as a document writes it
};

inline void ExpectMaker(const PFContraptionMaker& maker, const char* type, const char* category, int help)
{
    EXPECT_EQ(maker.TypeName(), type);
    EXPECT_EQ(maker.Category(), category);
    EXPECT_EQ(maker.HelpContext(), help);
    EXPECT_FALSE(maker.HasUniqueNames());
}

inline void ExpectPropertyTable(SGPropertyTable& table, const std::vector<PropertyRow>& rows)
{
    ASSERT_EQ(table.Count(), static_cast<int>(rows.size()));
    EXPECT_EQ(table.SavedCount(), table.Count());
    for (int i = 0; i < table.Count(); ++i) {
        const PropertyRow& row = rows[static_cast<std::size_t>(i)];
        const SGPropertyInfo& info = table.GetPropertyInfo(i);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(info.Name(), row.name);
        EXPECT_EQ(info.Kind(), row.kind);
        EXPECT_EQ(&info.Units(), row.units);
        EXPECT_DOUBLE_EQ(info.Minimum(), row.min);
        EXPECT_DOUBLE_EQ(info.Maximum(), row.max);
        EXPECT_TRUE(info.IsSaved());
        pf::TextWriter text;
        table.GetProperty(i).Write(text);
        EXPECT_EQ(text.Take(), row.value);
    }
}

} // namespace pf::test
