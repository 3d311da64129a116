/*
 * Implements the lock-guarded transcription result and the JSON forms of everything nested in it.
 * Writing and reading mirror each other from the result down through segments to words and token
 * log probabilities, and both result types share the same segment helpers, differing only in how
 * they treat an absent seek time. Member functions and writers work on copies fetched through the
 * accessors, so no property lock is held while text or JSON is built. Readers fill local objects
 * and throw at the first bad value, so a caller never receives a half-read result.
 */
#include "Ostrivox/Models/TranscriptionResult.hpp"

#include "Ostrivox/Models/JsonCoding.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {
namespace {

std::int64_t totalTokenCount(const std::vector<TranscriptionSegment>& segments) {
    std::int64_t count = 0;
    for (const auto& segment : segments) count += static_cast<std::int64_t>(segment.tokens.size());
    return count;
}

// JSON keys must be strings, so each token id becomes decimal text: a map of 7 to -0.5 turns into
// {"7": -0.5}. An empty map still adds an empty object, which keeps the array in step with the
// list.
nlohmann::json tokenLogProbsToJson(const std::vector<std::map<std::int64_t, float>>& logProbs) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& perToken : logProbs) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [id, logProb] : perToken) object[std::to_string(id)] = json::number(logProb, "tokenLogProbs");
        array.push_back(std::move(object));
    }
    return array;
}

std::vector<std::map<std::int64_t, float>> tokenLogProbsFromJson(const nlohmann::json& value) {
    if (!value.is_array()) throw platform::JsonError("Wrong type for key \"tokenLogProbs\": expected an array");
    std::vector<std::map<std::int64_t, float>> result;
    for (const auto& perToken : value) {
        if (!perToken.is_object()) throw platform::JsonError("Wrong type for key \"tokenLogProbs\": expected objects");
        std::map<std::int64_t, float> entry;
        for (const auto& [key, logProb] : perToken.items()) {
            std::int64_t id = 0;
            const auto parsed = std::from_chars(key.data(), key.data() + key.size(), id);
            // from_chars stops at the first character that does not fit, so success alone is not
            // enough: "12a" yields 12 with the pointer left at "a". Requiring the pointer to reach
            // the end rejects it. Empty keys and ids beyond 64 bits fail through the error code.
            if (parsed.ec != std::errc() || parsed.ptr != key.data() + key.size())
                throw platform::JsonError("Key \"tokenLogProbs\" holds a token id that is not a number: " + key);
            // Two spellings of one id, such as "07" and "7", land on the same map entry, and the
            // one visited later wins.
            entry[id] = json::toFloat(logProb, "tokenLogProbs");
        }
        result.push_back(std::move(entry));
    }
    return result;
}

// Used by both result readers. One bad segment makes the whole read throw; none is skipped.
std::vector<TranscriptionSegment> segmentsFromJson(const nlohmann::json& object) {
    const auto& value = json::field(object, "segments");
    if (!value.is_array()) throw platform::JsonError("Wrong type for key \"segments\": expected an array");
    std::vector<TranscriptionSegment> segments;
    for (const auto& segment : value) segments.push_back(transcriptionSegmentFromJson(segment));
    return segments;
}

nlohmann::json segmentsToJson(const std::vector<TranscriptionSegment>& segments) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& segment : segments) array.push_back(toJson(segment));
    return array;
}

nlohmann::json seekTimeToJson(std::optional<float> seekTime) {
    // The null arm serves TranscriptionResult, whose reader insists on the key. The struct writer
    // calls this only when a seek time is present.
    return seekTime ? json::number(*seekTime, "seekTime") : nlohmann::json(nullptr);
}

} // namespace

TranscriptionResult::TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments, std::string language,
                                         TranscriptionTimings timings, std::optional<float> seekTime)
    : text_(std::move(text)), segments_(std::move(segments)), language_(std::move(language)), timings_(timings),
      seekTime_(std::nullopt) {
    // The seek time lock starts out absent and receives its value through the ordinary setter,
    // once all five locks exist.
    setSeekTime(seekTime);
}

std::vector<WordTiming> TranscriptionResult::allWords() const {
    std::vector<WordTiming> words;
    // segments() returns a copy that lives for the whole loop, so another thread may replace the
    // list meanwhile without disturbing the iteration.
    for (const auto& segment : segments())
        if (segment.words) words.insert(words.end(), segment.words->begin(), segment.words->end());
    return words;
}

void TranscriptionResult::logSegments() const {
    // Taking one copy keeps the size and the indexed elements consistent. Calling segments()
    // inside the loop would copy the list each time and could see it change between two indexes.
    const auto list = segments();
    for (std::size_t index = 0; index < list.size(); ++index) {
        const auto& segment = list[index];
        quorbel::Logging::debug("[Segment " + std::to_string(index) + "] [" + quorbel::formatFixed(segment.start, 2) +
                                " --> " + quorbel::formatFixed(segment.end, 2) + "] " + segment.text);
    }
}

void TranscriptionResult::logTimings() const {
    // Timings and segments are read under separate locks, so the report and its token count belong
    // together only if nobody writes between the two reads.
    quorbel::Logging::info(timings().report(totalTokenCount(segments())));
}

std::string description(TranscriptionState state) {
    switch (state) {
    case TranscriptionState::convertingAudio: return "Converting Audio";
    case TranscriptionState::transcribing: return "Transcribing";
    case TranscriptionState::finished: return "Finished";
    }
    return "";
}

