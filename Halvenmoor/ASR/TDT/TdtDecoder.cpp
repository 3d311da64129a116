/*
 * Decodes encoder frames greedily with a transducer that also predicts how many frames to advance.
 * TdtDecoderV3::decode picks a start frame and loops: DecodeRun gives the joint model one frame
 * and the cached prediction output, a blank moves on, and a token is recorded and run through the
 * decoder model. A last chunk gets an extra tail pass. The caller's TdtDecoderState carries the
 * recurrent arrays, last token, cached output and time jump, so the chunks of a stream must be
 * decoded in order with the same state. TdtDecoderV2 uses the same loop with its own blank and no
 * language filter.
 */
#include "Halvenmoor/ASR/TDT/TdtDecoder.hpp"
#include "Halvenmoor/ML/CancellablePrediction.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/TDT/TdtModelInference.hpp"
#include "Halvenmoor/ML/ANEMemoryUtils.hpp"
#include "Halvenmoor/ML/EncoderFrameView.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Platform/ML/MLModelError.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace halvenmoor {

using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

// Used when decode is given no punctuation ids. An empty set passed in is not replaced by these
// and so turns off the punctuation reset at the end of decode.
const std::unordered_set<int>& defaultPunctuationTokenIds() {
    static const std::unordered_set<int> ids{7883, 7956, 8020};
    return ids;
}

namespace {

float clampedProbability(float probability) {
    // Must come before the clamp, since std::clamp hands a NaN back unchanged. NaN and both
    // infinities become 0, while 1.2 becomes 1.
    if (!std::isfinite(probability)) {
        return 0;
    }
    return std::clamp(probability, 0.0f, 1.0f);
}

/// The decoder model's four inputs; the recurrent arrays are rebound before every run.
class DecoderInputProvider : public platform::MLFeatureProvider {
public:
    DecoderInputProvider(std::shared_ptr<MLMultiArray> targets, std::shared_ptr<MLMultiArray> targetLength)
        : targets_(std::move(targets)), targetLength_(std::move(targetLength)) {}

    void bind(const std::shared_ptr<MLMultiArray>& hidden, const std::shared_ptr<MLMultiArray>& cell) {
        hidden_ = MLFeatureValue(hidden);
        cell_ = MLFeatureValue(cell);
    }

    std::set<std::string> featureNames() const override { return {"targets", "target_length", "h_in", "c_in"}; }

