#pragma once
// Reading required keys of a keyed JSON record, for the diarizer's records. Include only from
// source files: it pulls in the full JSON header.

#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace halvenmoor::jsonfields {

/// The value under `key` as T; platform::JsonError naming the key when it is missing or of
/// another type.
template <typename T> T required(const nlohmann::json& json, const char* key) {
    if (!json.is_object()) throw platform::JsonError("Expected a keyed record");
    const auto found = json.find(key);
    if (found == json.end()) throw platform::JsonError(std::string("Missing key \"") + key + "\"");
    try {
        return found->get<T>();
    } catch (const nlohmann::json::exception& error) {
        throw platform::JsonError(std::string("Wrong type for key \"") + key + "\": " + error.what());
    }
}

inline platform::Date requiredDate(const nlohmann::json& json, const char* key) {
    return platform::dateFromJson(required<nlohmann::json>(json, key));
}

inline platform::UUID requiredUUID(const nlohmann::json& json, const char* key) {
    const auto text = required<std::string>(json, key);
    const auto uuid = platform::UUID::fromString(text);
    if (!uuid) throw platform::JsonError(std::string("Key \"") + key + "\" is not a UUID: " + text);
    return *uuid;
}

} // namespace halvenmoor::jsonfields
