#pragma once
// What the Whisper pipeline hands its callers: word timings, segments, the result of one
// transcription (shared between threads, each property behind its own lock) and its value twin,
// the progress snapshot of a window being decoded, and the coarse transcription state.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Ostrivox/Models/TranscriptionTimings.hpp"
#include "QuorbelCore/Utilities/ConcurrencyUtilities.hpp"

namespace ostrivox {

struct WordTiming {
    std::string word{};
    std::vector<std::int64_t> tokens{};
    float start = 0;
    float end = 0;
    float probability = 0;

    float duration() const { return end - start; }
    bool operator==(const WordTiming&) const = default;
};

struct TranscriptionSegment {
    std::int64_t id = 0;
    /// Sample position (16 kHz) of the window the segment came from.
    std::int64_t seek = 0;
    float start = 0;
    float end = 0;
    std::string text{};
    std::vector<std::int64_t> tokens{};
    /// One map per token: token id to its log probability.
    std::vector<std::map<std::int64_t, float>> tokenLogProbs{};
    float temperature = 0;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    std::optional<std::vector<WordTiming>> words{};

    float duration() const { return end - start; }
    bool operator==(const TranscriptionSegment&) const = default;
};

/// The result of transcribing one piece of audio. Copies share nothing but each property's lock;
/// every read or write of a property happens under that property's lock.
class TranscriptionResult {
public:
    TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments, std::string language,
                        TranscriptionTimings timings, std::optional<float> seekTime = std::nullopt);

    std::string text() const { return text_.wrappedValue(); }
    void setText(std::string value) { text_.setWrappedValue(std::move(value)); }
    std::vector<TranscriptionSegment> segments() const { return segments_.wrappedValue(); }
    void setSegments(std::vector<TranscriptionSegment> value) { segments_.setWrappedValue(std::move(value)); }
    template <class Change> void modifySegments(Change&& change) { segments_.modify(std::forward<Change>(change)); }
    std::string language() const { return language_.wrappedValue(); }
    void setLanguage(std::string value) { language_.setWrappedValue(std::move(value)); }
    TranscriptionTimings timings() const { return timings_.wrappedValue(); }
    void setTimings(TranscriptionTimings value) { timings_.setWrappedValue(std::move(value)); }
    template <class Change> void modifyTimings(Change&& change) { timings_.modify(std::forward<Change>(change)); }
    std::optional<float> seekTime() const { return seekTime_.wrappedValue(); }
    void setSeekTime(std::optional<float> value) { seekTime_.setWrappedValue(value); }

    /// Every word of every segment, in order; segments without words add nothing.
    std::vector<WordTiming> allWords() const;
    /// One debug line per segment: "[Segment i] [start --> end] text", i its list position.
    void logSegments() const;
    /// The timings report, at info level.
    void logTimings() const;

private:
    quorbel::PropertyLock<std::string> text_;
    quorbel::PropertyLock<std::vector<TranscriptionSegment>> segments_;
    quorbel::PropertyLock<std::string> language_;
    quorbel::PropertyLock<TranscriptionTimings> timings_;
    quorbel::PropertyLock<std::optional<float>> seekTime_;
};

/// The same five fields, held directly.
struct TranscriptionResultStruct {
    std::string text{};
    std::vector<TranscriptionSegment> segments{};
    std::string language{};
    TranscriptionTimings timings{};
    std::optional<float> seekTime{};

    bool operator==(const TranscriptionResultStruct&) const = default;
};

/// A snapshot handed to the decoder's progress callback.
struct TranscriptionProgress {
    TranscriptionTimings timings{};
    std::string text{};
    std::vector<std::int64_t> tokens{};
    std::optional<float> temperature{};
    std::optional<float> avgLogprob{};
    std::optional<float> compressionRatio{};
    std::int64_t windowId = 0;

    bool operator==(const TranscriptionProgress&) const = default;
};

enum class TranscriptionState { convertingAudio, transcribing, finished };

/// "Converting Audio", "Transcribing", "Finished".
std::string description(TranscriptionState state);

/// JSON forms; every key is the field's name. Readers throw platform::JsonError when a required
/// key is missing or a value has the wrong type; writers refuse non-finite numbers.
nlohmann::json toJson(const WordTiming& word);
WordTiming wordTimingFromJson(const nlohmann::json& json);
/// "words" is left out when absent.
nlohmann::json toJson(const TranscriptionSegment& segment);
TranscriptionSegment transcriptionSegmentFromJson(const nlohmann::json& json);
/// All five keys; an absent seek time is written as null. Reading requires all five keys.
nlohmann::json toJson(const TranscriptionResult& result);
TranscriptionResult transcriptionResultFromJson(const nlohmann::json& json);
/// An absent seek time is left out; a missing or null "seekTime" reads as absent.
nlohmann::json toJson(const TranscriptionResultStruct& result);
TranscriptionResultStruct transcriptionResultStructFromJson(const nlohmann::json& json);

} // namespace ostrivox
