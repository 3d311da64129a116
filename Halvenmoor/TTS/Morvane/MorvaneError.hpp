/*
 * Declares one exception type for the whole engine, told apart by a kind instead of by subclasses.
 * Objects come from the static factories, which pair each kind with its message and fill only the
 * fields that belong to it.
 */
#pragma once
// The Morvane engine's errors, each with the sentence a user sees.

#include <stdexcept>
#include <string>

namespace halvenmoor {

class MorvaneError : public std::runtime_error {
public:
    enum class Kind {
        downloadFailed,
        modelFileNotFound,
        corruptedModel,
        phonemizationFailed,
        inputProcessingFailed,
        durationOverflow,
        predictionFailed,
        notInitialized,
    };

    static MorvaneError downloadFailed(std::string what);
    static MorvaneError modelFileNotFound(std::string fileName);
    static MorvaneError corruptedModel(std::string fileName, std::string underlying);
    static MorvaneError phonemizationFailed(std::string what);
    static MorvaneError inputProcessingFailed(std::string what);
    static MorvaneError durationOverflow(int frames, int maxFrames);
    static MorvaneError predictionFailed(std::string what);
    static MorvaneError notInitialized();

    Kind kind() const { return kind_; }
    /// The carried text or file name.
    const std::string& detail() const { return detail_; }
    /// `underlying` of corruptedModel.
    const std::string& underlying() const { return underlying_; }
    // Set by durationOverflow only; both counts are 0 for the other kinds.
    int frames() const { return frames_; }
    int maxFrames() const { return maxFrames_; }

private:
    // Private, so that a kind cannot be combined with a message or fields that do not match it.
    MorvaneError(Kind kind, const std::string& description);
    Kind kind_;
    std::string detail_;
    std::string underlying_;
    int frames_ = 0;
    int maxFrames_ = 0;
};

} // namespace halvenmoor
