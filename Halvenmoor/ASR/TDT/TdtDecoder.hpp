#pragma once
// Greedy token-and-duration transducer decoding of one audio window: at each encoder frame the
// joint network names a token and a duration bin; a blank moves the frame pointer on, a
// non-blank token is emitted, fed to the prediction network, and the pointer moves by its
// duration. The decoder state carries the recurrent state, last token and frame overshoot from
// one window of a recording to the next.

#include "Halvenmoor/ASR/Languages/Language.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRConfig.hpp"
#include "Halvenmoor/ASR/TDT/TdtDecoderState.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace halvenmoor {

struct TdtHypothesis {
    /// Sum of the emitted tokens' probabilities.
    float score = 0;
    std::vector<int> ySequence;
    /// The state's fields as the decode left them (the same arrays), with the time jump the call
    /// started with. The in-out state, not this copy, is the one to continue from.
    std::optional<TdtDecoderState> decState;
    /// Global encoder frame of each emitted token.
    std::vector<int> timestamps;
    /// Frames advanced for each emitted token.
    std::vector<int> tokenDurations;
    /// Probability of each emitted token, within [0, 1].
    std::vector<float> tokenConfidences;
    /// Tokens found before the emission start frame, with their global frames.
    std::vector<int> suppressedTokens;
    std::vector<int> suppressedTimestamps;
    /// The last non-blank token found, emitted or suppressed.
    std::optional<int> lastToken;
};

/// Token ids after which a cached prediction output is dropped at the end of a call: {7883, 7956, 8020}.
const std::unordered_set<int>& defaultPunctuationTokenIds();

class TdtDecoderV3 {
public:
    explicit TdtDecoderV3(ASRConfig config);

    /// Decodes one window. `encoderOutput` is the encoder's output ([1, H, T] or [1, T, H]) with
    /// `encoderSequenceLength` valid frames, of which `actualAudioFrames` cover real audio.
    /// Without `startFrame` the window starts at `contextFrameAdjustment` corrected by the
    /// carried time jump. Timestamps are `globalFrameOffset` + window frame; tokens before
    /// `emissionStartFrame` (global) are suppressed. A `language` turns on the top-K outputs and
    /// the script filters (which need `vocabulary`). A last chunk runs the tail pass and ends
    /// with no time jump. Throws ASRError (processingFailed), the models' errors, and
    /// platform::CancellationError when `cancellation` is cancelled. Several decodes may run at
    /// once on one decoder, each with its own state.
    TdtHypothesis decode(const std::shared_ptr<platform::MLMultiArray>& encoderOutput, int encoderSequenceLength,
                         int actualAudioFrames, const platform::MLModel& decoderModel,
                         const platform::MLModel& jointModel, TdtDecoderState& decoderState,
                         int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
                         std::optional<Language> language, const std::unordered_map<int, std::string>* vocabulary,
                         const std::optional<std::unordered_set<int>>& punctuationTokenIds,
                         std::optional<int> emissionStartFrame, std::optional<int> startFrame,
                         const platform::CancellationToken& cancellation = {}) const;

    const ASRConfig& config() const { return config_; }
    const AppLogger& logger() const { return logger_; }

private:
    ASRConfig config_;
    AppLogger logger_;
};

/// The decoder of the version-2 models: blank id 1024, no language filtering.
class TdtDecoderV2 {
public:
    /// Keeps a configuration whose blank id is 1024; otherwise keeps the encoder hidden size and
    /// the transducer settings with the blank id set to 1024.
    explicit TdtDecoderV2(const ASRConfig& config);

    TdtHypothesis decode(const std::shared_ptr<platform::MLMultiArray>& encoderOutput, int encoderSequenceLength,
                         int actualAudioFrames, const platform::MLModel& decoderModel,
                         const platform::MLModel& jointModel, TdtDecoderState& decoderState,
                         int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
                         const std::optional<std::unordered_set<int>>& punctuationTokenIds,
                         std::optional<int> emissionStartFrame, std::optional<int> startFrame,
                         const platform::CancellationToken& cancellation = {}) const;

    const ASRConfig& config() const { return config_; }

private:
    ASRConfig config_;
};

} // namespace halvenmoor
