#pragma once
// A property table built at run time from a list of parameter names, for processors that learn
// their parameters only when they are loaded (hosted plug-ins). One ClassInfo per processor type
// describes the parameters (each a double in abstract units from 0 to 1); each processor instance
// owns one SGDoubleProperty per parameter and hands them to its table. Every property is saved.
//
// Names cut to eight characters may repeat within one plug-in ("Threshold Low" and "Threshold High"
// both show as "Threshol"). Each parameter therefore also has a key, unique within the class, by
// which IndexOf and FindProperty find it: the first parameter of a name (and every parameter whose
// name is unique) is keyed by its name; each later one by its name, " #" and the lowest number from
// 2 up that is no other parameter's key ("Threshol #2", "Threshol #3"). Keys depend only on the
// list of names, so they are the same in every run. Shown names stay as cut.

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
        // Ends the list of parameters: the repeated names get their keys.
        void MarkInitialised();
        // Appends one parameter: its name as reported (leading blanks skipped, cut to 8 characters,
        // trailing blanks removed), a double in abstract units from 0 to 1, saved.
        void AddParameter(std::string_view reportedName);
        // AddParameter for each name in order, then MarkInitialised.
        void Fill(const std::vector<std::string>& reportedNames);

        int Count() const { return static_cast<int>(infos_.size()); }
        // The index of a key, or -1.
        int IndexOf(std::string_view key) const;
        const SGPropertyInfo& Info(int index) const { return *infos_[static_cast<std::size_t>(index)]; }
        const std::string& Key(int index) const { return keys_[static_cast<std::size_t>(index)]; }

        // The name rule of AddParameter.
        static std::string CutName(std::string_view reportedName);

    private:
        bool initialised_ = false;
        std::vector<std::unique_ptr<SGPropertyInfo>> infos_;
        std::vector<std::string> keys_;
        std::map<std::string, int, std::less<>> keyIndex_;
    };

    explicit SGDynamicPropertyTable(const ClassInfo& info) : info_(&info) {}

    // The processor's properties, one per parameter in parameter order; not owned.
    void AddProperty(SGProperty& property) { properties_.push_back(&property); }

    SGProperty& GetProperty(int index) const override;
    SGProperty& FindProperty(std::string_view name) const override;
    int Count() const override { return static_cast<int>(properties_.size()); }
    int IndexOf(std::string_view name) const override;
    std::string PropertyKey(int index) const override;
    const SGPropertyInfo& GetPropertyInfo(int index) const override;
    void Read(pf::TextReader& in) const override;
    void Write(pf::TextWriter& out) const override;

private:
    const ClassInfo* info_;
    std::vector<SGProperty*> properties_;
};
