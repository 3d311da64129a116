// Fuzz target: the JSON forms of a transcription's results and timings (a result, its struct
// form, a segment, a word, the timings), all read from one value. Each reader fails with
// platform::JsonError or gives a record that writes and reads back as itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Ostrivox/Models/TranscriptionResult.hpp"
#include "Ostrivox/Models/TranscriptionTimings.hpp"
#include "Platform/Foundation/Json.hpp"

namespace {

// A record that reads must write: the check runs outside the reader's error handling.
template <class Read, class Check>
void readWhisperRecord(const nlohmann::json& value, Read read, Check check) {
    std::optional<decltype(read(value))> record;
    try {
        record.emplace(read(value));
    } catch (const platform::JsonError&) {
        return;
    }
    check(*record);
}

template <class Record, class Read>
void expectWhisperRoundTrip(const Record& record, Read read, const char* what) {
    if (!(read(ostrivox::toJson(record)) == record)) throw std::logic_error(std::string(what) + " changed on writing and reading back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (value.is_discarded()) return 0;
    readWhisperRecord(value, ostrivox::transcriptionTimingsFromJson, [](const ostrivox::TranscriptionTimings& timings) {
        expectWhisperRoundTrip(timings, ostrivox::transcriptionTimingsFromJson, "timings");
    });
    readWhisperRecord(value, ostrivox::wordTimingFromJson, [](const ostrivox::WordTiming& word) {
        expectWhisperRoundTrip(word, ostrivox::wordTimingFromJson, "a word");
    });
    readWhisperRecord(value, ostrivox::transcriptionSegmentFromJson, [](const ostrivox::TranscriptionSegment& segment) {
        expectWhisperRoundTrip(segment, ostrivox::transcriptionSegmentFromJson, "a segment");
    });
    readWhisperRecord(value, ostrivox::transcriptionResultStructFromJson, [](const ostrivox::TranscriptionResultStruct& result) {
        expectWhisperRoundTrip(result, ostrivox::transcriptionResultStructFromJson, "a result");
    });
    readWhisperRecord(value, ostrivox::transcriptionResultFromJson, [](const ostrivox::TranscriptionResult& result) {
        (void)result.allWords();
        if (ostrivox::toJson(ostrivox::transcriptionResultFromJson(ostrivox::toJson(result))) != ostrivox::toJson(result))
            throw std::logic_error("a result changed on writing and reading back");
    });
    return 0;
}
