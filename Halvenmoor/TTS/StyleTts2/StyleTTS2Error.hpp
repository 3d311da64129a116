#pragma once
// The StyleTTS2 engine's errors, each with the sentence a user sees.

#include <stdexcept>
#include <string>

namespace halvenmoor {

class StyleTTS2Error : public std::runtime_error {
public:
    enum class Kind {
        modelFileNotFound,
        corruptedModel,
        downloadFailed,
        unsupportedReferenceAudio,
        textTooLong,
        noBucketAvailable,
        phonemizationFailed,
        inferenceFailed,
        invalidTensorShape,
        notInitialized,
    };

    /// "StyleTTS2 model file not found: " + name.
    static StyleTTS2Error modelFileNotFound(std::string name);
    /// "StyleTTS2 model appears corrupted: <name> (<underlying>)".
    static StyleTTS2Error corruptedModel(std::string name, std::string underlying);
    /// "StyleTTS2 download failed: " + what.
    static StyleTTS2Error downloadFailed(std::string what);
    /// "StyleTTS2 reference audio could not be loaded: " + what.
    static StyleTTS2Error unsupportedReferenceAudio(std::string what);
    /// "Text produced <n> tokens; StyleTTS2 max bucket holds <max>."
    static StyleTTS2Error textTooLong(int tokenCount, int maxLength);
    /// "No StyleTTS2 token-axis bucket fits <n> tokens (max bucket = 256)."
    static StyleTTS2Error noBucketAvailable(int tokenCount);
    /// "StyleTTS2 phonemization failed: " + what.
    static StyleTTS2Error phonemizationFailed(std::string what);
    /// "StyleTTS2 <stage> inference failed: <underlying>".
    static StyleTTS2Error inferenceFailed(std::string stage, std::string underlying);
    /// "StyleTTS2 <stage> tensor shape mismatch: expected <expected>, got <got>".
    static StyleTTS2Error invalidTensorShape(std::string stage, std::string expected, std::string got);
    static StyleTTS2Error notInitialized();

    Kind kind() const { return kind_; }
    /// The text of the payload: the name, the reason, or the stage.
    const std::string& detail() const { return detail_; }
    /// `underlying` of corruptedModel and inferenceFailed; `expected` of invalidTensorShape.
    const std::string& secondDetail() const { return secondDetail_; }
    /// `got` of invalidTensorShape.
    const std::string& thirdDetail() const { return thirdDetail_; }
    int tokenCount() const { return tokenCount_; }
    int maxLength() const { return maxLength_; }

private:
    StyleTTS2Error(Kind kind, const std::string& description);
    Kind kind_;
    std::string detail_;
    std::string secondDetail_;
    std::string thirdDetail_;
    int tokenCount_ = 0;
    int maxLength_ = 0;
};

} // namespace halvenmoor
