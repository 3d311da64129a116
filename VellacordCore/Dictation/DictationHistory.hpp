#pragma once
// The finished dictations, newest first ("history.json"). Values only: the store reads and writes
// them, the dictation service adds to them, the insights are computed from them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace vellacord {

/// One finished dictation.
struct DictationEntry {
    platform::UUID id;
    platform::Date date;
    std::string text;
    /// The stored name of the style applied (not its display name, not its id).
    std::string style;
    /// Speaking time in seconds.
    double seconds = 0;
    /// The label of the engine that transcribed it.
    std::string engine;
    /// The application the text was meant for.
    std::optional<std::string> app;

    /// The number of runs of characters that are not white space (the White_Space property,
    /// line breaks and the no-break space included), counted on whole characters.
    std::int64_t wordCount() const;

    /// {"app" (only when present), "date" (ISO 8601, UTC, whole seconds), "engine", "id",
    /// "seconds", "style", "text"}; a non-finite `seconds` fails when the document is encoded.
    nlohmann::json toJson() const;
    /// Every key required except "app" (null reads as absent); throws platform::JsonError.
    static DictationEntry fromJson(const nlohmann::json& value, const std::string& path = "");

    bool operator==(const DictationEntry& other) const;
};

struct DictationHistory {
    /// Newest first.
    std::vector<DictationEntry> entries;

    /// Puts the entry at the front.
    void add(DictationEntry entry);
    /// Removes every entry with this id.
    void remove(const platform::UUID& id);
    void clear() { entries.clear(); }
    /// Removes the entries dated before `now` moved back `keepingDays` calendar days in the
    /// user's current time zone (same time of day); fewer than 1 day keeps everything.
    void prune(std::int64_t keepingDays, platform::Date now);
    /// The entries whose text or application contains the query (trimmed), ignoring letter case
    /// in the user's locale while accents count; every entry for an empty query.
    std::vector<DictationEntry> search(std::string_view query) const;

    /// {"entries": [...]}.
    nlohmann::json toJson() const;
    static DictationHistory fromJson(const nlohmann::json& value);

    bool operator==(const DictationHistory&) const = default;
};

} // namespace vellacord
