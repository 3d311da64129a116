/*
 * Turns clip times into sample ranges, fills in the defaults that depend on other arguments, and
 * converts the options to and from JSON. Writer and reader mirror each other key by key, so a
 * field added to the struct must be added to both or a round trip loses it. Neither of them calls
 * makeDecodingOptions: a stored record comes back with the values it was written with.
 */
#include "Ostrivox/Models/DecodingOptions.hpp"

#include <cmath>

#include "Ostrivox/Models/JsonCoding.hpp"

namespace ostrivox {
namespace {

// 1.5 seconds gives 24000. A finite negative time keeps its negative index: -1 second gives
// -16000, not 0.
std::int64_t clipSampleIndex(float seconds, std::int64_t totalSamples) {
    const float scaled = std::round(seconds * 16000.0f);
    // NaN must be caught first: it fails both comparisons below and would reach the cast, where
    // converting it to an integer is undefined behaviour.
    if (std::isnan(scaled)) return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (scaled >= 9223372036854775808.0f) return totalSamples;
    // The test is strict because -2^63 itself still fits in the integer. Negative infinity ends
    // here, positive infinity one test earlier.
    if (scaled < -9223372036854775808.0f) return 0;
    return static_cast<std::int64_t>(scaled);
}

} // namespace

// With 80000 samples, the times 1, 2 and 3 become 16000, 32000 and 48000; the odd count appends
// 80000, giving the clips (16000, 32000) and (48000, 80000).
std::vector<std::pair<std::int64_t, std::int64_t>> DecodingOptions::seekClips(std::int64_t totalSamples) const {
    std::vector<std::int64_t> indexes;
    indexes.reserve(clipTimestamps.size() + 1);
    for (float seconds : clipTimestamps) indexes.push_back(clipSampleIndex(seconds, totalSamples));
    // Has to run before the odd-count step: an empty list becomes 0, then 0 and totalSamples,
    // which is one clip over the whole recording. In the other order the lone 0 would stay
    // unpaired and give no clip.
    if (indexes.empty()) indexes.push_back(0);
    if (indexes.size() % 2 == 1) indexes.push_back(totalSamples);
    std::vector<std::pair<std::int64_t, std::int64_t>> clips;
    for (std::size_t index = 0; index + 1 < indexes.size(); index += 2) clips.emplace_back(indexes[index], indexes[index + 1]);
    return clips;
}

// The three fields are overwritten even when the derived argument is absent, so values set on base
// are lost. A base with 4 workers and no derived count comes back with 16; pass such values
// through derived instead.
DecodingOptions makeDecodingOptions(DecodingOptions base, const DecodingOptionsDerived& derived) {
    base.detectLanguage = derived.detectLanguage.value_or(!base.usePrefillPrompt);
    base.suppressTokens = derived.suppressTokens.value_or(std::vector<std::int64_t>{});
    base.concurrentWorkerCount = derived.concurrentWorkerCount.value_or(16);
    return base;
}

nlohmann::json toJson(const DecodingOptions& options) {
    // Floats go through the json helpers because nlohmann dumps NaN and infinity as null, which
    // the reader would take for an absent value in an optional field.
    nlohmann::json object = {
        {"verbose", options.verbose},
        {"task", toJson(options.task)},
        {"temperature", json::number(options.temperature, "temperature")},
        {"temperatureIncrementOnFallback", json::number(options.temperatureIncrementOnFallback, "temperatureIncrementOnFallback")},
        {"temperatureFallbackCount", options.temperatureFallbackCount},
        {"sampleLength", options.sampleLength},
        {"topK", options.topK},
        {"usePrefillPrompt", options.usePrefillPrompt},
        {"detectLanguage", options.detectLanguage},
        {"skipSpecialTokens", options.skipSpecialTokens},
        {"withoutTimestamps", options.withoutTimestamps},
        {"wordTimestamps", options.wordTimestamps},
        {"clipTimestamps", json::floats(options.clipTimestamps, "clipTimestamps")},
        {"windowClipTime", json::number(options.windowClipTime, "windowClipTime")},
        {"suppressBlank", options.suppressBlank},
        {"suppressTokens", options.suppressTokens},
        {"concurrentWorkerCount", options.concurrentWorkerCount},
    };
    auto putFloat = [&](const char* key, const std::optional<float>& value) {
        if (value) object[key] = json::number(*value, key);
    };
    if (options.language) object["language"] = *options.language;
    putFloat("maxInitialTimestamp", options.maxInitialTimestamp);
    if (options.maxWindowSeek) object["maxWindowSeek"] = *options.maxWindowSeek;
    // A present but empty list is written as [], which stays distinct from a missing key.
    if (options.promptTokens) object["promptTokens"] = *options.promptTokens;
    if (options.prefixTokens) object["prefixTokens"] = *options.prefixTokens;
    putFloat("compressionRatioThreshold", options.compressionRatioThreshold);
    putFloat("logProbThreshold", options.logProbThreshold);
    putFloat("firstTokenLogProbThreshold", options.firstTokenLogProbThreshold);
    putFloat("noSpeechThreshold", options.noSpeechThreshold);
    if (options.chunkingStrategy) object["chunkingStrategy"] = toJson(*options.chunkingStrategy);
    return object;
}

// Starts from the struct's defaults but assigns every field, so no default survives: a missing
// required key throws and a missing optional key clears the field.
DecodingOptions decodingOptionsFromJson(const nlohmann::json& object) {
    DecodingOptions options;
    options.verbose = json::requiredBool(object, "verbose");
    options.task = decodingTaskFromJson(json::field(object, "task"));
    options.language = json::optionalString(object, "language");
    options.temperature = json::requiredFloat(object, "temperature");
    options.temperatureIncrementOnFallback = json::requiredFloat(object, "temperatureIncrementOnFallback");
    options.temperatureFallbackCount = json::requiredInteger(object, "temperatureFallbackCount");
    options.sampleLength = json::requiredInteger(object, "sampleLength");
    options.topK = json::requiredInteger(object, "topK");
    options.usePrefillPrompt = json::requiredBool(object, "usePrefillPrompt");
    // Taken as stored, not derived again from usePrefillPrompt.
    options.detectLanguage = json::requiredBool(object, "detectLanguage");
    options.skipSpecialTokens = json::requiredBool(object, "skipSpecialTokens");
    options.withoutTimestamps = json::requiredBool(object, "withoutTimestamps");
    options.wordTimestamps = json::requiredBool(object, "wordTimestamps");
    options.maxInitialTimestamp = json::optionalFloat(object, "maxInitialTimestamp");
    options.maxWindowSeek = json::optionalInteger(object, "maxWindowSeek");
    options.clipTimestamps = json::requiredFloats(object, "clipTimestamps");
    options.windowClipTime = json::requiredFloat(object, "windowClipTime");
    options.promptTokens = json::optionalIntegers(object, "promptTokens");
    options.prefixTokens = json::optionalIntegers(object, "prefixTokens");
    options.suppressBlank = json::requiredBool(object, "suppressBlank");
    options.suppressTokens = json::requiredIntegers(object, "suppressTokens");
    // A missing key replaces the default of 2.4 with no value, so a threshold that was switched
    // off before writing stays off after reading. The same holds for the three thresholds below.
    options.compressionRatioThreshold = json::optionalFloat(object, "compressionRatioThreshold");
    options.logProbThreshold = json::optionalFloat(object, "logProbThreshold");
    options.firstTokenLogProbThreshold = json::optionalFloat(object, "firstTokenLogProbThreshold");
    options.noSpeechThreshold = json::optionalFloat(object, "noSpeechThreshold");
    options.concurrentWorkerCount = json::requiredInteger(object, "concurrentWorkerCount");
    if (const auto* strategy = json::optionalField(object, "chunkingStrategy"))
        options.chunkingStrategy = chunkingStrategyFromJson(*strategy);
    return options;
}

} // namespace ostrivox
