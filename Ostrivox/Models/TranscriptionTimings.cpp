/*
 * Turns the pipeline's collected timings into a readable report and into JSON and back. Both JSON
 * directions walk the same table of keys and member pointers, so they cannot disagree about names,
 * and a field missing from the table is neither written nor read. The report instead picks its
 * fields by hand, deriving averages, rates and shares, and leaves the two specialization times
 * out.
 */
#include "Ostrivox/Models/TranscriptionTimings.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "Ostrivox/Models/JsonCoding.hpp"
#include "Ostrivox/Utilities/NumberText.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {
namespace {

using TimingField = std::pair<const char*, double TranscriptionTimings::*>;

// Every field with its key, in field order.
constexpr std::array<TimingField, 33> timingFields{{
    {"pipelineStart", &TranscriptionTimings::pipelineStart},
    {"firstTokenTime", &TranscriptionTimings::firstTokenTime},
    {"inputAudioSeconds", &TranscriptionTimings::inputAudioSeconds},
    {"modelLoading", &TranscriptionTimings::modelLoading},
    {"prewarmLoadTime", &TranscriptionTimings::prewarmLoadTime},
    {"encoderLoadTime", &TranscriptionTimings::encoderLoadTime},
    {"decoderLoadTime", &TranscriptionTimings::decoderLoadTime},
    {"encoderSpecializationTime", &TranscriptionTimings::encoderSpecializationTime},
    {"decoderSpecializationTime", &TranscriptionTimings::decoderSpecializationTime},
    {"tokenizerLoadTime", &TranscriptionTimings::tokenizerLoadTime},
    {"audioLoading", &TranscriptionTimings::audioLoading},
    {"audioProcessing", &TranscriptionTimings::audioProcessing},
    {"logmels", &TranscriptionTimings::logmels},
    {"encoding", &TranscriptionTimings::encoding},
    {"decodingInit", &TranscriptionTimings::decodingInit},
    {"decodingLoop", &TranscriptionTimings::decodingLoop},
    {"decodingPredictions", &TranscriptionTimings::decodingPredictions},
    {"decodingFiltering", &TranscriptionTimings::decodingFiltering},
    {"decodingSampling", &TranscriptionTimings::decodingSampling},
    {"decodingFallback", &TranscriptionTimings::decodingFallback},
    {"decodingWindowing", &TranscriptionTimings::decodingWindowing},
    {"decodingKvCaching", &TranscriptionTimings::decodingKvCaching},
    {"decodingWordTimestamps", &TranscriptionTimings::decodingWordTimestamps},
    {"decodingNonPrediction", &TranscriptionTimings::decodingNonPrediction},
    {"totalAudioProcessingRuns", &TranscriptionTimings::totalAudioProcessingRuns},
    {"totalLogmelRuns", &TranscriptionTimings::totalLogmelRuns},
    {"totalEncodingRuns", &TranscriptionTimings::totalEncodingRuns},
    {"totalDecodingLoops", &TranscriptionTimings::totalDecodingLoops},
    {"totalKVUpdateRuns", &TranscriptionTimings::totalKVUpdateRuns},
    {"totalTimestampAlignmentRuns", &TranscriptionTimings::totalTimestampAlignmentRuns},
    {"totalDecodingFallbacks", &TranscriptionTimings::totalDecodingFallbacks},
    {"totalDecodingWindows", &TranscriptionTimings::totalDecodingWindows},
    {"fullPipeline", &TranscriptionTimings::fullPipeline},
}};

} // namespace

