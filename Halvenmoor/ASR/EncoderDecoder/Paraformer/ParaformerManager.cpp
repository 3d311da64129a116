/*
 * Turns audio samples into text or timed segments by running four models in order: preprocessor,
 * encoder, CifAlphas and decoder. recognize computes the features once for the whole audio and
 * cuts them into stretches the decoder can hold. recognizeWindow takes each stretch through the
 * other models and hands its ids and alphas to a sink, in time order. The two public methods that
 * take samples differ in what their sink gathers, and both hold the mutex for the whole run; the
 * file overloads convert the audio first and leave the locking to them.
 */
#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerManager.hpp"

#include <algorithm>
#include <cstring>

#include "Halvenmoor/ASR/EncoderDecoder/EncoderDecoderShared.hpp"
#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerConfig.hpp"
#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerIntegrateAndFire.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/ML/BestTokenIds.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

const AppLogger& paraformerLogger() {
    static const AppLogger shared("ParaformerManager");
    return shared;
}

std::shared_ptr<MLMultiArray> paraformerInt32Scalar(int value) {
    auto array = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, MLMultiArrayDataType::int32);
    array->data<std::int32_t>()[0] = value;
    return array;
}

// Turns a missing output into an exception, so callers may dereference the result without a check.
std::shared_ptr<MLMultiArray> paraformerOutput(const platform::MLDictionaryFeatureProvider& output,
                                               const std::string& name, const std::string& model) {
    auto array = output.multiArray(name);
    if (!array) throw ASRError::processingFailed("Paraformer " + model + " produced no `" + name + "`");
    return array;
}

// RankThreeReader does not check its indices, so this has to run before encoder rows are read.
// Larger shapes pass because the encoder output may cover the padded bucket.
void requireParaformerShape(const MLMultiArray& array, std::int64_t rows, std::int64_t width, const std::string& what) {
    const auto& shape = array.shape();
    if (shape.size() < 3 || shape[0] < 1 || shape[1] < rows || shape[2] < width)
        throw ASRError::processingFailed("Paraformer " + what + " " + MLMultiArray::shapeDescription(shape) +
                                         " is smaller than [1, " + std::to_string(rows) + ", " + std::to_string(width) +
                                         "]");
}

} // namespace

// The buckets are in ascending order, so the first match is also the smallest: 300 frames give
// 512. Stretches cut by recognize have at most 512 frames and so never reach the fallback.
int ParaformerConfig::pickEncoderBucket(int frames) {
    for (const int bucket : encoderBuckets)
        if (bucket >= frames) return bucket;
    return encoderBuckets.back();
}

ParaformerManager::ParaformerManager(ParaformerModels models) : models_(std::move(models)) {}

std::unique_ptr<ParaformerManager> ParaformerManager::load(ParaformerPrecision precision,
                                                           const DownloadProgressHandler& progressHandler,
                                                           const platform::CancellationToken& token) {
    return std::make_unique<ParaformerManager>(ParaformerModels::downloadAndLoad(precision, progressHandler, token));
}

std::string ParaformerManager::transcribe(const std::filesystem::path& audioURL) {
    const AudioConverter converter;
    return transcribe(converter.resampleAudioFile(audioURL));
}

std::vector<TimestampedSegment> ParaformerManager::transcribeWithTimestamps(const std::filesystem::path& audioURL) {
    const AudioConverter converter;
    return transcribeWithTimestamps(converter.resampleAudioFile(audioURL));
}

std::string ParaformerManager::transcribe(const std::vector<float>& audio) {
    std::lock_guard guard(mutex_);
    std::vector<int> ids;
    // Stretches do not overlap, so their ids are simply appended and decoded together in one call.
    recognize(audio, [&](const WindowTokens& window) { ids.insert(ids.end(), window.ids.begin(), window.ids.end()); });
    return decodeText(ids, models_.vocabulary);
}