    std::optional<MLFeatureValue> featureValue(const std::string& name) const override {
        if (name == "targets") return targets_;
        if (name == "target_length") return targetLength_;
        if (name == "h_in") return hidden_;
        if (name == "c_in") return cell_;
        return std::nullopt;
    }

private:
    MLFeatureValue targets_;
    MLFeatureValue targetLength_;
    MLFeatureValue hidden_;
    MLFeatureValue cell_;
};

/// The working objects and loop of one decode call.
class DecodeRun {
public:
    // Allocates once what the steps of the call reuse. The state's arrays must already exist:
    // their shapes size the spare pair, and they are remembered as the arrays restoreStateArrays
    // fills at the end.
    DecodeRun(const ASRConfig& config, const platform::MLModel& decoderModel, const platform::MLModel& jointModel,
              TdtDecoderState& state, const EncoderFrameView& frames, const platform::CancellationToken& cancellation)
        : tdt_(config.tdtConfig()),
          decoderModel_(decoderModel),
          jointModel_(jointModel),
          state_(state),
          frames_(frames),
          cancellation_(cancellation),
          originalHidden_(state.hiddenState),
          originalCell_(state.cellState) {
        auto targets = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1}, MLMultiArrayDataType::int32);
        auto targetLength = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, MLMultiArrayDataType::int32);
        // Each run feeds a single token, so the length stays 1 for the whole call.
        targetLength->setValue(0, 1);
        // The provider holds this same array, so runDecoder changes the model's input just by
        // writing the label into it.
        targets_ = targets;
        decoderInputs_ = std::make_unique<DecoderInputProvider>(std::move(targets), std::move(targetLength));
        // The step arrays are 64-byte aligned and contiguous, so the runtime reads them in place.
        encoderStep_ = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, config.encoderHiddenSize(), 1},
                                                      MLMultiArrayDataType::float32);
        decoderStep_ = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, TdtDecoderState::hiddenSize, 1},
                                                      MLMultiArrayDataType::float32);
        encoderStepStride_ = encoderStep_->strides()[1];
        jointInputs_ = std::make_unique<ReusableJointInputProvider>(encoderStep_, decoderStep_);
        tokenIdOutput_ = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 1}, MLMultiArrayDataType::int32);
        tokenProbOutput_ =
            std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 1}, MLMultiArrayDataType::float32);
        durationOutput_ = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 1}, MLMultiArrayDataType::int32);
        // The new recurrent state is written into a second pair of arrays, never onto the
        // arrays the prediction reads; the pairs swap after every run.
        spareHidden_ = ANEMemoryUtils::createAlignedArray(state.hiddenState->shape(), MLMultiArrayDataType::float32, false);
        spareCell_ = ANEMemoryUtils::createAlignedArray(state.cellState->shape(), MLMultiArrayDataType::float32, false);
        // Both models get the stop token, so a cancellation can reach a running prediction and not
        // only the checks between steps.
        jointInference_.predictionOptions.cancellation = cancellation.stopToken();
        decoderOptions_.cancellation = cancellation.stopToken();
    }

    // Covers exits by exception, where the state could still point at a spare array. After a
    // normal decode the pointers already match and nothing is copied.
    ~DecodeRun() { restoreStateArrays(); }

    /// Leaves the final recurrent values in the arrays the state had when the call began, so
    /// every copy of the state that shares them sees the update.
    void restoreStateArrays() {
        if (state_.hiddenState != originalHidden_) {
            copyValues(*originalHidden_, *state_.hiddenState);
            state_.hiddenState = originalHidden_;
        }
        if (state_.cellState != originalCell_) {
            copyValues(*originalCell_, *state_.cellState);
            state_.cellState = originalCell_;
        }
    }

    /// Runs the prediction network on `label` from the stored recurrent state, updating it,
    /// and returns its "decoder" output.
    std::shared_ptr<MLMultiArray> runDecoder(int label) {
        targets_->data<std::int32_t>()[0] = label;
        decoderInputs_->bind(state_.hiddenState, state_.cellState);
        // Set anew for each run, because the spare pair changes with every swap.
        decoderOptions_.outputBackings["h_out"] = spareHidden_;
        decoderOptions_.outputBackings["c_out"] = spareCell_;
        const auto result = cancellable([&] { return decoderModel_.prediction(*decoderInputs_, decoderOptions_); });
        // Taken before update can replace them. If the state then holds another array, the
        // previous one has been read and can receive the next output; if not, the spare stays the
        // spare.
        const auto previousHidden = state_.hiddenState;
        const auto previousCell = state_.cellState;
        state_.update(result);
        if (state_.hiddenState != previousHidden) {
            spareHidden_ = previousHidden;
        }
        if (state_.cellState != previousCell) {
            spareCell_ = previousCell;
        }
        return requiredMultiArrayOutput(result, "decoder", "Invalid decoder output");
    }

    /// The cached prediction output, or a fresh one for the last token (blank before the first).
    void prepareDecoderStep() {
        // decode clears the cache after a last chunk and after a chunk that leaves a punctuation
        // token last. Blanks do not clear it, so they cost no decoder run.
        if (!state_.predictorOutput) {
            state_.predictorOutput = runDecoder(state_.lastToken.value_or(tdt_.blankId));
        }
        TdtModelInference::prepareDecoderStep(*state_.predictorOutput, decoderStep_);
    }

    // Scores the frame against decoderStep_, so prepareDecoderStep must have run since the last
    // token; otherwise the joint would see an outdated prediction.
    TdtJointDecision joint(std::int64_t frameIndex, bool includeTopK) {
        return cancellable([&] {
            return jointInference_.runJointDecision(frames_, frameIndex, jointModel_, *encoderStep_,
                                                    encoderStepStride_, *jointInputs_, tokenIdOutput_,
                                                    tokenProbOutput_, durationOutput_, includeTopK);
        });
    }

    int binValue(int bin) const {
        // The joint gives an index, not a frame count. With bins [0, 1, 2, 3, 4], bin 4 means 4
        // frames and bin 5 throws.
        if (bin < 0 || bin >= static_cast<int>(tdt_.durationBins.size())) {
            throw ASRError::processingFailed("Duration bin index out of range: " + std::to_string(bin));
        }
        return tdt_.durationBins[static_cast<std::size_t>(bin)];
    }

    void checkCancellation() const { cancellation_.checkCancellation(); }

