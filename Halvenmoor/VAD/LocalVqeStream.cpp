/*
 * Turns microphone and reference samples arriving in pieces of any length into fixed-size model
 * calls and returns the aligned result. The public operations go through underOperation, which
 * takes the lock before running the actual work, so the *Locked functions and their helpers assume
 * it is held. Samples travel from the pending buffers through runBlocks and runModel to
 * dropLeadingSamples. samplesIn_ and samplesOut_ count both ends, and flushLocked uses their
 * difference to find how much output is still owed. Buffers, counters and recurrent states
 * describe one signal and have to be cleared together.
 */
#include "Halvenmoor/VAD/LocalVqeStream.hpp"

#include <algorithm>
#include <cstring>

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelError.hpp"

namespace halvenmoor {
namespace {

/// The model's output delay in samples (one hop).
constexpr std::size_t localVqeOutputDelay = 256;

} // namespace

// what() gives the full description, while message_ keeps the bare reason and is empty for the
// kinds that carry none.
LocalVqeError::LocalVqeError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

LocalVqeError LocalVqeError::modelLoadingFailed(const std::string& message) {
    return LocalVqeError(Kind::modelLoadingFailed, message, "Failed to load LocalVQE model: " + message);
}

LocalVqeError LocalVqeError::lengthMismatch(std::size_t mic, std::size_t reference) {
    LocalVqeError error(Kind::lengthMismatch, "",
                        "LocalVQE mic (" + std::to_string(mic) + ") and reference (" + std::to_string(reference) +
                            ") sample counts differ");
    error.micCount_ = mic;
    error.referenceCount_ = reference;
    return error;
}

LocalVqeError LocalVqeError::modelProcessingFailed(const std::string& message) {
    return LocalVqeError(Kind::modelProcessingFailed, message, "LocalVQE processing failed: " + message);
}

LocalVqeError LocalVqeError::notInitialized() { return LocalVqeError(Kind::notInitialized, "", "LocalVQE not initialized"); }

LocalVqeStream::LocalVqeStream(std::shared_ptr<platform::MLModel> model, std::size_t samplesPerCall)
    : model_(std::move(model)), samplesPerCall_(samplesPerCall), leadingSamplesToDrop_(localVqeOutputDelay) {
    if (!model_) throw LocalVqeError::notInitialized();
    const auto& description = model_->modelDescription();
    const auto inputs = description.inputDescriptionsByName();
    const auto outputs = description.outputDescriptionsByName();
    // Requiring the constraint here is what lets the shapes below be read through
    // multiArrayConstraint without a further check.
    const auto isArray = [](const platform::MLFeatureDescription& feature) {
        return feature.type == platform::MLFeatureType::multiArray && feature.multiArrayConstraint.has_value();
    };
    const auto mic = inputs.find("mic");
    const auto ref = inputs.find("ref");
    if (mic == inputs.end() || ref == inputs.end() || !isArray(mic->second) || !isArray(ref->second))
        throw LocalVqeError::modelLoadingFailed("model lacks 'mic'/'ref' inputs");
    const auto& micShape = mic->second.multiArrayConstraint->shape;
    // The sample count is the product of all axes: a shape of {1, 256} gives 256 and fits a
    // samplesPerCall_ of 256. The ref shape must equal the mic shape exactly, since both input
    // arrays are created from micShape.
    std::int64_t product = 1;
    for (const auto dimension : micShape) product *= dimension;
    if (product != static_cast<std::int64_t>(samplesPerCall_) || ref->second.multiArrayConstraint->shape != micShape)
        throw LocalVqeError::modelLoadingFailed("model consumes " + std::to_string(product) +
                                                " samples per call, expected " + std::to_string(samplesPerCall_));
    // Both arrays are allocated once and overwritten by each runModel call.
    micInput_ = std::make_shared<platform::MLMultiArray>(micShape, platform::MLMultiArrayDataType::float32);
    refInput_ = std::make_shared<platform::MLMultiArray>(micShape, platform::MLMultiArrayDataType::float32);

    // An array input "in_x" is recorded as state "x" and needs an output "out_x", because runModel
    // feeds that output back as the next call's input.
    for (const auto& input : description.inputs) {
        if (!input.name.starts_with("in_") || !isArray(input)) continue;
        const auto name = input.name.substr(3);
        if (!outputs.contains("out_" + name))
            throw LocalVqeError::modelLoadingFailed("state '" + name + "' has no matching output");
        stateNames_.push_back(name);
        auto shape = input.multiArrayConstraint->shape;
        // Dimensions below 1 are raised to 1, so {0, 64} is allocated as {1, 64}.
        for (auto& dimension : shape) dimension = std::max<std::int64_t>(dimension, 1);
        stateShapes_[name] = shape;
    }
    if (stateNames_.empty()) throw LocalVqeError::modelLoadingFailed("model exposes no in_*/out_* state tensors");
    std::sort(stateNames_.begin(), stateNames_.end());
    makeZeroStates();
}

LocalVqeStream::~LocalVqeStream() = default;

void LocalVqeStream::makeZeroStates() {
    states_.clear();
    for (const auto& name : stateNames_) {
        const auto shape = stateShapes_.find(name);
        if (shape == stateShapes_.end()) continue;
        states_[name] = std::make_shared<platform::MLMultiArray>(shape->second, platform::MLMultiArrayDataType::float32);
    }
}

// The return type is deduced, so this definition has to stand before the operations that use it.
template <typename Work> auto LocalVqeStream::underOperation(const platform::CancellationToken& token, Work&& work) {
    operation_.acquire(token);
    // Work has not begun at this point, so a cancelled caller gives the lock back without a reset
    // and the signal of the other callers goes on.
    if (token.isCancelled()) {
        operation_.release();
        throw platform::CancellationError();
    }
    try {
        auto result = work();
        operation_.release();
        return result;
    } catch (...) {
        // The reset comes before the release; otherwise the next caller in the queue could
        // continue from half-updated states or buffers.
        resetLocked();
        operation_.release();
        throw;
    }
}

std::vector<float> LocalVqeStream::enhance(std::span<const float> mic, std::span<const float> reference,
                                           const platform::CancellationToken& token) {
    // Checked outside underOperation, where a throw would wipe the signal. Equal lengths here also
    // keep the two pending buffers equally long, which runBlocks relies on when it uses one offset
    // for both.
    if (mic.size() != reference.size()) throw LocalVqeError::lengthMismatch(mic.size(), reference.size());
    return underOperation(token, [&] { return enhanceLocked(mic, reference, token); });
}

std::vector<float> LocalVqeStream::flush(const platform::CancellationToken& token) {
    return underOperation(token, [&] { return flushLocked(token); });
}

void LocalVqeStream::reset(const platform::CancellationToken& token) {
    // The work returns a dummy 0 because underOperation stores the result in a variable, which
    // cannot be void.
    underOperation(token, [&] {
        resetLocked();
        return 0;
    });
}

std::vector<float> LocalVqeStream::enhanceLocked(std::span<const float> mic, std::span<const float> reference,
                                                 const platform::CancellationToken& token) {
    pendingMic_.insert(pendingMic_.end(), mic.begin(), mic.end());
    pendingRef_.insert(pendingRef_.end(), reference.begin(), reference.end());
    samplesIn_ += mic.size();
    return dropLeadingSamples(runBlocks(token));
}

std::vector<float> LocalVqeStream::runBlocks(const platform::CancellationToken& token) {
    std::vector<float> output;
    std::size_t offset = 0;
    // The subtraction cannot wrap: offset grows only by blocks that were found to fit.
    while (pendingMic_.size() - offset >= samplesPerCall_) {
        const auto block = runModel(pendingMic_.data() + offset, pendingRef_.data() + offset, token);
        output.insert(output.end(), block.begin(), block.end());
        offset += samplesPerCall_;
    }
    // Consumed samples are removed once after the loop, so the leftover moves a single time. If
    // runModel throws, this is skipped and the reset in underOperation empties the buffers
    // instead.
    pendingMic_.erase(pendingMic_.begin(), pendingMic_.begin() + static_cast<std::ptrdiff_t>(offset));
    pendingRef_.erase(pendingRef_.begin(), pendingRef_.begin() + static_cast<std::ptrdiff_t>(offset));
    return output;
}

std::vector<float> LocalVqeStream::dropLeadingSamples(std::vector<float> output) {
    // The cut may span several calls. With 256 left to drop, a 256-sample block vanishes entirely,
    // while a 4096-sample block yields 3840. samplesOut_ counts only what survives.
    if (leadingSamplesToDrop_ > 0) {
        const std::size_t removed = std::min(leadingSamplesToDrop_, output.size());
        output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(removed));
        leadingSamplesToDrop_ -= removed;
    }
    samplesOut_ += output.size();
    return output;
}

