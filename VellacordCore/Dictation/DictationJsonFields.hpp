#pragma once
// The value types of the dictation files beyond those of the document model: identifiers as UUID
// texts and dates as ISO 8601 texts. Pulls in nlohmann/json.hpp: include from .cpp files only.

#include <string_view>

#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord::jsonfields {

/// A UUID text in either letter case; throws platform::JsonError naming the key's path.
inline platform::UUID uuidMember(const ObjectReader& reader, std::string_view key) {
    const std::string text = reader.string(key);
    const auto uuid = platform::UUID::fromString(text);
    if (!uuid) throw platform::JsonError("\"" + reader.pathOf(key) + "\" is not a UUID: \"" + text + "\".");
    return *uuid;
}

/// An ISO 8601 internet date-time text in whole seconds; throws platform::JsonError.
inline platform::Date isoDateMember(const ObjectReader& reader, std::string_view key) {
    const std::string text = reader.string(key);
    const auto date = platform::Date::fromISO8601(text);
    if (!date) throw platform::JsonError("\"" + reader.pathOf(key) + "\" is not an ISO 8601 date: \"" + text + "\".");
    return *date;
}

} // namespace vellacord::jsonfields