private:
    /// A prediction stopped by the call's cancellation ends the call as a cancellation, not as
    /// a model failure.
    template <typename Action> std::invoke_result_t<Action> cancellable(Action&& action) const {
        return withCancellationAsCancellation(cancellation_, std::forward<Action>(action));
    }

    // The members down to cancellation_ are references, so what they refer to must outlive the
    // run; it lives inside a single decode call.
    const TdtConfig& tdt_;
    const platform::MLModel& decoderModel_;
    const platform::MLModel& jointModel_;
    TdtDecoderState& state_;
    const EncoderFrameView& frames_;
    const platform::CancellationToken& cancellation_;
    std::shared_ptr<MLMultiArray> originalHidden_;
    std::shared_ptr<MLMultiArray> originalCell_;
    std::shared_ptr<MLMultiArray> spareHidden_;
    std::shared_ptr<MLMultiArray> spareCell_;
    std::shared_ptr<MLMultiArray> targets_;
    std::unique_ptr<DecoderInputProvider> decoderInputs_;
    std::shared_ptr<MLMultiArray> encoderStep_;
    std::shared_ptr<MLMultiArray> decoderStep_;
    std::int64_t encoderStepStride_ = 1;
    std::unique_ptr<ReusableJointInputProvider> jointInputs_;
    std::shared_ptr<MLMultiArray> tokenIdOutput_;
    std::shared_ptr<MLMultiArray> tokenProbOutput_;
    std::shared_ptr<MLMultiArray> durationOutput_;
    TdtModelInference jointInference_;
    platform::MLPredictionOptions decoderOptions_;
};

} // namespace

TdtDecoderV3::TdtDecoderV3(ASRConfig config) : config_(std::move(config)), logger_("TDT") {}

