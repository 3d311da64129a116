#pragma once
// The prediction network's recurrent state and the bookkeeping that lets transducer decoding
// continue across consecutive windows of one recording.
//
// Copying a state copies references: both copies share the hidden and cell arrays, which a
// decode updates (their values, the arrays stay the same objects across calls). A state that
// must evolve on its own is made with `copying`.

#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <memory>
#include <optional>

namespace halvenmoor {

struct TdtDecoderState {
    /// Width of the prediction network's recurrent layers.
    static constexpr std::int64_t hiddenSize = 640;

    /// float32 [decoderLayers, 1, 640].
    std::shared_ptr<platform::MLMultiArray> hiddenState;
    std::shared_ptr<platform::MLMultiArray> cellState;
    /// The last non-blank token fed to the prediction network; none before the first.
    std::optional<int> lastToken;
    /// The prediction network's "decoder" output for `lastToken`; null when it must be recomputed.
    std::shared_ptr<platform::MLMultiArray> predictorOutput;
    /// How far the previous window's frame pointer ran past its effective end; none after a last window.
    std::optional<int> timeJump;

    /// Zero-filled aligned arrays. Allocation errors are thrown.
    explicit TdtDecoderState(int decoderLayers);
    /// The same, stopping the process with "Failed to allocate decoder state: " and the error
    /// when the arrays cannot be allocated.
    static TdtDecoderState make(int decoderLayers);
    /// A deep copy: new arrays holding the same values, the same last token and time jump, and
    /// no predictor output (the copy recomputes it on its first decode).
    static TdtDecoderState copying(const TdtDecoderState& source);

    /// Takes the multi-array outputs "h_out" and "c_out" of a decoder prediction as the new
    /// hidden and cell state; a missing output leaves its field unchanged.
    void update(const platform::MLFeatureProvider& result);

private:
    TdtDecoderState() = default;
};

} // namespace halvenmoor
