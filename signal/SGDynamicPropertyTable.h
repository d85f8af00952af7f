#pragma once
// A property table built at run time from a list of parameter names, for processors that learn
// their parameters only when they are loaded (hosted plug-ins). One ClassInfo per processor type
// describes the parameters (each a double in abstract units from 0 to 1); each processor instance
// owns one SGDoubleProperty per parameter and hands them to its table. Every property is saved.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "signal/SGPropertyTable.h"

class SGDynamicPropertyTable final : public SGPropertyTable {
public:
    class ClassInfo {
    public:
        ClassInfo() = default;
        ClassInfo(const ClassInfo&) = delete;
        ClassInfo& operator=(const ClassInfo&) = delete;

        bool IsInitialised() const { return initialised_; }
        void MarkInitialised() { initialised_ = true; }
        // Appends one parameter: its name as reported (leading blanks skipped, cut to 8 characters,
        // trailing blanks removed), a double in abstract units from 0 to 1, saved. A repeated name
        // keeps resolving to its first parameter.
        void AddParameter(std::string_view reportedName);
        // AddParameter for each name in order, then MarkInitialised.
        void Fill(const std::vector<std::string>& reportedNames);

        int Count() const { return static_cast<int>(infos_.size()); }
        int IndexOf(std::string_view name) const;
        const SGPropertyInfo& Info(int index) const { return *infos_[static_cast<std::size_t>(index)]; }

        // The name rule of AddParameter.
        static std::string CutName(std::string_view reportedName);

    private:
        bool initialised_ = false;
        std::vector<std::unique_ptr<SGPropertyInfo>> infos_;
        std::map<std::string, int, std::less<>> nameIndex_;
    };

    explicit SGDynamicPropertyTable(const ClassInfo& info) : info_(&info) {}

    // The processor's properties, one per parameter in parameter order; not owned.
    void AddProperty(SGProperty& property) { properties_.push_back(&property); }

    SGProperty& GetProperty(int index) const override;
    SGProperty& FindProperty(std::string_view name) const override;
    int Count() const override { return static_cast<int>(properties_.size()); }
    int IndexOf(std::string_view name) const override;
    const SGPropertyInfo& GetPropertyInfo(int index) const override;
    void Read(pf::TextReader& in) const override;
    void Write(pf::TextWriter& out) const override;

private:
    const ClassInfo* info_;
    std::vector<SGProperty*> properties_;
};