// Decodes one chunk and leaves in `state` the position for the next. The hypothesis holds tokens
// with their global frames, confidences and durations in parallel lists. An encoder length below
// 2, or a start at or past the effective end, gives an empty hypothesis and leaves `state`
// untouched.
TdtHypothesis TdtDecoderV3::decode(const std::shared_ptr<MLMultiArray>& encoderOutput, int encoderSequenceLength,
                                   int actualAudioFrames, const platform::MLModel& decoderModel,
                                   const platform::MLModel& jointModel, TdtDecoderState& state,
                                   int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
                                   std::optional<Language> language,
                                   const std::unordered_map<int, std::string>* vocabulary,
                                   const std::optional<std::unordered_set<int>>& punctuationTokenIds,
                                   std::optional<int> emissionStartFrame, std::optional<int> startFrame,
                                   const platform::CancellationToken& cancellation) const {
    const TdtConfig& tdt = config_.tdtConfig();
    const int blank = tdt.blankId;
    // The smaller count is the end of decoding: 188 encoder frames with 120 audio frames stop at
    // 120.
    const int effectiveLength = std::min(actualAudioFrames, encoderSequenceLength); // E

    TdtHypothesis hypothesis;
    // Serves the early returns below; a full decode sets it again once the state has changed.
    hypothesis.decState = state;
    if (encoderSequenceLength < 2) {
        return hypothesis;
    }
    const EncoderFrameView frames(encoderOutput, encoderSequenceLength, config_.encoderHiddenSize());

    int t = 0;
    // startFrame overrides the rest. Otherwise the jump left by the previous chunk is added to the
    // adjustment and cut at 0: jump 3 with adjustment 2 starts at frame 5, jump -4 with adjustment
    // 1 at 0. Jump 0 with adjustment 0 is a case of its own and starts at 25. Without a jump, the
    // adjustment alone is the start.
    if (startFrame) {
        t = *startFrame;
    } else {
        t = contextFrameAdjustment;
        if (state.timeJump) {
            t = (contextFrameAdjustment == 0 && *state.timeJump == 0)
                    ? 25
                    : std::max(0, *state.timeJump + contextFrameAdjustment);
        }
    }
    if (t >= effectiveLength) {
        return hypothesis;
    }

    // Saved because state.timeJump is overwritten at the end, while the returned copy keeps the
    // value from the start.
    const std::optional<int> startingTimeJump = state.timeJump;
    DecodeRun run(config_, decoderModel, jointModel, state, frames, cancellation);
    const bool includeTopK = language.has_value();
    // Inside the loop frameIndex equals t. The clamp takes effect only when a step overruns the
    // end, and then the loop ends without reading that frame.
    int frameIndex = std::min(t, effectiveLength - 1);

    run.checkCancellation();
    // A new stream starts from zeroed arrays with blank as its first label. If an earlier chunk
    // held only blanks and was not the last, its cached output is still there and this is skipped.
    if (!state.lastToken && !state.predictorOutput) {
        fill(*state.hiddenState, 0);
        fill(*state.cellState, 0);
        state.predictorOutput = run.runDecoder(blank);
    }

    // Runs before the blank test, so the loop goes by the token left after filtering. The duration
    // bin is not passed on and stays as the joint chose it.
    const auto filter = [&](TdtJointDecision& decision) {
        if (!language) {
            return;
        }
        applyScriptFilter(decision.tokenId, decision.probability, decision.topKIds, decision.topKLogits, language,
                          vocabulary, blank);
        if (*language == Language::french && vocabulary != nullptr && decision.topKIds && decision.topKLogits) {
            applyFrenchBlockList(decision.tokenId, decision.probability, *decision.topKIds, *decision.topKLogits,
                                 *vocabulary, blank);
        }
    };
    // A token before emissionStartFrame goes to the suppressed lists and adds nothing to the
    // score: with a start of 100, global frame 99 is suppressed and 100 kept. It still becomes
    // lastToken and is still fed to the decoder, so later tokens are predicted with it in context.
    const auto record = [&](int token, int globalFrame, float probability, int duration) {
        if (!emissionStartFrame || globalFrame >= *emissionStartFrame) {
            hypothesis.ySequence.push_back(token);
            hypothesis.timestamps.push_back(globalFrame);
            hypothesis.tokenConfidences.push_back(probability);
            hypothesis.tokenDurations.push_back(duration);
            hypothesis.score += probability;
        } else {
            hypothesis.suppressedTokens.push_back(token);
            hypothesis.suppressedTimestamps.push_back(globalFrame);
        }
        hypothesis.lastToken = token;
    };
    const auto advanceDecoder = [&](int token) {
        // The run comes first, so if the prediction throws, the last token and the cached output
        // still belong together.
        auto output = run.runDecoder(token);
        state.lastToken = token;
        state.predictorOutput = std::move(output);
    };

    int lastEmissionFrame = -1;
    int emissionsAtFrame = 0;
    int tokenCount = 0;
    while (t < effectiveLength) {
        run.checkCancellation();
        run.prepareDecoderStep();
        TdtJointDecision decision = run.joint(frameIndex, includeTopK);
        decision.probability = clampedProbability(decision.probability);
        filter(decision);
        int duration = run.binValue(decision.durationBin);
        if (decision.tokenId == blank) {
            // A blank has to move at least one frame; with 0 the same frame and prediction would
            // be scored again without end.
            duration = std::max(duration, 1);
        } else if (duration == 0) {
            // The first token of duration 0 stays on its frame, so another can follow there. If
            // that one also has duration 0, it is given 1 and the frame is left.
            duration = (t == lastEmissionFrame && emissionsAtFrame > 0) ? 1 : 0;
        }
        int next = t + duration;
        frameIndex = std::min(next, effectiveLength - 1);

        // A blank run re-evaluates only the joint: the prediction output does not change.
        while (decision.tokenId == blank && next < effectiveLength) {
            // Moving t here dates a token found after blanks to the frame it was found on. That
            // frame has no emission yet, so the rule for a second token of duration 0 is not
            // needed in this loop.
            t = next;
            run.checkCancellation();
            decision = run.joint(frameIndex, includeTopK);
            decision.probability = clampedProbability(decision.probability);
            filter(decision);
            duration = run.binValue(decision.durationBin);
            if (decision.tokenId == blank) {
                duration = std::max(duration, 1);
            }
            next = t + duration;
            frameIndex = std::min(next, effectiveLength - 1);
        }
        // A token whose duration reaches the end is not recorded here: with 50 frames, t = 48 and
        // duration 2, next is 50 and the loop ends. For a last chunk, the tail pass scores the
        // closing frames again.
        if (next >= effectiveLength || decision.tokenId == blank) {
            t = next;
            continue;
        }

        ++tokenCount;
        // The token over the limit is dropped, not recorded: with a limit of 150, the 151st ends
        // the loop. t stays at its frame, which makes the time jump below negative.
        if (tokenCount > tdt.maxTokensPerChunk) {
            break;
        }
        record(decision.tokenId, globalFrameOffset + t, decision.probability, duration);
        advanceDecoder(decision.tokenId);

        bool forced = false;
        // Counts tokens in a row on one frame, starting at 1 for the first. With a limit of 1 or
        // less no count is kept and each token forces the step.
        if (t == lastEmissionFrame) {
            ++emissionsAtFrame;
            forced = emissionsAtFrame >= tdt.maxSymbolsPerStep;
        } else if (tdt.maxSymbolsPerStep > 1) {
            emissionsAtFrame = 1;
            lastEmissionFrame = t;
        } else {
            forced = true;
        }
        if (forced) {
            emissionsAtFrame = 0;
            lastEmissionFrame = -1;
            // Adds one frame to the token's own duration, but stops at the last frame.
            next = std::min(next + 1, effectiveLength - 1);
            frameIndex = next;
        }
        t = next;
    }

    // Looks for tokens left at the very end. Each round costs one unit of budget, blank or not,
    // and a token sets the blank count back to 0. With the defaults, five blanks in a row end it,
    // and ten rounds at the latest.
    if (isLastChunk) {
        if (tdt.maxSymbolsPerStep >= 1) {
            const int frameCount = static_cast<int>(frames.count()); // F
            int u = t;
            int blanks = 0;
            int budget = tdt.maxSymbolsPerStep;
            for (int k = 0; blanks < tdt.consecutiveBlankLimit && budget > 0; ++k, --budget) {
                run.checkCancellation();
                run.prepareDecoderStep();
                // Rounds take turns between the running position, the last effective frame and the
                // one before it, all held inside the encoder output. With 50 frames and u = 50
                // they read 49, 49, 48.
                const std::array<int, 3> candidates{std::min(frameCount - 1, u),
                                                    std::min(frameCount - 1, effectiveLength - 1),
                                                    std::min(frameCount - 1, std::max(0, effectiveLength - 2))};
                TdtJointDecision decision = run.joint(candidates[static_cast<std::size_t>(k % 3)], includeTopK);
                decision.probability = clampedProbability(decision.probability);
                int duration = run.binValue(decision.durationBin);
                if (decision.tokenId == blank) {
                    ++blanks;
                } else {
                    // u can equal the effective length, so the recorded frame is capped at the
                    // last real one.
                    record(decision.tokenId, globalFrameOffset + std::min(effectiveLength - 1, u), decision.probability,
                           duration);
                    advanceDecoder(decision.tokenId);
                    blanks = 0;
                }
                // Raised only after recording, so the hypothesis keeps a predicted 0 while u still
                // advances. From u = 49 with 50 frames, a duration of 4 gives 50.
                duration = std::max(duration, 1);
                u = std::min(effectiveLength, u + duration);
            }
        }
        state.predictorOutput = nullptr;
    }

    const auto& punctuation = punctuationTokenIds ? *punctuationTokenIds : defaultPunctuationTokenIds();
    // Looks at the last token of the stream, which may come from an earlier chunk. With the cache
    // cleared, the next call runs the decoder on that token again.
    if (state.lastToken && punctuation.contains(*state.lastToken)) {
        state.predictorOutput = nullptr;
    }
    // Frames by which decoding overran the chunk: t = 52 with 50 frames gives 2, so the next chunk
    // starts 2 frames further in. A last chunk has no successor and leaves none.
    state.timeJump = isLastChunk ? std::nullopt : std::optional<int>(t - effectiveLength);

    // Must come before the copy below, so that the hypothesis shares the caller's arrays and not a
    // spare pair.
    run.restoreStateArrays();
    hypothesis.decState = state;
    hypothesis.decState->timeJump = startingTimeJump;
    return hypothesis;
}

