/*
 * Turns a transcript into subtitles, plain text and JSON, reads the JSON back, and decides
 * equality and the naming of redacted copies. Reading goes from parseDocument into fromJson, which
 * wraps each object in an ObjectReader and passes the key path down, so that an error can name the
 * exact value. Writing builds a Json tree in toJson and leaves formatting and the finite-number
 * check to encodeDocument. Segments and words have the same element type and therefore share one
 * pair of conversion functions.
 */
#include "VellacordCore/Transcript/Transcript.hpp"

#include <cinttypes>
#include <cstdio>

#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord {
namespace {

using jsonfields::Json;
using jsonfields::ObjectReader;

// Trailing slashes go first, so "a/b.m4a/" gives "b.m4a"; the size test keeps a lone "/", which
// then gives an empty name. The result is a view into `path` and must not outlive it.
std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Touches only the bytes A to Z, so multi-byte UTF-8 characters pass through unchanged and the
// process locale has no influence.
std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string srtTime(double seconds) {
    const std::int64_t ms = clampedRoundedInt(seconds * 1000);
    const std::int64_t hours = ms / 3'600'000;
    const std::int64_t minutes = ms / 60'000 - hours * 60;
    const std::int64_t wholeSeconds = ms / 1000 - (ms / 60'000) * 60;
    // Four 64-bit numbers of at most 20 characters, three separators and the terminator need 84
    // bytes at the very most.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ",%03" PRId64, hours, minutes,
                  wholeSeconds, ms % 1000);
    return buffer;
}

} // namespace

const std::set<std::string, std::less<>>& mediaFileExtensions() {
    static const std::set<std::string, std::less<>> extensions = {
        "m4a", "mp3", "wav", "aif", "aiff", "aifc", "caf", "aac", "flac",
        "ogg", "opus", "mp4", "m4v", "mov", "webm", "mkv", "3gp"};
    return extensions;
}

// A segment with a NaN time is unequal even to itself, because == is false for NaN.
bool Segment::operator==(const Segment& other) const {
    return start == other.start && end == other.end && canonicallyEqual(text, other.text) &&
           canonicallyEqual(speaker, other.speaker);
}

bool Transcript::operator==(const Transcript& other) const {
    return canonicallyEqual(source, other.source) && canonicallyEqual(locale, other.locale) &&
           canonicallyEqual(engine, other.engine) && segments == other.segments && words == other.words &&
           language == other.language;
}

std::string Transcript::redactedSource(std::string_view source) {
    const auto name = lastPathComponent(source);
    const auto dot = name.rfind('.');
    const auto extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    // Only the lookup is lower-cased, so "call.M4A" gives "Redacted transcript.M4A". Text after a
    // dot that is no listed extension is dropped: for "Dr. Visit" the candidate " Visit" is not in
    // the set and stays out of the redacted name.
    if (mediaFileExtensions().contains(asciiLowercased(extension)))
        return std::string(redactedName) + "." + std::string(extension);
    return std::string(redactedName);
}

bool Transcript::isRedacted() const {
    constexpr std::string_view suffix = "identifiers removed";
    // The length test must come first: for a shorter `engine` the unsigned subtraction would wrap
    // and compare would throw. The match is case-sensitive and at the very end, so a note appended
    // after the suffix makes the result false.
    return engine.size() >= suffix.size() && engine.compare(engine.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Transcript::defaultTitle() const { return isRedacted() ? std::string(redactedName) : source; }

std::string Transcript::srt() const {
    std::string result;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        // The blank line SubRip needs between cues goes before every cue but the first, so none
        // trails the last one and an empty transcript gives an empty string.
        if (i > 0) result += '\n';
        result += std::to_string(i + 1) + "\n" + srtTime(segment.start) + " --> " + srtTime(segment.end) + "\n";
        if (segment.speaker) result += *segment.speaker + ": ";
        result += segment.text + "\n";
    }
    return result;
}

std::string Transcript::plainText() const {
    std::vector<std::string> tidied;
    tidied.reserve(segments.size());
    for (const auto& segment : segments) tidied.push_back(Captions::tidy(segment.text));
    // What goes between two segments is left to joinWordTexts; no separator is added here.
    const std::string joined = joinWordTexts(tidied);
    // Two spaces become one, in one pass from the left (three spaces become two).
    std::string single;
    single.reserve(joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        single += joined[i];
        // Keeps the space just copied and steps over its neighbour. Comparing bytes is enough,
        // since a space byte never occurs inside a multi-byte UTF-8 character.
        if (joined[i] == ' ' && i + 1 < joined.size() && joined[i + 1] == ' ') ++i;
    }
    return trimmingWhitespaceAndNewlines(single);
}

std::string Transcript::jsonData() const { return jsonfields::encodeDocument(toJson()); }

// The path is left at its empty default, so errors name keys from the top level, such as
// "words[2].start".
Transcript Transcript::decode(std::string_view json) { return fromJson(jsonfields::parseDocument(json)); }

Json toJson(const Segment& segment) {
    Json object = {{"start", segment.start}, {"end", segment.end}, {"text", segment.text}};
    // An unknown speaker is written as no key at all, which optionalString reads back as absent.
    if (segment.speaker) object["speaker"] = *segment.speaker;
    return object;
}

Segment segmentFromJson(const Json& value, const std::string& path) {
    const ObjectReader reader(value, path);
    // Braced initialisers run from left to right, so with several bad keys the error names the
    // first in this order.
    return Segment{reader.number("start"), reader.number("end"), reader.string("text"), reader.optionalString("speaker")};
}

Json toJson(const TranscriptLanguage& language) {
    // Starts as an object because a default Json is null: a language with no fields would
    // otherwise be written as null and read back as no language.
    Json object = Json::object();
    if (language.requested) object["requested"] = *language.requested;
    if (language.detected) object["detected"] = *language.detected;
    if (language.confidence) object["confidence"] = *language.confidence;
    return object;
}

TranscriptLanguage transcriptLanguageFromJson(const Json& value, const std::string& path) {
    const ObjectReader reader(value, path);
    return TranscriptLanguage{reader.optionalString("requested"), reader.optionalString("detected"),
                              reader.optionalNumber("confidence")};
}

Json Transcript::toJson() const {
    // An explicit array makes an empty list come out as [] and not null, which fromJson would
    // reject because the key is required.
    Json segmentArray = Json::array();
    // The qualification is needed: inside the class, the member toJson hides the free functions of
    // that name.
    for (const auto& segment : segments) segmentArray.push_back(vellacord::toJson(segment));
    Json wordArray = Json::array();
    for (const auto& word : words) wordArray.push_back(vellacord::toJson(word));
    Json object = {{"source", source},
                   {"locale", locale},
                   {"engine", engine},
                   {"segments", std::move(segmentArray)},
                   {"words", std::move(wordArray)}};
    if (language) object["language"] = vellacord::toJson(*language);
    return object;
}

// All keys but "language" are required, even if their arrays are empty; the first one that fails
// throws, and no partly filled transcript is returned.
Transcript Transcript::fromJson(const Json& value, const std::string& path) {
    const ObjectReader reader(value, path);
    Transcript transcript;
    transcript.source = reader.string("source");
    transcript.locale = reader.string("locale");
    transcript.engine = reader.string("engine");
    transcript.segments = reader.array("segments", segmentFromJson);
    transcript.words = reader.array("words", segmentFromJson);
    if (const Json* language = reader.find("language"))
        transcript.language = transcriptLanguageFromJson(*language, reader.pathOf("language"));
    return transcript;
}

} // namespace vellacord
