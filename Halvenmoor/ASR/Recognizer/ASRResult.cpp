/*
 * Converts transcription results to and from JSON and derives word timings from token timings. A
 * result's JSON is built from the JSON of its parts, with each token timing and the metrics
 * handling their own fields. Reading takes the same path backwards, and an error from a nested
 * part ends the whole read. Word grouping stands apart: it works on a list of token timings and
 * leaves the result untouched.
 */
#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"

#include <nlohmann/json.hpp>

namespace halvenmoor {

namespace {

// The marker takes three bytes in UTF-8, so its size(), not 1, is what must be removed from the
// front of a token.
constexpr std::string_view wordBoundary = "\u2581";

std::string trimmedOfSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Without this exit, text of only spaces and tabs would reach substr with npos as its start
    // and throw. Past it, find_last_not_of is sure to find something.
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A key that is present with the wrong type still throws from get; only a missing or null one
// gives nullopt.
template <typename T> std::optional<T> optionalKey(const nlohmann::json& value, const char* key) {
    if (const auto found = value.find(key); found != value.end() && !found->is_null()) {
        return found->get<T>();
    }
    return std::nullopt;
}

} // namespace

nlohmann::json TokenTiming::toJson() const {
    return {{"token", token},
            {"tokenId", tokenId},
            {"startTime", startTime},
            {"endTime", endTime},
            {"confidence", jsonDecimal(confidence)}};
}

TokenTiming TokenTiming::fromJson(const nlohmann::json& value) {
    return TokenTiming{value.at("token").get<std::string>(), value.at("tokenId").get<std::int64_t>(),
                       value.at("startTime").get<double>(), value.at("endTime").get<double>(),
                       value.at("confidence").get<float>()};
}

nlohmann::json WordTiming::toJson() const {
    return {{"word", word}, {"startTime", startTime}, {"endTime", endTime}};
}

WordTiming WordTiming::fromJson(const nlohmann::json& value) {
    return WordTiming{value.at("word").get<std::string>(), value.at("startTime").get<double>(),
                      value.at("endTime").get<double>()};
}

// Both operands are narrowed before the division, so the quotient is a 32-bit one. 30 seconds of
// audio processed in 1.5 seconds gives 20; zero over zero gives NaN.
float ASRResult::rtfx() const { return static_cast<float>(duration) / static_cast<float>(processingTime); }

ASRResult ASRResult::withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
                                   std::optional<std::vector<std::string>> applied) const {
    // Starting from a full copy carries over the confidence, durations, metrics and token timings,
    // so the timings still describe the tokens of the earlier text.
    ASRResult result = *this;
    result.text = std::move(newText);
    result.ctcDetectedTerms = std::move(detected);
    result.ctcAppliedTerms = std::move(applied);
    return result;
}

nlohmann::json ASRResult::toJson() const {
    nlohmann::json value = {{"text", text},
                            {"confidence", jsonDecimal(confidence)},
                            {"duration", duration},
                            {"processingTime", processingTime}};
    // An empty list is still written, as an empty array, so it stays distinct from absent timings
    // when read back.
    if (tokenTimings) {
        auto timings = nlohmann::json::array();
        for (const auto& timing : *tokenTimings) {
            timings.push_back(timing.toJson());
        }
        value["tokenTimings"] = std::move(timings);
    }
    if (performanceMetrics) {
        value["performanceMetrics"] = performanceMetrics->toJson();
    }
    if (ctcDetectedTerms) {
        value["ctcDetectedTerms"] = *ctcDetectedTerms;
    }
    if (ctcAppliedTerms) {
        value["ctcAppliedTerms"] = *ctcAppliedTerms;
    }
    return value;
}

ASRResult ASRResult::fromJson(const nlohmann::json& value) {
    ASRResult result;
    result.text = value.at("text").get<std::string>();
    result.confidence = value.at("confidence").get<float>();
    result.duration = value.at("duration").get<double>();
    result.processingTime = value.at("processingTime").get<double>();
    if (const auto found = value.find("tokenTimings"); found != value.end() && !found->is_null()) {
        std::vector<TokenTiming> timings;
        // get_ref throws if the value is not an array, where a plain loop over the JSON value
        // would also accept an object.
        for (const auto& timing : found->get_ref<const nlohmann::json::array_t&>()) {
            timings.push_back(TokenTiming::fromJson(timing));
        }
        result.tokenTimings = std::move(timings);
    }
    if (const auto found = value.find("performanceMetrics"); found != value.end() && !found->is_null()) {
        result.performanceMetrics = ASRPerformanceMetrics::fromJson(*found);
    }
    result.ctcDetectedTerms = optionalKey<std::vector<std::string>>(value, "ctcDetectedTerms");
    result.ctcAppliedTerms = optionalKey<std::vector<std::string>>(value, "ctcAppliedTerms");
    return result;
}

// Walks the tokens once, gathering one word in current. For " hel" (0.0 to 0.2), "lo" (0.2 to 0.4)
// and " world" (0.4 to 0.9) it returns "hello" from 0.0 to 0.4 and "world" from 0.4 to 0.9.
std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokenTimings) {
    std::vector<WordTiming> words;
    std::string current;
    double start = 0;
    double end = 0;
    // Closes the word in progress. Text that is empty, before or after trimming, adds no entry, so
    // a flush with nothing gathered does no harm.
    const auto flush = [&] {
        if (!current.empty()) {
            std::string word = trimmedOfSpacesAndTabs(current);
            if (!word.empty()) {
                words.push_back(WordTiming{std::move(word), start, end});
            }
        }
        current.clear();
    };
    for (const auto& timing : tokenTimings) {
        const std::string& token = timing.token;
        // Skipped tokens neither end the current word nor stretch its end time. The empty test
        // must also come before the calls to front() below, which need at least one character.
        if (token.empty() || token == "<blank>" || token == "<pad>") {
            continue;
        }
        if (token.starts_with(wordBoundary) || token.front() == ' ') {
            flush();
            // A token that is only a marker leaves current empty; the next plain token then takes
            // the last branch and sets its own start time.
            current = token.substr(token.front() == ' ' ? 1 : wordBoundary.size());
            start = timing.startTime;
            end = timing.endTime;
        } else if (!current.empty()) {
            current += token;
            // Only the end moves; the start stays that of the word's first token.
            end = timing.endTime;
        } else {
            current = token;
            start = timing.startTime;
            end = timing.endTime;
        }
    }
    // No later marker follows the last word, so it has to be closed here or it would be lost.
    flush();
    return words;
}

} // namespace halvenmoor
