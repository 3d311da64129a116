#pragma once
// The timed transcript every later step works on: readable segments, one entry per word (a
// word's index in `words` is its identity for findings, turns, decisions and the playhead), the
// provenance line and the language. Times are seconds from the beginning of the audio.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "VellacordCore/Transcription/TranscriptLanguage.hpp"

namespace vellacord {

struct DictionaryEntry;

/// The lower-case extensions of the audio and video files the application takes in: "m4a", "mp3",
/// "wav", "aif", "aiff", "aifc", "caf", "aac", "flac", "ogg", "opus", "mp4", "m4v", "mov", "webm",
/// "mkv" and "3gp". The watched folder and the redacted copy's name both go by it.
const std::set<std::string, std::less<>>& mediaFileExtensions();

/// One timed piece of text: a readable segment or a single word.
struct Segment {
    Segment() = default;
    Segment(double start, double end, std::string text, std::optional<std::string> speaker = std::nullopt)
        : start(start), end(end), text(std::move(text)), speaker(std::move(speaker)) {}

    double start = 0;
    double end = 0;
    std::string text;
    /// The raw label of the speaker step ("You" or a diarizer's label); absent when unknown.
    std::optional<std::string> speaker;

    /// Member-wise; texts compare as canonically equivalent Unicode, times by ==.
    bool operator==(const Segment& other) const;
};

struct Transcript {
    /// The audio file's name with its extension; for a redacted copy see redactedSource().
    std::string source;
    /// The transcription's locale identifier, such as "en-US".
    std::string locale;
    /// The provenance line: the engine and model label, to which later steps append "; …" notes.
    std::string engine;
    std::vector<Segment> segments;
    std::vector<Segment> words;
    std::optional<TranscriptLanguage> language;

    /// The title and source of a redacted copy.
    static constexpr std::string_view redactedName = "Redacted transcript";

    /// The `source` a redacted copy gets: "Redacted transcript." plus the extension (its case
    /// kept) for a media file, else "Redacted transcript".
    static std::string redactedSource(std::string_view source);

    /// The provenance line ends with "identifiers removed".
    bool isRedacted() const;
    /// "Redacted transcript" for a redacted copy, else `source`.
    std::string defaultTitle() const;
    /// The segments as SubRip subtitle text, raw speaker labels before the text.
    std::string srt() const;
    /// The segments as one tidied line of text.
    std::string plainText() const;

    /// Pretty-printed JSON with sorted keys; throws platform::JsonError for a non-finite number.
    std::string jsonData() const;
    /// Reads the bare transcript JSON; throws platform::JsonError naming the faulty key.
    static Transcript decode(std::string_view json);

    nlohmann::json toJson() const;
    /// `path` names the value in error messages ("transcript" inside a review document).
    static Transcript fromJson(const nlohmann::json& value, const std::string& path = {});

    /// The words with the personal dictionary's replacements (see Vocabulary::applyReplacements);
    /// unchanged when no word changed, else with every segment rebuilt from the new words.
    Transcript applyingVocabulary(const std::vector<DictionaryEntry>& entries) const;

    bool operator==(const Transcript& other) const;
};

nlohmann::json toJson(const Segment& segment);
Segment segmentFromJson(const nlohmann::json& value, const std::string& path);
nlohmann::json toJson(const TranscriptLanguage& language);
TranscriptLanguage transcriptLanguageFromJson(const nlohmann::json& value, const std::string& path);

} // namespace vellacord
