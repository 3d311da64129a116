/*
 * Transcribes audio in stages: samples go through a preprocessor model to features, through an
 * encoder model to CTC scores, and then to token ids, decoded text and finally tags split from the
 * spoken words. The transcribe overloads are thin wrappers around transcribeDetailed, which runs
 * the stages in order under one lock. The frame count settled during encoding travels with the
 * scores, so that decoding stops where the valid output ends. A model that lacks its expected
 * output ends the run with an ASRError.
 */
#include "Halvenmoor/ASR/SenseVoice/SenseVoiceManager.hpp"

#include <algorithm>
#include <cstring>

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/ML/BestTokenIds.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"

namespace halvenmoor {

namespace fs = std::filesystem;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

const AppLogger& logger() {
    static const AppLogger shared("SenseVoiceManager");
    return shared;
}

// The encoder takes its length, language and text-norm inputs as arrays, so a single number is
// wrapped in a one-element array.
std::shared_ptr<MLMultiArray> int32Scalar(std::int32_t value) {
    auto array = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, MLMultiArrayDataType::int32);
    array->data<std::int32_t>()[0] = value;
    return array;
}

/// Tags name a language (or the absence of speech) when they are one of these.
bool isLanguageTag(const std::string& tag) {
    return tag == "zh" || tag == "en" || tag == "yue" || tag == "ja" || tag == "ko" || tag == "nospeech";
}

} // namespace

SenseVoiceManager::SenseVoiceManager(SenseVoiceModels models, std::int32_t language, std::int32_t textNorm)
    : models_(std::move(models)), language_(language), textNorm_(textNorm) {}

std::unique_ptr<SenseVoiceManager> SenseVoiceManager::load(SenseVoiceEncoderPrecision precision,
                                                           const DownloadProgressHandler& progressHandler,
                                                           const platform::CancellationToken& token) {
    return std::make_unique<SenseVoiceManager>(SenseVoiceModels::downloadAndLoad(precision, progressHandler, token),
                                               SenseVoiceConfig::defaultLanguage, SenseVoiceConfig::defaultTextNorm);
}

std::string SenseVoiceManager::transcribe(const fs::path& audioURL) {
    // The file is converted to samples before the lock is taken, so a slow file does not hold up
    // another transcription.
    const AudioConverter converter;
    return transcribeDetailed(converter.resampleAudioFile(audioURL)).text;
}

std::string SenseVoiceManager::transcribe(const std::vector<float>& audio) { return transcribeDetailed(audio).text; }

SenseVoiceTranscription SenseVoiceManager::transcribeDetailed(const std::vector<float>& audio) {
    // Held through all the stages, so one manager runs a single transcription at a time. This is
    // the one place in these methods that locks; the wrappers rely on it.
    std::lock_guard guard(mutex_);
    const auto features = preprocess(audio);
    const auto [logits, validFrames] = encode(*features);
    const auto ids = collapsedTokenIds(*logits, validFrames);
    return parseTags(decodeCtcTokenIds(ids, models_.vocabulary));
}

std::shared_ptr<MLMultiArray> SenseVoiceManager::preprocess(const std::vector<float>& audio) {
    auto waveform = std::make_shared<MLMultiArray>(
        std::vector<std::int64_t>{1, static_cast<std::int64_t>(audio.size())}, MLMultiArrayDataType::float32);
    float* samples = waveform->data<float>();
    // Scales each sample by waveformScale on the way in, leaving the caller's audio unchanged.
    for (std::size_t index = 0; index < audio.size(); ++index)
        samples[index] = audio[index] * SenseVoiceConfig::waveformScale;
    platform::MLDictionaryFeatureProvider input;
    input.set("waveform", platform::MLFeatureValue(waveform));
    auto features = models_.preprocessor->prediction(input).multiArray("features");
    // Throwing here lets transcribeDetailed dereference the result without a null check.
    if (!features) throw ASRError::processingFailed("SenseVoice preprocessor produced no `features`");
    return features;
}