nlohmann::json toJson(const WordTiming& word) {
    // The numbers go through json::number because JSON has no form for NaN or infinity; nlohmann
    // would write them as null, which the reader does not accept as a float.
    return {{"word", word.word},
            {"tokens", word.tokens},
            {"start", json::number(word.start, "start")},
            {"end", json::number(word.end, "end")},
            {"probability", json::number(word.probability, "probability")}};
}

WordTiming wordTimingFromJson(const nlohmann::json& object) {
    // The values are matched to the members by position. The last three are all floats, so
    // swapping two of them would still compile and silently mix up start, end and probability.
    return WordTiming{json::requiredString(object, "word"), json::requiredIntegers(object, "tokens"),
                      json::requiredFloat(object, "start"), json::requiredFloat(object, "end"),
                      json::requiredFloat(object, "probability")};
}

nlohmann::json toJson(const TranscriptionSegment& segment) {
    nlohmann::json object = {{"id", segment.id},
                             {"seek", segment.seek},
                             {"start", json::number(segment.start, "start")},
                             {"end", json::number(segment.end, "end")},
                             {"text", segment.text},
                             {"tokens", segment.tokens},
                             {"tokenLogProbs", tokenLogProbsToJson(segment.tokenLogProbs)},
                             {"temperature", json::number(segment.temperature, "temperature")},
                             {"avgLogprob", json::number(segment.avgLogprob, "avgLogprob")},
                             {"compressionRatio", json::number(segment.compressionRatio, "compressionRatio")},
                             {"noSpeechProb", json::number(segment.noSpeechProb, "noSpeechProb")}};
    // Absent words and an empty word list are different states: the first leaves the key out, the
    // second writes an empty array.
    if (segment.words) {
        nlohmann::json words = nlohmann::json::array();
        for (const auto& word : *segment.words) words.push_back(toJson(word));
        object["words"] = std::move(words);
    }
    return object;
}

TranscriptionSegment transcriptionSegmentFromJson(const nlohmann::json& object) {
    TranscriptionSegment segment;
    segment.id = json::requiredInteger(object, "id");
    segment.seek = json::requiredInteger(object, "seek");
    segment.start = json::requiredFloat(object, "start");
    segment.end = json::requiredFloat(object, "end");
    segment.text = json::requiredString(object, "text");
    segment.tokens = json::requiredIntegers(object, "tokens");
    segment.tokenLogProbs = tokenLogProbsFromJson(json::field(object, "tokenLogProbs"));
    segment.temperature = json::requiredFloat(object, "temperature");
    segment.avgLogprob = json::requiredFloat(object, "avgLogprob");
    segment.compressionRatio = json::requiredFloat(object, "compressionRatio");
    segment.noSpeechProb = json::requiredFloat(object, "noSpeechProb");
    if (const auto* words = json::optionalField(object, "words")) {
        if (!words->is_array()) throw platform::JsonError("Wrong type for key \"words\": expected an array");
        // Creating the vector before the loop lets an empty array read back as an empty list, not
        // as absent words. Equality of segments tells the two apart.
        segment.words.emplace();
        for (const auto& word : *words) segment.words->push_back(wordTimingFromJson(word));
    }
    return segment;
}

nlohmann::json toJson(const TranscriptionResult& result) {
    // Each accessor locks and copies its own property, so the five values form one consistent
    // picture only while no other thread is changing the result.
    nlohmann::json object = nlohmann::json::object();
    object["text"] = result.text();
    object["segments"] = segmentsToJson(result.segments());
    object["language"] = result.language();
    object["timings"] = toJson(result.timings());
    object["seekTime"] = seekTimeToJson(result.seekTime());
    return object;
}

TranscriptionResult transcriptionResultFromJson(const nlohmann::json& object) {
    auto text = json::requiredString(object, "text");
    auto segments = segmentsFromJson(object);
    auto language = json::requiredString(object, "language");
    auto timings = transcriptionTimingsFromJson(json::field(object, "timings"));
    json::field(object, "seekTime");  // the key is required, its value may be null
    auto seekTime = json::optionalFloat(object, "seekTime");
    // The parts are read into locals first, so the locked object is constructed only after every
    // field has been accepted.
    return TranscriptionResult(std::move(text), std::move(segments), std::move(language), timings, seekTime);
}

nlohmann::json toJson(const TranscriptionResultStruct& result) {
    nlohmann::json object = {{"text", result.text},
                             {"segments", segmentsToJson(result.segments)},
                             {"language", result.language},
                             {"timings", toJson(result.timings)}};
    // Without a seek time the key is missing, so transcriptionResultFromJson rejects this output.
    // The other direction works: the null written for a TranscriptionResult is read by the struct
    // reader as absent.
    if (result.seekTime) object["seekTime"] = seekTimeToJson(result.seekTime);
    return object;
}

TranscriptionResultStruct transcriptionResultStructFromJson(const nlohmann::json& object) {
    TranscriptionResultStruct result;
    result.text = json::requiredString(object, "text");
    result.segments = segmentsFromJson(object);
    result.language = json::requiredString(object, "language");
    result.timings = transcriptionTimingsFromJson(json::field(object, "timings"));
    result.seekTime = json::optionalFloat(object, "seekTime");
    return result;
}

} // namespace ostrivox
