#pragma once
// The echo-removing enhancer over audio that arrives in pieces. Microphone and reference samples
// are buffered until a whole block of `samplesPerCall` is there; each block runs the model once
// with its recurrent states ("in_<name>" inputs, "out_<name>" outputs) carried to the next call.
// The model's output lags one hop behind its input: the first 256 output samples are cut, and a
// flush pushes zeros through so the outputs of a signal are exactly as long as its input and
// line up with it sample for sample.
//
// Callers of one stream are served one at a time in arrival order (the operation lock is held
// across model calls); a caller cancelled while waiting leaves the queue without blocking
// anyone. A failure after the lock was taken resets the stream before it reaches the caller.

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Halvenmoor/VAD/LocalVqeError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/FairLock.hpp"

namespace platform {
class MLModel;
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

class LocalVqeStream {
public:
    /// Checks the model against the stream's contract and prepares buffers and zero states.
    /// Throws LocalVqeError (modelLoadingFailed).
    LocalVqeStream(std::shared_ptr<platform::MLModel> model, std::size_t samplesPerCall);
    ~LocalVqeStream();
    LocalVqeStream(const LocalVqeStream&) = delete;
    LocalVqeStream& operator=(const LocalVqeStream&) = delete;

    std::size_t samplesPerCall() const { return samplesPerCall_; }
    std::size_t stateCount() const { return stateNames_.size(); }

    /// The enhanced audio of every block this input completes (possibly none). Throws
    /// LocalVqeError (lengthMismatch, leaving the stream untouched; modelProcessingFailed) and
    /// CancellationError.
    std::vector<float> enhance(std::span<const float> mic, std::span<const float> reference,
                               const platform::CancellationToken& token = {});
    /// The rest of the signal; the stream is then as after a reset.
    std::vector<float> flush(const platform::CancellationToken& token = {});
    /// Forgets the signal: zero states, nothing pending, the delay to cut again.
    void reset(const platform::CancellationToken& token = {});

    /// The lock every operation holds; a caller holding it keeps the stream for itself (tests
    /// use it to line callers up).
    platform::FairLock& operationLock() { return operation_; }

private:
    std::vector<float> enhanceLocked(std::span<const float> mic, std::span<const float> reference,
                                     const platform::CancellationToken& token);
    std::vector<float> flushLocked(const platform::CancellationToken& token);
    void resetLocked();
    std::vector<float> runBlocks(const platform::CancellationToken& token);
    std::vector<float> dropLeadingSamples(std::vector<float> output);
    std::vector<float> runModel(const float* mic, const float* reference, const platform::CancellationToken& token);
    void makeZeroStates();
    /// Runs `work` holding the operation; a failure resets the stream first.
    template <typename Work> auto underOperation(const platform::CancellationToken& token, Work&& work);

    std::shared_ptr<platform::MLModel> model_;
    std::size_t samplesPerCall_;
    std::shared_ptr<platform::MLMultiArray> micInput_;
    std::shared_ptr<platform::MLMultiArray> refInput_;
    std::vector<std::string> stateNames_;
    std::map<std::string, std::vector<std::int64_t>> stateShapes_;
    std::map<std::string, std::shared_ptr<platform::MLMultiArray>> states_;
    std::vector<float> pendingMic_;
    std::vector<float> pendingRef_;
    std::size_t leadingSamplesToDrop_;
    std::size_t samplesIn_ = 0;
    std::size_t samplesOut_ = 0;
    platform::FairLock operation_;
};

} // namespace halvenmoor
