/*
 * Turns a spoken time of day into digits with a colon, followed by a marker and a zone when the
 * speaker gave them. clock_reading takes the zone and then the part of day off the end of the
 * trimmed text and leaves a lower-case rest. spoken_clock tries the fixed phrasings on that rest
 * in order, hands " to " forms to minutes_to_clock and falls back to word_form_clock. ClockReading
 * carries the pieces between these steps; the trimmed original travels beside it because its
 * leading words may be copied back into the answer.
 */
#include <algorithm>
#include <cstdint>
#include <string>

#include "Normavel/Text.hpp"
#include "Normavel/itn/en/Calendar.hpp"
#include "Normavel/itn/en/WordsToNumber.hpp"

namespace normavel::itn::en {
namespace {

std::string written_clock(std::int64_t h, std::int64_t m, std::string_view marker, std::string_view zone) {
    std::string out = two_digit_decimal(h) + ":" + two_digit_decimal(m);
    if (!marker.empty()) out += " " + std::string(marker);
    if (!zone.empty()) out += " " + std::string(zone);
    return out;
}

struct ClockReading {
    std::string t;      // lower case, zone and marker removed
    std::string marker; // "a.m.", "P.M." … or empty
    std::string zone;   // as written, spaces removed, or empty
};

ClockReading clock_reading(const std::string& o) {
    ClockReading r;
    r.t = lower(o);
    // The lower-case copy may differ in length from the original; the zone and marker letters are
    // ASCII, so the original's ending is taken only when both endings have the same bytes' length.
    std::string original = o;
    constexpr std::string_view zones[] = {"g m t", "gmt", "e s t", "est", "p s t", "pst", "c s t", "cst", "m s t", "mst"};
    // The zone goes first because it is spoken last: "five p m e s t" ends in " p m" once the zone
    // is off. At most one zone is removed.
    for (const auto zone : zones) {
        if (zone.size() == 5 && r.t.size() < 5) continue;
        if (!r.t.ends_with(zone) || original.size() < zone.size()) continue;
        for (const char c : std::string_view(original).substr(original.size() - zone.size()))
            if (c != ' ') r.zone += c;
        r.t = trim(std::string_view(r.t).substr(0, r.t.size() - zone.size()));
        // Cut in step with r.t, since the marker's letter case is read from this ending below. For
        // "five A M EST" an uncut copy would offer " EST", which holds no 'A', and the marker
        // would come out as "P.M.".
        original = trim(std::string_view(original).substr(0, original.size() - zone.size()));
        break;
    }
    struct Period {
        std::string_view suffix;
        std::string_view marker; // empty: by the letter case of the input
        bool morning;
    };
    // The suffixes begin with a space, so a word must stand before them; a bare "am" stays in the
    // text.
    constexpr Period periods[] = {{" a m", "", true},
                                  {" am", "", true},
                                  {" p m", "", false},
                                  {" pm", "", false},
                                  {" in the morning", "a.m.", true},
                                  {" in the afternoon", "p.m.", false},
                                  {" in the evening", "p.m.", false}};
    for (const auto& period : periods) {
        if (!r.t.ends_with(period.suffix)) continue;
        r.t = trim(std::string_view(r.t).substr(0, r.t.size() - period.suffix.size()));
        if (!period.marker.empty()) {
            r.marker = period.marker;
        } else {
            // The minimum keeps the subtraction from wrapping below zero when the original is
            // shorter than the suffix.
            const std::string_view written = std::string_view(original).substr(
                original.size() - std::min(original.size(), period.suffix.size()));
            // One lower-case letter is enough for the lower-case marker: "Pm" gives "p.m.", "PM"
            // gives "P.M.".
            const bool has_lower = std::any_of(written.begin(), written.end(), [](char c) { return c >= 'a' && c <= 'z'; });
            if (!has_lower)
                r.marker = written.find('A') != std::string_view::npos ? "A.M." : "P.M.";
            else
                r.marker = period.morning ? "a.m." : "p.m.";
        }
        break;
    }
    return r;
}

std::optional<std::int64_t> clock_value(std::string_view words) { return cardinal::words_to_i64(words); }

std::optional<int> hour_word(std::string_view word) {
    constexpr std::string_view hours[] = {"one", "two", "three", "four",   "five",  "six",
                                          "seven", "eight", "nine", "ten", "eleven", "twelve"};
    for (int i = 0; i < 12; ++i)
        if (hours[i] == word) return i + 1;
    return std::nullopt;
}

// Reads an hour followed by its minutes. A lone hour needs a marker or zone and may run to 24
// ("fourteen gmt" → hour 14, minute 0); with minutes the hour must be one of the twelve words of
// hour_word.
std::optional<std::string> word_form_clock(const ClockReading& r) {
    const bool qualified = !r.marker.empty() || !r.zone.empty();
    const auto words = split_words(r.t);
    if (words.size() == 1) {
        if (!qualified) return std::nullopt;
        const auto h = clock_value(words[0]);
        if (!h || *h < 1 || *h > 24) return std::nullopt;
        return written_clock(*h, 0, r.marker, r.zone);
    }
    if (words.size() < 2) return std::nullopt;
    const auto h = hour_word(words[0]);
    if (!h) return std::nullopt;
    std::optional<std::int64_t> m;
    if (words.size() == 2) {
        const auto v = clock_value(words[1]);
        // The limit turns away "five hundred", whose second word reads as 100.
        if (v && *v < 60) m = v;
    } else if (words.size() == 3) {
        constexpr std::string_view tens[] = {"twenty", "thirty", "forty", "fifty"};
        constexpr std::string_view units[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        if (words[1] == "o" || words[1] == "oh") {
            const auto v = clock_value(words[2]);
            // Only a single digit may follow "oh": "eleven oh five" is 11:05, while "eleven oh
            // ten" is no time.
            if (v && *v < 10) m = v;
        } else if (std::find(std::begin(tens), std::end(tens), words[1]) != std::end(tens) &&
                   std::find(std::begin(units), std::end(units), words[2]) != std::end(units)) {
            m = clock_value(words[1] + " " + words[2]);
        }
    }
    if (!m || *m < 0) return std::nullopt;
    // From ten o'clock on, two-digit minutes need a marker or zone: "ten thirty" is refused and
    // "ten thirty p m" is 10:30, yet "nine thirty" passes bare.
    if (*h >= 10 && *m > 9 && !qualified) return std::nullopt;
    return written_clock(*h, *m, r.marker, r.zone);
}

// Counts back from the named hour: "twenty minutes to four" is hour 3, minute 40. Exactly one " to
// " is accepted, so the split is unambiguous.
std::optional<std::string> minutes_to_clock(const ClockReading& r, const std::string& o) {
    const std::string_view t = r.t;
    const auto at = t.find(" to ");
    if (at == std::string_view::npos || t.find(" to ", at + 4) != std::string_view::npos) return std::nullopt;
    std::string_view first = t.substr(0, at);
    for (const auto unit : {" min", " mins", " minute", " minutes"}) first = strip_suffix_repeated(first, unit);
    const auto n = clock_value(t.substr(at + 4));
    if (!n || *n < 1 || *n > 24) return std::nullopt;
    // The hour before one is twelve: "ten to one" gives 12:50.
    const std::int64_t h = *n == 1 ? 12 : *n - 1;
    if (const auto k = clock_value(first); k && *k >= 1 && *k <= 59) return written_clock(h, 60 - *k, r.marker, r.zone);
    // Words before the minutes are tolerated only with a marker or zone. In "Meeting at ten to
    // four p m" the last word before " to " is the minute count, and "Meeting at" is copied from
    // the original with its capitals, ahead of hour 3, minute 50.
    if (r.marker.empty() && r.zone.empty()) return std::nullopt;
    const auto words = split_words(first);
    if (words.size() < 2) return std::nullopt;
    const auto k = clock_value(words.back());
    if (!k || *k < 1 || *k > 59) return std::nullopt;
    const auto original_words = split_words(o);
    const std::size_t w = words.size() - 1;
    if (original_words.size() < w) return std::nullopt;
    return join_words(original_words, 0, w) + " " + written_clock(h, 60 - *k, r.marker, r.zone);
}

std::optional<std::string> spoken_clock(const ClockReading& r, const std::string& o) {
    const std::string_view t = r.t;
    // An unreadable hour yields nothing here, so the caller goes on to the later phrasings.
    const auto with_hour = [&](std::string_view words, std::int64_t minute) -> std::optional<std::string> {
        const auto h = clock_value(words);
        if (!h) return std::nullopt;
        return written_clock(*h, minute, r.marker, r.zone);
    };
    if (t.size() >= 13 && t.starts_with("quarter past "))
        if (auto result = with_hour(strip_prefix_repeated(t, "quarter past "), 15)) return result;
    if (t.size() >= 10 && t.starts_with("half past "))
        if (auto result = with_hour(strip_prefix_repeated(t, "half past "), 30)) return result;
    if (t.ends_with(" o'clock") || t.ends_with(" oclock"))
        if (auto result = with_hour(strip_suffix_repeated(strip_suffix_repeated(t, " o'clock"), " oclock"), 0))
            return result;
    // Must come before the general " to " case, because "quarter" is not a number word and
    // minutes_to_clock could not count it. This branch always returns, so such texts never get
    // there.
    if (t.size() > 10 && t.starts_with("quarter to ")) {
        if (const auto n = clock_value(strip_prefix_repeated(t, "quarter to ")))
            return written_clock(*n == 1 ? 12 : *n - 1, 45, r.marker, r.zone);
        return word_form_clock(r);
    }
    if (t.find(" to ") != std::string_view::npos)
        if (auto result = minutes_to_clock(r, o)) return result;
    return word_form_clock(r);
}

} // namespace

namespace time {

// A cheap test on the last word, which must be lower case. True promises nothing about parse; a
// new phrasing or suffix above needs its final word admitted here as well.
bool may_end_with(std::string_view word) {
    if (cardinal::is_number_word(word)) return true;
    for (const std::string_view ending : {"o'clock", "oclock", "m", "am", "pm", "morning", "afternoon", "evening"})
        if (word == ending) return true;
    // Every zone ends in "t", and a zone is recognised even when glued to the word before it.
    return word.ends_with('t');
}

std::optional<std::string> parse(std::string_view text) {
    const std::string o = trim(text);
    return spoken_clock(clock_reading(o), o);
}

} // namespace time
} // namespace normavel::itn::en
