#pragma once
// Where the program keeps its settings between runs: named keys ("WaveStream", "MidiAndSync", ...)
// holding named integer, floating-point and text values. The application stores them with its
// settings library; tests use MemorySettingsStore. Booleans are kept as the integers 0 and 1.
//
// A value that is missing, or that holds another type than the one asked for, makes the read throw
// SettingsError; callers that must tolerate a missing value ask HasValue first.

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace pf {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Whether the key exists (reading never creates one).
    virtual bool HasKey(std::string_view key) const = 0;
    virtual bool HasValue(std::string_view key, std::string_view name) const = 0;

    // Throw SettingsError when the value is missing or has another type.
    virtual long long ReadInteger(std::string_view key, std::string_view name) const = 0;
    virtual double ReadFloat(std::string_view key, std::string_view name) const = 0;
    virtual std::string ReadText(std::string_view key, std::string_view name) const = 0;
    bool ReadBool(std::string_view key, std::string_view name) const { return ReadInteger(key, name) != 0; }

    // Create the key when needed.
    virtual void WriteInteger(std::string_view key, std::string_view name, long long value) = 0;
    virtual void WriteFloat(std::string_view key, std::string_view name, double value) = 0;
    virtual void WriteText(std::string_view key, std::string_view name, std::string value) = 0;
    void WriteBool(std::string_view key, std::string_view name, bool value) { WriteInteger(key, name, value ? 1 : 0); }

    // Removes the value; nothing when it does not exist.
    virtual void RemoveValue(std::string_view key, std::string_view name) = 0;
};

// The message of the error for a value that is missing or of another type.
std::string SettingsValueErrorText(std::string_view key, std::string_view name);

// Settings held in memory: the store of the tests, and of a program run without persistent settings.
class MemorySettingsStore final : public SettingsStore {
public:
    using Value = std::variant<long long, double, std::string>;

    bool HasKey(std::string_view key) const override;
    bool HasValue(std::string_view key, std::string_view name) const override;
    long long ReadInteger(std::string_view key, std::string_view name) const override;
    double ReadFloat(std::string_view key, std::string_view name) const override;
    std::string ReadText(std::string_view key, std::string_view name) const override;
    void WriteInteger(std::string_view key, std::string_view name, long long value) override;
    void WriteFloat(std::string_view key, std::string_view name, double value) override;
    void WriteText(std::string_view key, std::string_view name, std::string value) override;
    void RemoveValue(std::string_view key, std::string_view name) override;

    // Test helpers: an empty key, a look at a value.
    void CreateKey(std::string_view key);
    const Value* Find(std::string_view key, std::string_view name) const;

private:
    std::map<std::string, std::map<std::string, Value, std::less<>>, std::less<>> keys_;
};

} // namespace pf
