// Which language a recording starts in: one window through the mel model and the audio encoder,
// then the text decoder's single language step.

#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Pipeline/Ostrivox.hpp"

namespace ostrivox {

LanguageDetection Ostrivox::detectLanguage(const std::string& audioPath) {
    std::error_code error;
    // Passing an error code keeps a failed lookup, such as a denied directory, from throwing a
    // filesystem error; it counts as a missing path instead.
    if (!std::filesystem::exists(audioPath, error)) throw WhisperError::loadAudioFailed("Resource path does not exist " + audioPath);
    std::vector<float> samples;
    {
        // The block ends before detection starts, so the file object and the decoded buffer are
        // gone by then and only the float samples stay in memory.
        platform::AudioFile file{std::filesystem::path(audioPath)};
        auto buffer = AudioProcessor::loadAudio(file, AudioInputOptions::ChannelMode::sumChannels(), 0.0, 30.0);
        samples = AudioProcessor::convertBufferToArray(buffer, 1024);
    }
    return detectLangauge(samples);
}

LanguageDetection Ostrivox::detectLangauge(const std::vector<float>& audioArray) {
    ensureModelsLoaded();
    // Must follow ensureModelsLoaded: loading is what sets the decoder's multilingual flag and the
    // tokenizer checked below.
    const auto decoder = textDecoder();
    if (!decoder->isModelMultilingual()) throw WhisperError::decodingFailed("Language detection not supported for this model");
    const auto words = tokenizer();
    if (!words) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");

    DecodingOptions options;
    options.verbose = quorbel::Logging::isLoggingEnabled();
    // The prompt is the start token alone, because a multilingual Whisper decoder predicts the
    // language token right after it.
    const auto inputs = decoder->prepareDecoderInputs({words->specialTokens().startOfTranscriptToken});
    // Starts at sample 0 and yields one window: 10 seconds of audio are padded, a minute is cut.
    const auto window = audioProcessor()->padOrTrim(audioArray, 0, windowSamples());
    if (!window) throw WhisperError::transcriptionFailed("Audio samples are nil");
    const auto features = featureExtractor()->logMelSpectrogram(window);
    if (!features) throw WhisperError::transcriptionFailed("Mel output is nil");
    const auto encoded = audioEncoder()->encodeFeatures(features);
    if (!encoded) throw WhisperError::transcriptionFailed("Encoder output is nil");

    const auto zero = quorbel::Float16::fromFloat(0.0f);
    GreedyTokenSampler sampler(zero, words->specialTokens().endToken, options);
    DecodingResult result;
    // Whatever the decoder throws is replaced by one fixed error, so the original cause does not
    // reach the caller.
    try {
        result = decoder->detectLanguage(encoded, inputs, sampler, options, zero);
    } catch (...) {
        throw WhisperError::decodingFailed("Language detection failed");
    }
    return LanguageDetection{result.language, result.languageProbs};
}

} // namespace ostrivox