std::vector<TimestampedSegment> ParaformerManager::transcribeWithTimestamps(const std::vector<float>& audio) {
    std::lock_guard guard(mutex_);
    std::vector<TimestampedSegment> segments;
    std::vector<WindowTokens> windows;
    // All windows are gathered before any is timed, because the code below must know whether there
    // is just one and which is the last.
    recognize(audio, [&](const WindowTokens& window) { windows.push_back(window); });
    // A single window starting at frame 0 covers the whole audio, so it is timed against every
    // sample rather than a range worked out from frames.
    const bool whole = windows.size() == 1 && windows.front().firstFrame == 0;
    for (const auto& window : windows) {
        std::vector<std::string> tokens;
        for (const int id : window.ids) {
            // Ids 0 to 2 are the blank, start and end markers and carry no text.
            if (id < 3) continue;
            const auto entry = models_.vocabulary.find(id);
            if (entry != models_.vocabulary.end() && !entry->second.empty()) tokens.push_back(entry->second);
        }
        if (tokens.empty()) continue;
        // Each window is timed against its own stretch of audio, then moved to where it starts.
        constexpr auto perFrame = static_cast<std::size_t>(ParaformerConfig::samplesPerFeatureFrame);
        // A window starting at frame 512 begins at sample 512 × 960 = 491520, which gives an
        // offset of 30.72 s. The cap keeps the start inside the audio.
        const std::size_t from = whole ? 0 : std::min(audio.size(), static_cast<std::size_t>(window.firstFrame) * perFrame);
        // Comparing addresses works because the loop binds a reference to the element inside
        // windows, not to a copy.
        const bool last = &window == &windows.back();
        // The last window runs to the end of the audio, so samples beyond the last feature frame
        // still belong to a stretch.
        const std::size_t to =
            whole || last ? audio.size()
                          : std::min(audio.size(), static_cast<std::size_t>(window.firstFrame + window.frames) * perFrame);
        const std::vector<float> stretch(audio.begin() + static_cast<std::ptrdiff_t>(from),
                                         audio.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
        const double offset = static_cast<double>(from) / ParaformerConfig::sampleRate;
        for (auto segment : ParaformerTimestamps::buildTimestampedSegments(tokens, window.alphas, stretch)) {
            segment.startTime += offset;
            segment.endTime += offset;
            segments.push_back(std::move(segment));
        }
    }
    return segments;
}

void ParaformerManager::recognize(const std::vector<float>& audio, const WindowSink& sink) {
    using ParaformerConfig::decoderEncFrames;
    using ParaformerConfig::featureDim;
    auto waveform = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, static_cast<std::int64_t>(audio.size())},
                                                   MLMultiArrayDataType::float32);
    float* samples = waveform->data<float>();
    // Brings samples in the range -1 to 1 to the scale of 16-bit audio: 0.5 becomes 16384.
    for (std::size_t index = 0; index < audio.size(); ++index) samples[index] = audio[index] * ParaformerConfig::waveformScale;
    platform::MLDictionaryFeatureProvider input;
    input.set("waveform", platform::MLFeatureValue(waveform));
    const auto features = paraformerOutput(models_.preprocessor->prediction(input), "features", "preprocessor");
    if (features->shape().size() < 2) throw ASRError::processingFailed("Paraformer preprocessor produced no `features`");
    const int frames = static_cast<int>(features->shape()[1]);
    const auto values = denseFloatValues(*features);
    // recognizeWindow copies rows out of this buffer by offset alone, so this check is what keeps
    // its memcpy in bounds.
    if (values.size() < static_cast<std::size_t>(frames) * featureDim)
        throw ASRError::processingFailed("Paraformer features " + MLMultiArray::shapeDescription(features->shape()) +
                                         " hold fewer than " + std::to_string(featureDim) + " values a frame");
    if (frames > decoderEncFrames)
        paraformerLogger().info("Audio of " + std::to_string(frames) + " frames; recognising it in windows of " +
                                std::to_string(decoderEncFrames));
    // 1200 frames give windows at 0, 512 and 1024 with 512, 512 and 176 frames. With no frames the
    // sink is never called and the result is empty.
    for (int first = 0; first < frames; first += decoderEncFrames)
        recognizeWindow(values, first, std::min(decoderEncFrames, frames - first), sink);
}