std::vector<float> LocalVqeStream::flushLocked(const platform::CancellationToken& token) {
    // Output trails input as soon as any sample has arrived, so this case means there is nothing
    // to finish.
    if (samplesIn_ <= samplesOut_) {
        resetLocked();
        return {};
    }
    const std::size_t remaining = samplesIn_ - samplesOut_;
    const std::size_t pending = pendingMic_.size();
    // Pads to whole blocks covering the pending samples plus the delay. With 256 per call and 356
    // samples fed in, one block has run and was dropped, leaving 100 pending: (100 + 256 + 255) /
    // 256 = 2 blocks, so target is 512. Those 512 outputs are then trimmed to the remaining 356.
    const std::size_t target = samplesPerCall_ * ((pending + localVqeOutputDelay + samplesPerCall_ - 1) / samplesPerCall_);
    pendingMic_.resize(target, 0.0f);
    pendingRef_.resize(target, 0.0f);
    auto output = dropLeadingSamples(runBlocks(token));
    if (output.size() > remaining) output.resize(remaining);
    resetLocked();
    return output;
}

void LocalVqeStream::resetLocked() {
    states_.clear();
    pendingMic_.clear();
    pendingRef_.clear();
    samplesIn_ = 0;
    samplesOut_ = 0;
    leadingSamplesToDrop_ = localVqeOutputDelay;
}