std::pair<std::shared_ptr<MLMultiArray>, int> SenseVoiceManager::encode(const MLMultiArray& features) {
    using SenseVoiceConfig::featureDim;
    // The frame count is read from axis 1, so an array with fewer than two axes has to be refused
    // first.
    if (features.shape().size() < 2) throw ASRError::processingFailed("SenseVoice preprocessor produced no `features`");
    int frames = static_cast<int>(features.shape()[1]);
    // Audio that is too long is not an error: the leading frames are kept, the rest is dropped and
    // a warning is logged.
    if (frames > SenseVoiceConfig::maxFrames) {
        logger().warning("Audio exceeds max length; truncating " + std::to_string(frames) + " \u2192 " +
                         std::to_string(SenseVoiceConfig::maxFrames) + " frames");
        frames = SenseVoiceConfig::maxFrames;
    }
    // Chosen after the truncation, so the bucket is never picked for more than maxFrames. The
    // speech array takes the bucket's length, while the real frame count goes in separately as
    // speech_lengths.
    const int bucket = SenseVoiceConfig::pickBucket(frames);
    auto speech = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, bucket, featureDim},
                                                 MLMultiArrayDataType::float32);
    // Taking the smaller count keeps the copy from reading beyond the features when they hold
    // fewer values than the shape suggests. The copy is flat, so frames line up only if each
    // feature row is featureDim wide.
    const std::size_t count =
        std::min(static_cast<std::size_t>(frames) * static_cast<std::size_t>(featureDim), features.count());
    if (features.dataType() == MLMultiArrayDataType::float32 && features.isContiguous()) {
        // Features of no frames have no storage at all to copy from.
        if (count > 0) std::memcpy(speech->data<float>(), features.data<float>(), count * sizeof(float));
    } else {
        // Other data types, or storage with gaps, cannot be copied as one block, so the values are
        // read and converted one by one.
        float* destination = speech->data<float>();
        for (std::size_t index = 0; index < count; ++index) destination[index] = features.value<float>(index);
    }

    platform::MLDictionaryFeatureProvider input;
    input.set("speech", platform::MLFeatureValue(speech));
    input.set("speech_lengths", platform::MLFeatureValue(int32Scalar(frames)));
    input.set("language", platform::MLFeatureValue(int32Scalar(language_)));
    input.set("textnorm", platform::MLFeatureValue(int32Scalar(textNorm_)));
    auto logits = models_.encoder->prediction(input).multiArray("ctc_logits");
    if (!logits) throw ASRError::processingFailed("SenseVoice encoder produced no `ctc_logits`");
    // The valid length grows by numQueryTokens, so decoding covers those output positions in
    // addition to the audio frames.
    return {logits, frames + SenseVoiceConfig::numQueryTokens};
}

// Reduces the best id of each frame by the CTC rule: runs of one id merge, then blanks vanish.
// With B as the blank, 7 7 B 7 9 gives 7 7 9.
std::vector<int> SenseVoiceManager::collapsedTokenIds(const MLMultiArray& logits, int validFrames) {
    std::vector<int> ids;
    std::optional<int> previous;
    for (const int best : bestTokenIdsPerFrame(logits, validFrames)) {
        if (best != SenseVoiceConfig::blankId && previous != best) ids.push_back(best);
        // Blanks are remembered too; otherwise a token spoken twice with a blank between would
        // merge into one. Before the first frame previous is empty and differs from any id, so a
        // first token is kept.
        previous = best;
    }
    return ids;
}

// Splits <|tag|> markers from the text. "<|en|><|x|> hello" gives the tags "en" and "x", the text
// "hello" and the language "en".
SenseVoiceTranscription SenseVoiceManager::parseTags(const std::string& decoded) {
    SenseVoiceTranscription result;
    std::string text;
    std::size_t copied = 0;
    for (std::size_t start = decoded.find("<|"); start != std::string::npos; start = decoded.find("<|", start + 1)) {
        // The search resumes one character after each find, so it can land inside a tag already
        // taken; such a match is skipped.
        if (start < copied) continue;
        const std::size_t bar = decoded.find('|', start + 2);
        // An opening without a proper "|>" is no tag. Since copied does not move, its characters
        // remain in the text.
        if (bar == std::string::npos || bar + 1 >= decoded.size() || decoded[bar + 1] != '>') continue;
        result.tags.push_back(decoded.substr(start + 2, bar - start - 2));
        text.append(decoded, copied, start - copied);
        copied = bar + 2;
    }
    // Adds what follows the last tag, or the whole string when there was none.
    text.append(decoded, copied);
    result.text = trimmingSpacesAndTabs(text);
    // The first known language tag wins wherever it stands; failing that, the first tag of any
    // sort is used, and with no tags the language keeps its initial value.
    const auto language = std::find_if(result.tags.begin(), result.tags.end(), isLanguageTag);
    if (language != result.tags.end())
        result.language = *language;
    else if (!result.tags.empty())
        result.language = result.tags.front();
    return result;
}

} // namespace halvenmoor
