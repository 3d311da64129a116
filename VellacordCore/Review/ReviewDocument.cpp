/*
 * Turns a review document into saved JSON and back, and words the reason when a file cannot be
 * opened. Loading checks the size, parses the bytes, reads them as a review document or else as a
 * bare transcript, then checks the length of the words. Saving builds a JSON object from the
 * fields, turns it into styled text and writes that for the owner alone. The diagnosis repeats the
 * reading in stages to find where it stops. Keys and enumeration spellings must agree between the
 * writing and reading halves, or saved settings are lost or refused.
 */
#include "VellacordCore/Review/ReviewDocument.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"
#include "VellacordCore/Transcription/AppleTranscriber.hpp"

namespace vellacord {

using jsonfields::Json;
using jsonfields::ObjectReader;

namespace {

// Reads an object of named entries, handing `read` the path of each entry so that its error can
// say which one was wrong. Without a value under the key the map is empty.
template <class Value, class Read>
TextMap<Value> readMap(const ObjectReader& reader, std::string_view key, Read&& read) {
    TextMap<Value> map;
    const Json* object = reader.find(key);
    if (!object) return map;
    const ObjectReader entries(*object, reader.pathOf(key));
    // emplace leaves an existing entry alone, so if the map treats two JSON keys as equal, the
    // first one met is kept.
    for (auto it = object->begin(); it != object->end(); ++it)
        map.emplace(it.key(), read(it.value(), entries.pathOf(it.key())));
    return map;
}

// A missing list reads as an empty set, and texts the set holds equal collapse into one.
TextSet readTextSet(const ObjectReader& reader, std::string_view key) {
    TextSet set;
    if (auto texts = reader.optionalArray(key, jsonfields::stringValue))
        for (auto& text : *texts) set.insert(std::move(text));
    return set;
}

template <class Enumeration>
Enumeration enumerationValue(const Json& value, const std::string& path, const char* what) {
    const auto raw = jsonfields::stringValue(value, path);
    const auto parsed = fromRawValue<Enumeration>(raw);
    // One unknown spelling fails the whole read instead of being skipped, so a decision is not
    // dropped silently. In decode() this error also starts the attempt to read a bare transcript.
    if (!parsed)
        throw platform::JsonError("Unknown " + std::string(what) + " \"" + raw + "\" at \"" + path + "\".");
    return *parsed;
}

IdentifierKind kindValue(const Json& value, const std::string& path) {
    return enumerationValue<IdentifierKind>(value, path, "identifier kind");
}

ReviewDocument::Decision decisionValue(const Json& value, const std::string& path) {
    return enumerationValue<ReviewDocument::Decision>(value, path, "decision");
}

Json textArray(const TextSet& set) {
    // Starting from an explicit array makes an empty set come out as [] and not as null.
    Json array = Json::array();
    for (const auto& text : set) array.push_back(text);
    return array;
}

} // namespace

// The spelling stored in saved files, which caseForRawValue() must accept in turn. Whatever is not
// `keep` is written as "redact", so a new enumerator needs its own branch here.
std::string_view rawValue(ReviewDocument::Decision decision) {
    return decision == ReviewDocument::Decision::keep ? "keep" : "redact";
}

// The std::type_identity argument carries no data and only selects this overload by type. The
// match is exact: "Redact" gives no value.
std::optional<ReviewDocument::Decision> caseForRawValue(std::type_identity<ReviewDocument::Decision>, std::string_view raw) {
    if (raw == "redact") return ReviewDocument::Decision::redact;
    if (raw == "keep") return ReviewDocument::Decision::keep;
    return std::nullopt;
}

// Each new document gets its own cache, while copying a document copies the pointer and so shares
// the cache.
ReviewDocument::ReviewDocument(Transcript transcript, std::optional<std::string> audioPath)
    : transcript(std::move(transcript)), audioPath(std::move(audioPath)), kinds(IdentifierKinds::defaults()),
      cache(std::make_shared<DetectionCache>()) {}

// Texts are compared by canonical equivalence, so "é" as one code point equals "e" with a
// combining accent. The pairs are matched in iteration order, and std::equal with both end
// iterators also finds lists of different length unequal.
bool ReviewDocument::operator==(const ReviewDocument& other) const {
    return transcript == other.transcript && canonicallyEqual(audioPath, other.audioPath) &&
           std::equal(speakerNames.begin(), speakerNames.end(), other.speakerNames.begin(), other.speakerNames.end(),
                      [](const auto& a, const auto& b) {
                          return canonicallyEqual(a.first, b.first) && canonicallyEqual(a.second, b.second);
                      }) &&
           std::equal(keep.begin(), keep.end(), other.keep.begin(), other.keep.end(),
                      [](const auto& a, const auto& b) { return canonicallyEqual(a, b); }) &&
           std::equal(remove.begin(), remove.end(), other.remove.begin(), other.remove.end(),
                      [](const auto& a, const auto& b) { return canonicallyEqual(a.first, b.first) && a.second == b.second; }) &&
           std::equal(dismissed.begin(), dismissed.end(), other.dismissed.begin(), other.dismissed.end(),
                      [](const auto& a, const auto& b) { return canonicallyEqual(a, b); }) &&
           kinds == other.kinds &&
           std::equal(decisions.begin(), decisions.end(), other.decisions.begin(), other.decisions.end(),
                      [](const auto& a, const auto& b) { return canonicallyEqual(a.first, b.first) && a.second == b.second; }) &&
           draftSummary == other.draftSummary && recordingPauses == other.recordingPauses && consent == other.consent;
}

std::vector<double> ReviewDocument::pauses() const { return recordingPauses.value_or(std::vector<double>{}); }

void ReviewDocument::setPauses(std::vector<double> pauses) {
    // An empty list is turned into no list, because a stored empty one would compare unequal to
    // none and would add a "pauses" key to the file.
    if (pauses.empty()) {
        recordingPauses.reset();
        return;
    }
    // NaN has no place in an ascending order: it goes last (and the document then cannot be
    // saved) instead of breaking the sort.
    std::sort(pauses.begin(), pauses.end(),
              [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    // With the order above, {2.0, NaN, 1.0} is stored as {1.0, 2.0, NaN}.
    recordingPauses = std::move(pauses);
}

Json ReviewDocument::toJson() const {
    Json names = Json::object();
    for (const auto& [label, name] : speakerNames) names[label] = name;
    Json removals = Json::object();
    for (const auto& [text, kind] : remove) removals[text] = std::string(rawValue(kind));
    Json kindArray = Json::array();
    for (const auto kind : kinds) kindArray.push_back(std::string(rawValue(kind)));
    Json decisionObject = Json::object();
    for (const auto& [key, decision] : decisions) decisionObject[key] = std::string(rawValue(decision));

    // These seven keys are written even when their values are empty. For "kinds" that matters: a
    // user who turned every kind off gets [] in the file, which fromJson() reads back as no kinds,
    // where a missing key would bring the defaults back.
    Json object = {{"transcript", transcript.toJson()},
                   {"speakerNames", std::move(names)},
                   {"keep", textArray(keep)},
                   {"remove", std::move(removals)},
                   {"dismissed", textArray(dismissed)},
                   {"kinds", std::move(kindArray)},
                   {"decisions", std::move(decisionObject)}};
    // Optional fields are left out when unset, and fromJson() leaves a field unset when its key is
    // missing, so absence survives a round trip.
    if (audioPath) object["audioPath"] = *audioPath;
    if (draftSummary) object["draftSummary"] = draftSummary->toJson();
    if (recordingPauses) object["pauses"] = *recordingPauses;
    if (consent) object["consent"] = consent->toJson();
    return object;
}

ReviewDocument ReviewDocument::fromJson(const Json& value) {
    const ObjectReader reader(value, "");
    // The transcript is the one required key. The rest may be missing and then keep the state the
    // constructor gave them.
    ReviewDocument document(Transcript::fromJson(reader.require("transcript"), "transcript"),
                            reader.optionalString("audioPath"));
    document.speakerNames = readMap<std::string>(reader, "speakerNames", jsonfields::stringValue);
    document.keep = readTextSet(reader, "keep");
    document.remove = readMap<IdentifierKind>(reader, "remove", kindValue);
    document.dismissed = readTextSet(reader, "dismissed");
    // Only a missing or null "kinds" gives the defaults; an empty list means no kinds.
    if (auto kinds = reader.optionalArray("kinds", kindValue))
        document.kinds = std::set<IdentifierKind>(kinds->begin(), kinds->end());
    document.decisions = readMap<Decision>(reader, "decisions", decisionValue);
    if (const Json* summary = reader.find("draftSummary"))
        document.draftSummary = DraftSummary::fromJson(*summary, "draftSummary");
    // The file's order is kept; an empty list is no pauses.
    if (auto pauses = reader.optionalArray("pauses", jsonfields::numberValue); pauses && !pauses->empty())
        document.recordingPauses = std::move(*pauses);
    if (const Json* consent = reader.find("consent")) document.consent = ConsentRecord::fromJson(*consent, "consent");
    return document;
}

namespace {

// The review file's own writing style: " : " between a key and its value and "/" escaped as "\/"
// inside strings. Readers take any valid JSON; this keeps the files byte for byte what the
// document format describes.
std::string inReviewFileStyle(const std::string& pretty) {
    std::string styled;
    styled.reserve(pretty.size() + pretty.size() / 16);
    bool inString = false;
    for (std::size_t i = 0; i < pretty.size(); ++i) {
        const char c = pretty[i];
        if (inString) {
            // An escape is copied as a pair. An escaped quote therefore does not end the string, a
            // double backslash before the closing quote does not hide it, and a slash that is
            // already escaped is not escaped twice.
            if (c == '\\') {
                styled += c;
                if (i + 1 < pretty.size()) styled += pretty[++i];
                continue;
            }
            if (c == '"') inString = false;
            // JSON reads "\/" and "/" as the same character, so the text is unchanged for a
            // reader.
            if (c == '/') {
                styled += "\\/";
                continue;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == ':') {
            // Outside a string a colon can only separate a key from its value. The space after it
            // is already in the pretty text, so `"a": 1` becomes `"a" : 1`.
            styled += " :";
            continue;
        }
        styled += c;
    }
    return styled;
}

} // namespace

std::string ReviewDocument::encoded() const { return inReviewFileStyle(jsonfields::encodeDocument(toJson())); }

void ReviewDocument::refuseOversizedFile(std::uintmax_t size) {
    // The limit itself is accepted. The size is rounded up, so a file one byte over 32 MB is
    // reported as 33 MB and the message does not contradict itself.
    if (size > maxFileBytes)
        throw OversizedDocumentError("the file is " + std::to_string((size + (1 << 20) - 1) >> 20) +
                                     " MB, larger than any transcript; at most " + std::to_string(maxFileBytes >> 20) +
                                     " MB are read.");
}

// Length is counted in bytes, not characters: 16384 bytes pass and 16385 are refused.
void ReviewDocument::refuseOversizedWords(const std::vector<Segment>& words) {
    for (const auto& word : words)
        if (word.text.size() > maxWordBytes)
            throw OversizedDocumentError("the file holds a word more than " + std::to_string(maxWordBytes >> 10) +
                                         " KB long, longer than any spoken word.");
}

ReviewDocument ReviewDocument::decode(std::string_view bytes) {
    // Checked here as well as in load(), since callers may pass bytes directly and load() goes on
    // when it cannot learn the size.
    refuseOversizedFile(bytes.size());
    const Json value = jsonfields::parseDocument(bytes);
    // An optional is used because a ReviewDocument cannot be built without a transcript.
    std::optional<ReviewDocument> document;
    try {
        document.emplace(fromJson(value));
    } catch (const platform::JsonError&) {
        // Not a review document: perhaps a bare transcript, such as a redacted copy. When it is
        // neither, the bare-transcript error is the one reported.
    }
    if (!document) document.emplace(Transcript::fromJson(value));
    // Placed after both ways of reading, so a bare transcript meets the same limit as a review
    // document.
    refuseOversizedWords(document->transcript.words);
    // Without the move, returning the optional's content would copy the whole document.
    return std::move(*document);
}

ReviewDocument ReviewDocument::load(const std::filesystem::path& path) {
    // A file too large is refused before it is read.
    std::error_code error;
    // The error_code overload does not throw. If the size cannot be had, the check is skipped and
    // the read below is left to report the problem.
    if (const auto size = std::filesystem::file_size(path, error); !error) refuseOversizedFile(size);
    return decode(platform::readFileContents(path));
}

namespace {

// The four characters JSON allows as white space between tokens.
constexpr std::string_view documentBlank = " \t\r\n";

// Line and column (both from 1, columns in characters) of the byte at `offset`.
std::pair<std::size_t, std::size_t> documentPosition(std::string_view bytes, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column; // a UTF-8 continuation byte belongs to the character before it
        }
    }
    return {line, column};
}

// A reader's message as a clause: first letter small, no full stop.
std::string documentClause(std::string text) {
    // The result is set inside a longer sentence, in brackets. Only an ASCII capital is lowered
    // and only one full stop removed.
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

} // namespace

std::string ReviewDocument::unreadableReason(std::string_view bytes) {
    // The parser passes over a byte-order mark, so the document starts after it.
    const std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // A file of nothing but blanks, or only a byte-order mark, counts as empty.
    const std::size_t first = bytes.find_first_not_of(documentBlank, start);
    if (first == std::string_view::npos) return "the file is empty";
    try {
        // The document is thrown away; what counts is whether reading it throws. An empty reason
        // means the bytes decode.
        decode(bytes);
        return {};
    } catch (const std::exception&) {
        // Not a document: what is wrong is found below.
    }
    Json value;
    try {
        // Parsed again with the library directly, because its parse_error carries the byte
        // position used below.
        value = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error& error) {
        // The parser counts from 1 and points at the character it could not take.
        const std::size_t at = std::min<std::size_t>(error.byte > 0 ? error.byte - 1 : 0, bytes.size());
        // Not even the start of a document: some other kind of file under this name.
        if (at <= first) return "the file is not a Vellacord transcript";
        const auto [line, column] = documentPosition(bytes, at);
        const std::string where = "line " + std::to_string(line) + ", column " + std::to_string(column);
        // A string cut off just before a final newline fails at that newline and not at the end of
        // the bytes, so a remainder of blanks also counts as the end.
        if (at >= bytes.size() || bytes.find_first_not_of(documentBlank, at) == std::string_view::npos)
            return "the file is damaged: it ends too early, at " + where + ", as if it had been cut off";
        return "the file is damaged: it has a syntax error at " + where;
    } catch (const Json::exception&) {
        // The only other refusal of the parser: a number too large for a double.
        return "the file is damaged: it holds a number too large to read";
    }
    // One typical key is enough to recognise a bare transcript, so that one lacking the others is
    // called damaged and not foreign.
    const bool review = value.is_object() && value.contains("transcript");
    const bool bare = value.is_object() && (value.contains("source") || value.contains("segments") || value.contains("words"));
    if (!review && !bare) return "the file is not a Vellacord transcript";
    // Read without decode()'s fallback, so the error concerns the form the file has. For a damaged
    // review document decode() would report what is wrong with it as a bare transcript.
    try {
        if (review)
            fromJson(value);
        else
            Transcript::fromJson(value);
    } catch (const std::exception& error) {
        return "the file holds a Vellacord transcript, but part of it is missing or damaged (" +
               documentClause(error.what()) + ")";
    }
    // Not reached: bytes whose document reads returned at the start.
    return "the file is not a Vellacord transcript";
}

std::string ReviewDocument::unreadableReason(const platform::FileError& error) {
    switch (error.errorNumber()) {
    case ENOENT: return "the file is no longer there";
    case EACCES:
    case EPERM: return "you do not have permission to read the file";
    case EISDIR: return "it is a folder, not a file";
    // Other error numbers use the system's own text, made into a clause.
    default: return "the file could not be read (" + documentClause(std::strerror(error.errorNumber())) + ")";
    }
}

// The text is complete before the writer is called, so a failure to encode leaves an existing file
// as it was.
void ReviewDocument::save(const std::filesystem::path& path) const {
    // Every identifier is in it in clear: readable by its owner alone, wherever it is saved.
    FilePermissions::writeOwnerOnly(encoded(), path);
}

// Segments are derived wholly from the words, so this must run after the words have changed;
// whatever the segments held before is replaced.
void ReviewDocument::rebuildSegments() {
    transcript.segments =
        AppleTranscriber::merge(transcript.words, AppleTranscriber::segmentMaxGap, AppleTranscriber::segmentMaxLength);
}

} // namespace vellacord
