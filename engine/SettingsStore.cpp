/*
 * Keeps settings in a map of keys, each holding a map of named values that are an integer, a
 * double or a text. The typed reads share one lookup, Find, and throw SettingsError unless the
 * stored type is exactly the one asked for. Writes create the key when needed and replace the old
 * value together with its type.
 */
#include "engine/SettingsStore.h"

namespace pf {

std::string SettingsValueErrorText(std::string_view key, std::string_view name)
{
    std::string text = "The setting \"";
    // Key "MidiAndSync" and name "SyncOffset" are quoted as "MidiAndSync\SyncOffset".
    text.append(key).append("\\").append(name).append("\" is missing or has the wrong type.");
    return text;
}

bool MemorySettingsStore::HasKey(std::string_view key) const
{
    return keys_.find(key) != keys_.end();
}

bool MemorySettingsStore::HasValue(std::string_view key, std::string_view name) const
{
    return Find(key, name) != nullptr;
}

const MemorySettingsStore::Value* MemorySettingsStore::Find(std::string_view key, std::string_view name) const
{
    // The maps' transparent comparator (std::less<>) lets a string_view be looked up without
    // building a string.
    auto k = keys_.find(key);
    if (k == keys_.end())
        return nullptr;
    auto v = k->second.find(name);
    // Points into the map: valid until that value is removed or the store is destroyed.
    return v == k->second.end() ? nullptr : &v->second;
}

long long MemorySettingsStore::ReadInteger(std::string_view key, std::string_view name) const
{
    const Value* value = Find(key, name);
    if (!value || !std::holds_alternative<long long>(*value))
        throw SettingsError(SettingsValueErrorText(key, name));
    return std::get<long long>(*value);
}

double MemorySettingsStore::ReadFloat(std::string_view key, std::string_view name) const
{
    const Value* value = Find(key, name);
    // No conversion: a 3 written by WriteInteger throws here.
    if (!value || !std::holds_alternative<double>(*value))
        throw SettingsError(SettingsValueErrorText(key, name));
    return std::get<double>(*value);
}

std::string MemorySettingsStore::ReadText(std::string_view key, std::string_view name) const
{
    const Value* value = Find(key, name);
    if (!value || !std::holds_alternative<std::string>(*value))
        throw SettingsError(SettingsValueErrorText(key, name));
    return std::get<std::string>(*value);
}

void MemorySettingsStore::WriteInteger(std::string_view key, std::string_view name, long long value)
{
    keys_[std::string(key)][std::string(name)] = value;
}

void MemorySettingsStore::WriteFloat(std::string_view key, std::string_view name, double value)
{
    keys_[std::string(key)][std::string(name)] = value;
}

void MemorySettingsStore::WriteText(std::string_view key, std::string_view name, std::string value)
{
    keys_[std::string(key)][std::string(name)] = std::move(value);
}

void MemorySettingsStore::CreateKey(std::string_view key)
{
    // The subscript alone inserts an empty key; an existing one keeps its values.
    keys_[std::string(key)];
}

void MemorySettingsStore::RemoveValue(std::string_view key, std::string_view name)
{
    auto k = keys_.find(key);
    if (k == keys_.end())
        return;
    auto v = k->second.find(name);
    if (v != k->second.end())
        k->second.erase(v);
}

} // namespace pf