std::string TranscriptionTimings::report(std::int64_t totalTokens) const {
    // The reference for the percentages, in milliseconds, while the stages are passed in seconds.
    // Taking the larger value keeps it usable when fullPipeline has not been filled in: a loop of
    // 8 and a pipeline of 0 give 8000, a loop of 8 and a pipeline of 10 give 10000.
    const double total = std::max(decodingLoop, fullPipeline) * 1000;
    auto stage = [total](double seconds, double runs) { return quorbel::Logging::formatTimeWithPercentage(seconds, runs, total); };
    auto f2 = [](double value) { return quorbel::formatFixed(value, 2); };
    auto f3 = [](double value) { return quorbel::formatFixed(value, 3); };
    // Processing time per second of audio: 10 seconds of work on 40 seconds of audio give 0.250,
    // and the speed factor below is its inverse, 4.000. As with the other quotients here, a zero
    // divisor yields infinity or NaN instead of stopping the program.
    const double realTime = fullPipeline / inputAudioSeconds;

    std::string text;
    text += "---- Transcription Timings ----\nAudio Load:          " + stage(audioLoading, 1);
    text += "\nAudio Processing:    " + stage(audioProcessing, totalAudioProcessingRuns);
    text += "\nMels:                " + stage(logmels, totalLogmelRuns);
    text += "\nEncoding:            " + stage(encoding, totalEncodingRuns);
    text += "\nMatrices Init:       " + stage(decodingInit, 1);
    text += "\nDecoding:            " + stage(decodingPredictions, totalDecodingLoops);
    text += "\nNon-inference:       " + stage(decodingNonPrediction, totalDecodingLoops);
    text += "\n- Logit Filtering:   " + stage(decodingFiltering, totalDecodingLoops);
    text += "\n- Sampling:          " + stage(decodingSampling, totalDecodingLoops);
    text += "\n- Kv Caching:        " + stage(decodingKvCaching, totalKVUpdateRuns);
    text += "\n- Word Timestamps:   " + stage(decodingWordTimestamps, totalTimestampAlignmentRuns);
    // Word timestamps have their own line above, so their share is taken out of windowing and not
    // shown twice: 3.0 and 1.2 seconds leave 1.8.
    text += "\n- Windowing:         " + stage(decodingWindowing - decodingWordTimestamps, totalDecodingWindows);
    text += "\nFallbacks:           " + stage(decodingFallback, totalDecodingFallbacks);
    text += "\nDecoding Full Loop:  " + stage(decodingLoop, totalDecodingLoops);
    text += "\n-------------------------------\nModel Load Time:               " + f2(modelLoading);
    // From here on the unit of a line is written at the start of the next append. A line inserted
    // or moved must therefore bring along the unit of the line before it; after a plain count such
    // as the audio windows, the next append starts with the line break alone.
    text += " seconds\n- Prewarm:                     " + f2(prewarmLoadTime);
    text += " seconds\n- Encoder:                     " + f2(encoderLoadTime);
    text += " seconds\n- Decoder:                     " + f2(decoderLoadTime);
    text += " seconds\n- Tokenizer:                   " + f2(tokenizerLoadTime);
    text += " seconds\nInference Duration (Global):   " + f2(fullPipeline);
    // The average divides by the audio processing runs, the number printed on the next line, and
    // not by totalDecodingWindows: 8 seconds over 4 runs give 2.00.
    text += " seconds\n- Decoding Loop (Avg/window):  " + f2(decodingLoop / totalAudioProcessingRuns);
    text += " seconds\n- Audio Windows:               " + f2(totalAudioProcessingRuns);
    // Both values are points in time, so only their difference means anything and they must come
    // from the same clock: 100.75 minus 100.25 gives 0.50.
    text += "\nTime to first token:           " + f2(firstTokenTime - pipelineStart);
    text += " seconds\nTotal Tokens:                  " + std::to_string(totalTokens);
    // The rate counts decoding loops, not the totalTokens argument printed above, and divides by
    // the whole pipeline's time: 200 loops in 10 seconds give 20.00.
    text += "\nTokens per Second:             " + f2(totalDecodingLoops / fullPipeline);
    text += " tok/s\nReal Time Factor:              " + f3(realTime);
    text += "\nSpeed Factor:                  " + f3(1 / realTime);
    text += "\nFallbacks:                     " + shortestDoubleText(totalDecodingFallbacks);
    return text;
}

nlohmann::json toJson(const TranscriptionTimings& timings) {
    nlohmann::json object = nlohmann::json::object();
    // The array's size is fixed at 33, so a new entry needs a larger size as well. A size above
    // the number of entries would leave null keys and null member pointers for this loop to use.
    for (const auto& [key, member] : timingFields) object[key] = json::number(timings.*member, key);
    return object;
}

TranscriptionTimings transcriptionTimingsFromJson(const nlohmann::json& object) {
    TranscriptionTimings timings;
    // Every key in the table is required, so adding a field there makes JSON written before the
    // change unreadable.
    for (const auto& [key, member] : timingFields) timings.*member = json::requiredDouble(object, key);
    return timings;
}

} // namespace ostrivox