namespace {

ASRConfig withVersionTwoBlank(const ASRConfig& config) {
    if (config.tdtConfig().blankId == 1024) {
        return config;
    }
    TdtConfig tdt = config.tdtConfig();
    tdt.blankId = 1024;
    // Only the decoder settings and the hidden size are taken over; the rest falls back to
    // defaults. Decoding reads just those two, so its result does not depend on the others.
    const ASRConfig& defaults = ASRConfig::defaultConfig();
    return ASRConfig(defaults.sampleRate(), tdt, config.encoderHiddenSize(), defaults.parallelChunkConcurrency(),
                     defaults.streamingEnabled(), defaults.streamingThreshold(), defaults.melChunkContextOverride(),
                     defaults.dualDecodeArbitration(), defaults.seamGapRepair(),
                     defaults.seamGapRepairMinGapSeconds());
}

} // namespace

TdtDecoderV2::TdtDecoderV2(const ASRConfig& config) : config_(withVersionTwoBlank(config)) {}

TdtHypothesis TdtDecoderV2::decode(const std::shared_ptr<MLMultiArray>& encoderOutput, int encoderSequenceLength,
                                   int actualAudioFrames, const platform::MLModel& decoderModel,
                                   const platform::MLModel& jointModel, TdtDecoderState& decoderState,
                                   int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
                                   const std::optional<std::unordered_set<int>>& punctuationTokenIds,
                                   std::optional<int> emissionStartFrame, std::optional<int> startFrame,
                                   const platform::CancellationToken& cancellation) const {
    // A decoder made for one call is enough, since what lasts between chunks lives in
    // decoderState. Without a language, no top candidates are requested and no token is filtered.
    return TdtDecoderV3(config_).decode(encoderOutput, encoderSequenceLength, actualAudioFrames, decoderModel,
                                        jointModel, decoderState, contextFrameAdjustment, isLastChunk,
                                        globalFrameOffset, std::nullopt, nullptr, punctuationTokenIds,
                                        emissionStartFrame, startFrame, cancellation);
}

} // namespace halvenmoor
