/*
 * Computes a speech probability for each chunk of audio, using a model that follows one of two
 * input contracts. Input is resampled where needed, cut into chunks and padded, then handed to
 * runModel, which picks the unified or the windowed runner by windowedContract_. Hidden state,
 * cell state and trailing samples leave each chunk in outputState and must be passed to the next
 * one for a continuous signal. The public entry points take mutex_ and the *Locked methods expect
 * it to be held, as the runners work on pooled buffers and a shared model.
 */
#include "Halvenmoor/VAD/VadManager.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {
namespace {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

constexpr std::size_t vadWindowSize = 512;
// Integer division: samples beyond a whole number of windows would not reach the windowed model,
// so chunkSize should stay a multiple of 512.
constexpr std::size_t vadWindowsPerChunk = VadManager::chunkSize / vadWindowSize;

std::string asciiLowercasedName(std::string text) {
    // Only A to Z change, independent of locale: 'V' (86) becomes 'v' (118). Taking unsigned char
    // keeps bytes above 127 from turning negative.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

/// The output under one of the candidate names: an exact match first, then the first feature
/// whose lower-cased name contains a lower-cased candidate.
std::shared_ptr<MLMultiArray> findVadOutput(const platform::MLDictionaryFeatureProvider& output,
                                            std::initializer_list<std::string_view> candidates) {
    for (const auto candidate : candidates) {
        if (auto array = output.multiArray(std::string(candidate))) return array;
    }
    for (const auto candidate : candidates) {
        const auto wanted = asciiLowercasedName(std::string(candidate));
        for (const auto& name : output.featureNames()) {
            if (asciiLowercasedName(name).find(wanted) == std::string::npos) continue;
            if (auto array = output.multiArray(name)) return array;
            // Only the first feature matching a candidate is tried; if it holds no array, the
            // search moves on to the next candidate.
            break;
        }
    }
    return nullptr;
}

/// The first `count` values of a float array (fewer when it holds fewer).
std::vector<float> leadingVadValues(const MLMultiArray& array, std::size_t count) {
    // The result can be shorter than count, so callers needing a fixed length have to check the
    // array first.
    std::vector<float> values(std::min(count, array.count()));
    if (array.dataType() == MLMultiArrayDataType::float32 && array.isContiguous()) {
        std::copy_n(array.data<float>(), values.size(), values.begin());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = array.value<float>(i);
    }
    return values;
}

/// Zeroes the float array and copies up to its length of `values` to its start.
void fillVadInput(MLMultiArray& array, std::span<const float> values, std::size_t offset = 0) {
    // Only the elements from offset onward that values covers are written; the others keep their
    // contents. Callers therefore clear a pooled buffer before filling it.
    float* data = array.data<float>();
    const std::size_t count = array.count();
    // Also keeps the unsigned count - offset below from wrapping around.
    if (offset >= count) return;
    const std::size_t copied = std::min(values.size(), count - offset);
    std::copy_n(values.begin(), copied, data + offset);
}

double vadSecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

VadState VadState::initial() {
    return {std::vector<float>(stateLength, 0.0f), std::vector<float>(stateLength, 0.0f),
            std::vector<float>(contextLength, 0.0f)};
}

VadError::VadError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

VadError VadError::modelProcessingFailed(const std::string& message) {
    return VadError(Kind::modelProcessingFailed, message, "Model processing failed: " + message);
}
VadError VadError::notInitialized() { return VadError(Kind::notInitialized, "", "VAD system not initialized"); }
VadError VadError::modelLoadingFailed() { return VadError(Kind::modelLoadingFailed, "", "Failed to load VAD model"); }

VadManager::VadManager(const VadConfig& config, const DownloadProgressHandler& progressHandler,
                       const platform::CancellationToken& token)
    : config_(config) {
    loadModel(std::nullopt, progressHandler, token);
}

VadManager::VadManager(const VadConfig& config, const std::filesystem::path& modelDirectory,
                       const DownloadProgressHandler& progressHandler, const platform::CancellationToken& token)
    : config_(config) {
    loadModel(modelDirectory, progressHandler, token);
}

// A null model is accepted here; the first chunk processed then throws notInitialized.
VadManager::VadManager(const VadConfig& config, std::shared_ptr<platform::MLModel> vadModel)
    : config_(config), vadModel_(std::move(vadModel)) {
    if (vadModel_) {
        const auto inputs = vadModel_->modelDescription().inputDescriptionsByName();
        // The input names decide the contract: "input" and "state" without "audio_input" select
        // the windowed runner, and any other set the unified one. loadModel applies the same test,
        // so both places must change together.
        windowedContract_ = inputs.contains("input") && inputs.contains("state") && !inputs.contains("audio_input");
    }
    logger_.info("VAD initialized with provided model");
}

VadManager::~VadManager() = default;

void VadManager::loadModel(const std::optional<std::filesystem::path>& modelDirectory,
                           const DownloadProgressHandler& progressHandler, const platform::CancellationToken& token) {
    const auto start = std::chrono::steady_clock::now();
    // The base is the directory above "Models", which is appended below. That is why the default
    // directory contributes its parent, while a given directory is used as it is.
    const auto base = modelDirectory ? *modelDirectory : MLModelConfigurationUtils::defaultModelsDirectory().parent_path();
    const auto& required = ModelNames::VAD::requiredModels();
    const auto models =
        ModelHub::loadModels(Repo::vad, std::vector<std::string>(required.begin(), required.end()), base / "Models",
                             config_.computeUnits, std::nullopt, DownloadConfig::defaultConfig(), progressHandler, token);
    const auto found = models.find(std::string(ModelNames::VAD::sileroVadFile));
    // An entry holding a null model counts as missing, since the description is read from it right
    // afterwards.
    if (found == models.end() || !found->second) {
        logger_.error("Failed to load VAD model from downloaded models");
        throw VadError::modelLoadingFailed();
    }
    vadModel_ = found->second;
    const auto inputs = vadModel_->modelDescription().inputDescriptionsByName();
    windowedContract_ = inputs.contains("input") && inputs.contains("state") && !inputs.contains("audio_input");
    logger_.info("VAD model loaded successfully");
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", vadSecondsSince(start));
    logger_.info(std::string("VAD system initialized in ") + elapsed + "s");
}

std::vector<VadResult> VadManager::process(const std::filesystem::path& audioFile) {
    const auto samples = audioConverter_.resampleAudioFile(audioFile);
    return process(std::span<const float>(samples));
}

std::vector<VadResult> VadManager::process(const platform::PCMBuffer& buffer) {
    const auto samples = audioConverter_.resampleBuffer(buffer);
    return process(std::span<const float>(samples));
}

std::vector<VadResult> VadManager::process(std::span<const float> samples) {
    // The lock spans the whole signal, so chunks from another caller cannot run in between.
    std::lock_guard lock(mutex_);
    return processLocked(samples);
}

std::vector<VadResult> VadManager::processLocked(std::span<const float> samples) {
    std::vector<VadResult> results;
    if (samples.empty()) return results;
    // Rounds up, as a partial last chunk also gives a result: 2 * chunkSize + 1 samples make 3 *
    // chunkSize / chunkSize = 3.
    results.reserve((samples.size() + chunkSize - 1) / chunkSize);
    // Each signal begins from the initial state, so nothing carries over from an earlier call.
    // Callers streaming a signal in pieces use processChunk and pass the state on themselves.
    VadState state = VadState::initial();
    for (std::size_t start = 0; start < samples.size(); start += chunkSize) {
        // Calls the locked variant because processChunk would take mutex_ a second time.
        auto result = processChunkLocked(samples.subspan(start, std::min(chunkSize, samples.size() - start)), state);
        // The state has to be copied before result is moved into the list.
        state = result.outputState;
        results.push_back(std::move(result));
    }
    return results;
}

VadResult VadManager::processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState) {
    std::lock_guard lock(mutex_);
    return processChunkLocked(chunk, inputState);
}

VadResult VadManager::processChunkLocked(std::span<const float> chunk, const std::optional<VadState>& inputState) {
    if (!vadModel_) throw VadError::notInitialized();
    const auto start = std::chrono::steady_clock::now();
    // Without a given state the chunk is treated as the start of a new signal.
    const VadState state = inputState ? *inputState : VadState::initial();

    // Samples beyond chunkSize are ignored, so a caller has to split longer input beforehand.
    std::vector<float> padded(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(std::min(chunk.size(), chunkSize)));
    // A short chunk is extended with its last sample, so {0.1, 0.3} continues as 0.3, 0.3 and so
    // on without a step to zero. An empty chunk has no last sample and becomes silence.
    padded.resize(chunkSize, chunk.empty() ? 0.0f : padded.back());
    // Taken after padding, so the context following a short chunk can consist of repeated samples.
    std::vector<float> newContext(padded.end() - VadState::contextLength, padded.end());

    auto output = runModel(padded, state.hiddenState, state.cellState, state.context, *vadModel_);
    VadResult result;
    result.probability = output.probability;
    // The threshold is inclusive: a probability equal to it counts as voice.
    result.isVoiceActive = output.probability >= config_.defaultThreshold;
    result.outputState = {std::move(output.hiddenState), std::move(output.cellState), std::move(newContext)};
    result.processingTime = vadSecondsSince(start);
    return result;
}

VadManager::ModelOutput VadManager::runModel(std::span<const float> chunk, const std::vector<float>& hiddenState,
                                             const std::vector<float>& cellState, const std::vector<float>& context,
                                             const platform::MLModel& model) {
    // Any standard exception from either runner is logged and leaves as modelProcessingFailed with
    // the inner description as its message, so callers handle one kind for both contracts.
    try {
        return windowedContract_ ? runWindowedModel(chunk, hiddenState, cellState, context, model)
                                 : runUnifiedModel(chunk, hiddenState, cellState, context, model);
    } catch (const std::exception& error) {
        logger_.error(std::string("Model processing failed: ") + error.what());
        throw VadError::modelProcessingFailed(error.what());
    }
}

VadManager::ModelOutput VadManager::runUnifiedModel(std::span<const float> chunk, const std::vector<float>& hiddenState,
                                                    const std::vector<float>& cellState,
                                                    const std::vector<float>& context, const platform::MLModel& model) {
    constexpr auto float32 = MLMultiArrayDataType::float32;
    // The model sees one row: the context samples first, directly followed by the chunk.
    constexpr auto inputLength = static_cast<std::int64_t>(VadState::contextLength + chunkSize);
    constexpr auto stateLength = static_cast<std::int64_t>(VadState::stateLength);
    auto audio = memoryOptimizer_.getPooledBuffer("vad_audio_input", {1, inputLength}, float32);
    auto hidden = memoryOptimizer_.getPooledBuffer("vad_hidden_state", {1, stateLength}, float32);
    auto cell = memoryOptimizer_.getPooledBuffer("vad_cell_state", {1, stateLength}, float32);
    // Pooled buffers may still hold an earlier call's values, and a short context or state would
    // leave some of them visible.
    std::fill_n(audio->data<float>(), audio->count(), 0.0f);
    fillVadInput(*audio, std::span(context).first(std::min(context.size(), VadState::contextLength)));
    fillVadInput(*audio, chunk.first(std::min(chunk.size(), chunkSize)), VadState::contextLength);
    std::fill_n(hidden->data<float>(), hidden->count(), 0.0f);
    fillVadInput(*hidden, hiddenState);
    std::fill_n(cell->data<float>(), cell->count(), 0.0f);
    fillVadInput(*cell, cellState);

    platform::MLDictionaryFeatureProvider input;
    input.set("audio_input", platform::MLFeatureValue(audio));
    input.set("hidden_state", platform::MLFeatureValue(hidden));
    input.set("cell_state", platform::MLFeatureValue(cell));
    const auto output = model.prediction(input);

    const auto probability = findVadOutput(output, {"vad_output"});
    if (!probability) {
        logger_.error("No vad output found");
        throw VadError::modelProcessingFailed("No VAD output");
    }
    const auto newHidden = findVadOutput(output, {"new_hidden_state"});
    if (!newHidden) {
        logger_.error("No new hidden state output found");
        throw VadError::modelProcessingFailed("No new hidden state output");
    }
    const auto newCell = findVadOutput(output, {"new_cell_state"});
    if (!newCell) {
        logger_.error("No new cell state output found");
        throw VadError::modelProcessingFailed("No new cell state output");
    }
    // Reading element 0 below needs at least one value.
    if (probability->count() == 0) throw VadError::modelProcessingFailed("Empty VAD output");
    // A state output shorter than stateLength gives a shorter vector, which the next call fills up
    // with zeros.
    return {probability->value<float>(0), leadingVadValues(*newHidden, VadState::stateLength),
            leadingVadValues(*newCell, VadState::stateLength)};
}

// Feeds the chunk to the model window by window, threading the recurrent state and the context
// through the windows, and reports the highest probability seen.
VadManager::ModelOutput VadManager::runWindowedModel(std::span<const float> chunk, const std::vector<float>& hiddenState,
                                                     const std::vector<float>& cellState,
                                                     const std::vector<float>& context,
                                                     const platform::MLModel& model) {
    constexpr auto float32 = MLMultiArrayDataType::float32;
    constexpr auto inputLength = static_cast<std::int64_t>(VadState::contextLength + vadWindowSize);
    constexpr auto stateLength = VadState::stateLength;
    auto audio = memoryOptimizer_.getPooledBuffer("vad_v5_input", {1, inputLength}, float32);
    auto state = memoryOptimizer_.getPooledBuffer("vad_v5_state", {2, 1, static_cast<std::int64_t>(stateLength)}, float32);
    // The model's state is the hidden state followed by the cell state.
    std::fill_n(state->data<float>(), state->count(), 0.0f);
    // Clipped to stateLength so that a long hidden state cannot spill into the cell half, which
    // begins at index stateLength.
    fillVadInput(*state, std::span(hiddenState).first(std::min(hiddenState.size(), stateLength)));
    fillVadInput(*state, std::span(cellState).first(std::min(cellState.size(), stateLength)), stateLength);
    float* input = audio->data<float>();
    std::fill_n(input, audio->count(), 0.0f);
    fillVadInput(*audio, std::span(context).first(std::min(context.size(), VadState::contextLength)));

    // One window with speech is enough to raise the whole chunk: 0.2, 0.7 and 0.4 give 0.7. The
    // first window replaces the starting 0 instead of being compared with it.
    float best = 0;
    std::shared_ptr<MLMultiArray> currentState = state;
    for (std::size_t window = 0; window < vadWindowsPerChunk; ++window) {
        // Window 0 uses the context passed in by the caller. For later windows the copy must
        // precede the clearing below, which would erase the samples it needs.
        if (window > 0) {
            // The previous window's last samples become this window's context.
            std::copy_n(input + vadWindowSize, VadState::contextLength, input);
        }
        std::fill_n(input + VadState::contextLength, vadWindowSize, 0.0f);
        const std::size_t from = window * vadWindowSize;
        // Skips windows past the end of the chunk, which stay zero; the check also keeps
        // chunk.size() - from from wrapping.
        if (from < chunk.size())
            std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(from), std::min(vadWindowSize, chunk.size() - from),
                        input + VadState::contextLength);

        platform::MLDictionaryFeatureProvider features;
        features.set("input", platform::MLFeatureValue(audio));
        // The pooled state array serves only the first window; after that the model's own output
        // array is passed straight back in.
        features.set("state", platform::MLFeatureValue(currentState));
        features.set("sr", platform::MLFeatureValue::featureValueWithInt64(sampleRate));
        const auto output = model.prediction(features);
        const auto probability = findVadOutput(output, {"output"});
        if (!probability || probability->count() == 0) {
            logger_.error("No vad output found");
            throw VadError::modelProcessingFailed("No VAD output");
        }
        const auto nextState = findVadOutput(output, {"stateN"});
        // Both halves must be present, because the split after the loop cuts at the fixed index
        // stateLength.
        if (!nextState || nextState->count() < 2 * stateLength) {
            logger_.error("No new hidden state output found");
            throw VadError::modelProcessingFailed("No new hidden state output");
        }
        const float p = probability->value<float>(0);
        best = window == 0 ? p : std::max(best, p);
        currentState = nextState;
    }
    // Undoes the layout used on input: the first stateLength values are the hidden state, the rest
    // the cell state.
    const auto values = leadingVadValues(*currentState, 2 * stateLength);
    return {best, std::vector<float>(values.begin(), values.begin() + stateLength),
            std::vector<float>(values.begin() + stateLength, values.end())};
}

} // namespace halvenmoor