std::vector<float> LocalVqeStream::runModel(const float* mic, const float* reference,
                                            const platform::CancellationToken& token) {
    token.checkCancellation();
    // resetLocked leaves the states empty; they are created again only when a block really runs.
    if (states_.empty()) makeZeroStates();
    // The constructor matched the element count to samplesPerCall_, which keeps both copies within
    // the arrays.
    std::memcpy(micInput_->dataPointer(), mic, samplesPerCall_ * sizeof(float));
    std::memcpy(refInput_->dataPointer(), reference, samplesPerCall_ * sizeof(float));
    platform::MLDictionaryFeatureProvider input;
    input.set("mic", platform::MLFeatureValue(micInput_));
    input.set("ref", platform::MLFeatureValue(refInput_));
    for (const auto& name : stateNames_) {
        const auto state = states_.find(name);
        if (state != states_.end()) input.set("in_" + name, platform::MLFeatureValue(state->second));
    }
    platform::MLPredictionOptions options;
    options.cancellation = token.stopToken();
    platform::MLDictionaryFeatureProvider output;
    try {
        output = model_->prediction(input, options);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        // A prediction stopped by the token may surface as a model error, so it is translated to
        // let callers tell cancellation from a processing failure.
        const auto* modelError = dynamic_cast<const platform::MLModelError*>(&error);
        if (token.isCancelled() || (modelError && modelError->kind() == platform::MLModelError::Kind::cancelled))
            throw platform::CancellationError();
        throw LocalVqeError::modelProcessingFailed(error.what());
    }
    token.checkCancellation();
    // Output arrays become the next call's inputs. A missing one can leave old and new states
    // mixed, which the reset in underOperation discards.
    for (const auto& name : stateNames_) {
        auto next = output.multiArray("out_" + name);
        if (!next) throw LocalVqeError::modelProcessingFailed("missing state output '" + name + "'");
        states_[name] = std::move(next);
    }
    const auto enhanced = output.multiArray("enhanced");
    if (!enhanced) throw LocalVqeError::modelProcessingFailed("missing 'enhanced' output");
    // The block has samplesPerCall_ samples whatever the model returns: a shorter output is filled
    // up with zeros, a longer one cut. The sample counting depends on this.
    std::vector<float> block(samplesPerCall_, 0.0f);
    const std::size_t count = std::min(enhanced->count(), samplesPerCall_);
    if (enhanced->dataType() == platform::MLMultiArrayDataType::float32 && enhanced->isContiguous()) {
        std::copy_n(enhanced->data<float>(), count, block.begin());
    } else {
        for (std::size_t i = 0; i < count; ++i) block[i] = enhanced->value<float>(i);
    }
    return block;
}

} // namespace halvenmoor