// firstFrame counts from the start of the whole audio, also in the recursive calls, so it serves
// both as the row offset into features and as the window's position in time. Each call either
// reaches the sink once or passes its range on to two halves.
void ParaformerManager::recognizeWindow(const std::vector<float>& features, int firstFrame, int frames,
                                        const WindowSink& sink) {
    using ParaformerConfig::decoderEncFrames;
    using ParaformerConfig::decoderMaxTokens;
    using ParaformerConfig::encoderDim;
    using ParaformerConfig::featureDim;
    const int bucket = ParaformerConfig::pickEncoderBucket(frames);
    auto speech = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, bucket, featureDim},
                                                 MLMultiArrayDataType::float32);
    std::memcpy(speech->data<float>(), features.data() + static_cast<std::size_t>(firstFrame) * featureDim,
                static_cast<std::size_t>(frames) * featureDim * sizeof(float));
    platform::MLDictionaryFeatureProvider encoderInput;
    encoderInput.set("speech", platform::MLFeatureValue(speech));
    // Tells the encoder how many of the bucket's rows hold real frames.
    encoderInput.set("speech_lengths", platform::MLFeatureValue(paraformerInt32Scalar(frames)));
    const auto encoded = paraformerOutput(models_.encoder->prediction(encoderInput), "enc_out", "encoder");
    requireParaformerShape(*encoded, frames, encoderDim, "encoder output");

    platform::MLDictionaryFeatureProvider alphaInput;
    alphaInput.set("enc_out", platform::MLFeatureValue(encoded));
    const auto alphaArray = paraformerOutput(models_.cifAlphas->prediction(alphaInput), "alphas", "CifAlphas");
    auto alphas = denseFloatValues(*alphaArray);
    if (alphas.size() < static_cast<std::size_t>(frames))
        throw ASRError::processingFailed("Paraformer CifAlphas gave " + std::to_string(alphas.size()) + " alphas for " +
                                         std::to_string(frames) + " frames");
    // Weights past the real frames are cut off, so padding cannot fire tokens and the tail weight
    // follows directly on the last real frame.
    alphas.resize(static_cast<std::size_t>(frames));

    const RankThreeReader read(*encoded);
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(frames), std::vector<float>(encoderDim));
    for (int row = 0; row < frames; ++row)
        for (int d = 0; d < encoderDim; ++d) rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(d)] = read(row, d);
    const auto embeddings = integrateAndFire(rows, alphas);

    WindowTokens window{{}, alphas, firstFrame, frames};
    if (embeddings.empty()) {
        // A stretch without tokens is still reported. Otherwise a first window followed by a
        // silent one would look like the only window and be timed against the whole audio.
        sink(window);
        return;
    }
    // The decoder takes 128 tokens: a stretch that fires more is recognised in two halves.
    if (static_cast<int>(embeddings.size()) > decoderMaxTokens && frames > 1) {
        // 301 frames split into 150 and 151. Nothing has gone to the sink yet, so no token is
        // reported twice, and doing the first half first keeps time order. Each half goes through
        // the encoder again. The frames > 1 condition keeps both halves non-empty and ends the
        // recursion.
        const int half = frames / 2;
        recognizeWindow(features, firstFrame, half, sink);
        recognizeWindow(features, firstFrame + half, frames - half, sink);
        return;
    }
    const int tokens = std::min(static_cast<int>(embeddings.size()), decoderMaxTokens);
    if (static_cast<int>(embeddings.size()) > tokens)
        paraformerLogger().warning("One frame fired " + std::to_string(embeddings.size()) + " tokens; keeping " +
                                   std::to_string(tokens));

    // The decoder input has a fixed size of 512 rows; frames never exceeds that, because recognize
    // caps each stretch and halving only shrinks it.
    auto enc = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, decoderEncFrames, encoderDim},
                                              MLMultiArrayDataType::float32);
    for (int row = 0; row < frames; ++row)
        std::copy(rows[static_cast<std::size_t>(row)].begin(), rows[static_cast<std::size_t>(row)].end(),
                  enc->data<float>() + static_cast<std::size_t>(row) * encoderDim);
    auto acoustic = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, decoderMaxTokens, encoderDim},
                                                   MLMultiArrayDataType::float32);
    for (int token = 0; token < tokens; ++token) {
        const auto& embedding = embeddings[static_cast<std::size_t>(token)];
        std::copy_n(embedding.begin(), std::min<std::size_t>(embedding.size(), encoderDim),
                    acoustic->data<float>() + static_cast<std::size_t>(token) * encoderDim);
    }
    platform::MLDictionaryFeatureProvider decoderInput;
    decoderInput.set("enc", platform::MLFeatureValue(enc));
    // elen and tn give the number of rows filled in enc and ac, both of which have a fixed length.
    decoderInput.set("elen", platform::MLFeatureValue(paraformerInt32Scalar(frames)));
    decoderInput.set("ac", platform::MLFeatureValue(acoustic));
    decoderInput.set("tn", platform::MLFeatureValue(paraformerInt32Scalar(tokens)));
    const auto logits = paraformerOutput(models_.decoder->prediction(decoderInput), "logits", "decoder");
    // Only the token rows are checked against a count; the width need only be non-zero, as the
    // number of scores per token is left to the model.
    requireParaformerShape(*logits, tokens, 1, "decoder logits");
    window.ids = bestTokenIdsPerFrame(*logits, tokens);
    sink(window);
}

std::string ParaformerManager::decodeText(const std::vector<int>& ids, const CtcVocabulary& vocabulary) {
    std::vector<int> kept;
    // Drops the blank, start and end ids before the lookup and keeps the rest in order.
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(kept), [](int id) { return id > ParaformerConfig::eosId; });
    return decodeCtcTokenIds(kept, vocabulary);
}

} // namespace halvenmoor
