/*
 * Reads clock times by peeling the lower-cased text from its end: first a zone, then an am/pm
 * marker, and what remains must be the clock figures. Whether a marker was found decides which
 * shapes of figures are accepted. The marker and zone are then put back after the spoken figures
 * in upper case.
 */
#include "Normavel/tn/en/Time.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/NumberWords.hpp"

namespace normavel::tn::en::time {
namespace {

std::optional<std::uint32_t> clock_field(std::string_view text) {
    const auto value = parse_u128(trim(text));
    // The bound is checked before narrowing; otherwise an hour of 4294967296 would wrap to 0 and
    // pass the later range tests.
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Minutes below ten get an "oh": 5:09 is "five oh nine". A full hour drops its minutes and gains
// "o'clock" only if the caller asks for it.
std::string clock_words(std::uint32_t hour, std::uint32_t minute, bool oclock) {
    const std::string hours = number_to_words(hour);
    if (minute == 0) return oclock ? hours + " o'clock" : hours;
    if (minute < 10) return hours + " oh " + number_to_words(minute);
    return hours + " " + number_to_words(minute);
}

std::string counted_unit(std::uint32_t value, std::string_view unit) {
    std::string words = number_to_words(value) + " " + std::string(unit);
    // Zero takes the plural as well: "zero minutes", but "one minute".
    if (value != 1) words += 's';
    return words;
}

// Cuts a zone abbreviation off the end of the lower-cased item.
std::optional<std::string_view> cut_zone(std::string& text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> zones = {{
        {"e.s.t", "EST"}, {"est", "EST"}, {"p.s.t", "PST"}, {"pst", "PST"}, {"c.s.t", "CST"}, {"cst", "CST"},
        {"m.s.t", "MST"}, {"mst", "MST"}, {"g.m.t", "GMT"}, {"gmt", "GMT"}, {"u.t.c", "UTC"}, {"utc", "UTC"},
    }};
    if (text.size() < 3) return std::nullopt;
    const bool dotted_too = text.size() >= 5;
    for (const auto& [written, spoken] : zones) {
        if (!dotted_too && written.size() != 3) continue;
        if (std::string_view(text).ends_with(written)) {
            // Shortens the caller's string in place; the returned view points to a string literal
            // and so outlives the call.
            text.resize(text.size() - written.size());
            return spoken;
        }
    }
    return std::nullopt;
}

// Cuts "a.m.", "p.m", "am" and the like off the end.
std::optional<std::string_view> cut_period(std::string& text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> markers = {{
        {"a.m.", "AM"}, {"p.m.", "PM"}, {"a.m", "AM"}, {"p.m", "PM"}, {"am", "AM"}, {"pm", "PM"},
    }};
    for (const auto& [written, spoken] : markers) {
        // What stands before the marker is not looked at: "exam" loses its "am", and clock_reading
        // then turns down the remaining "ex".
        if (std::string_view(text).ends_with(written)) {
            text.resize(text.size() - written.size());
            return spoken;
        }
    }
    return std::nullopt;
}

// Expects text already stripped of zone and marker. A colon is enough to make it a time; without
// one, a marker must have been found.
std::optional<std::string> clock_reading(std::string_view text, bool has_period) {
    if (text.find(':') != std::string_view::npos) {
        std::vector<std::uint32_t> fields;
        for (const std::string_view field : split_at(text, ':')) {
            const auto value = clock_field(field);
            if (!value) return std::nullopt;
            fields.push_back(*value);
        }
        // "5:00 pm" must not become "five o'clock PM", so a marker switches "o'clock" off.
        if (fields.size() == 2 && fields[0] <= 23 && fields[1] <= 59)
            return clock_words(fields[0], fields[1], !has_period);
        // Three fields are spoken as a duration: "1:05:30" gives "one hour five minutes and thirty
        // seconds".
        if (fields.size() == 3 && fields[0] <= 23 && fields[1] <= 59 && fields[2] <= 59)
            return counted_unit(fields[0], "hour") + " " + counted_unit(fields[1], "minute") + " and " +
                   counted_unit(fields[2], "second");
        return std::nullopt;
    }
    if (!has_period) return std::nullopt;
    // A dot separates hour and minute only next to a marker, so "5.30 pm" is a time but a bare
    // "5.30" is not.
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        const auto hour = clock_field(text.substr(0, dot));
        const auto minute = clock_field(text.substr(dot + 1));
        if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
        return clock_words(*hour, *minute, false);
    }
    const auto hour = clock_field(text);
    if (!hour || *hour >= 24) return std::nullopt;
    return number_to_words(*hour);
}

} // namespace

std::optional<std::string> parse(std::string_view text) {
    std::string t = lower(trim(text));
    // The zone is written last, as in "5:30 pm EST", so it has to go before the marker can be
    // found at the end. The trims between the steps remove the space that each cut leaves behind.
    const auto zone = cut_zone(t);
    t = trim(t);
    const auto period = cut_period(t);
    t = trim(t);
    auto result = clock_reading(t, period.has_value());
    if (!result) return std::nullopt;
    if (period) *result += " " + std::string(*period);
    if (zone) *result += " " + std::string(*zone);
    return result;
}

} // namespace normavel::tn::en::time
