#pragma once
// The Kokoro engine's errors, each with the sentence a user sees; the Mandarin, Japanese and
// English front ends report through it too.

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneConstants.hpp"

namespace halvenmoor {

class KokoroAneError : public std::runtime_error {
public:
    enum class Kind {
        modelNotLoaded,
        downloadFailed,
        vocabMissing,
        vocabParseFailed,
        voicePackMissing,
        voiceNotFound,
        invalidVoicePack,
        phonemeSequenceTooLong,
        inputProcessingFailed,
        acousticFramesExceedCap,
        predictionFailed,
        unexpectedOutputShape,
        nonFiniteModelOutput,
        audioConversionFailed,
    };

    /// The library's issue report on stage outputs that are not finite numbers.
    static constexpr int nonFiniteOutputIssue = 81;

    static KokoroAneError modelNotLoaded(std::string model);
    static KokoroAneError downloadFailed(std::string reason);
    static KokoroAneError vocabMissing(std::filesystem::path url);
    static KokoroAneError vocabParseFailed(std::filesystem::path url, std::string detail);
    static KokoroAneError voicePackMissing(std::filesystem::path url);
    static KokoroAneError voiceNotFound(std::string voice, KokoroAneVariant variant, std::vector<std::string> available);
    static KokoroAneError invalidVoicePack(std::string reason);
    static KokoroAneError phonemeSequenceTooLong(int length);
    static KokoroAneError inputProcessingFailed(std::string detail);
    static KokoroAneError acousticFramesExceedCap(int have, int cap);
    static KokoroAneError predictionFailed(std::string stage, std::exception_ptr underlying);
    static KokoroAneError unexpectedOutputShape(std::string stage, std::string expected, std::string got);
    static KokoroAneError nonFiniteModelOutput(std::string stage, std::string output);
    static KokoroAneError audioConversionFailed(std::string detail);

    Kind kind() const { return kind_; }
    /// The text payload of the case (model, reason, detail, voice or stage); empty for the others.
    const std::string& detail() const { return detail_; }
    const std::filesystem::path& url() const { return url_; }
    /// The second text of a case that has one (vocabParseFailed's detail, the output name, the
    /// expected shape).
    const std::string& secondDetail() const { return secondDetail_; }
    const std::string& got() const { return got_; }
    KokoroAneVariant variant() const { return variant_; }
    const std::vector<std::string>& available() const { return available_; }
    /// The length of phonemeSequenceTooLong, `have` of acousticFramesExceedCap.
    int count() const { return count_; }
    int cap() const { return cap_; }
    const std::exception_ptr& underlying() const { return underlying_; }

private:
    KokoroAneError(Kind kind, const std::string& description);
    Kind kind_;
    std::string detail_;
    std::filesystem::path url_;
    std::string secondDetail_;
    std::string got_;
    KokoroAneVariant variant_ = KokoroAneVariant::english;
    std::vector<std::string> available_;
    int count_ = 0;
    int cap_ = 0;
    std::exception_ptr underlying_;
};

} // namespace halvenmoor
