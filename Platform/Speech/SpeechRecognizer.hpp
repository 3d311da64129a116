#pragma once
// The on-device speech analyzer: recognises 16 kHz mono speech into words with their times.
// Its locales are the speech models installed on this machine, one folder per locale under the
// model folder ("en-us" holding the acoustic model "en-us", the language model "en-us.lm.bin" and
// a pronunciation dictionary "*.dict").

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"

namespace platform {

/// One recognised word and where it lies in the audio, in seconds.
struct RecognizedWord {
    std::string text;
    double start = 0;
    double end = 0;

    bool operator==(const RecognizedWord&) const = default;
};

/// What an analysis produced: the words in time order, and the time of the last sample that was
/// analysed (absent when there was no audio at all).
struct SpeechAnalysis {
    std::vector<RecognizedWord> words;
    std::optional<double> lastSampleTime;

    bool operator==(const SpeechAnalysis&) const = default;
};

/// How a long recording is cut into utterances. PocketSphinx keeps every frame, search entry and
/// lattice node of an utterance until it ends, so one utterance of a whole hour grows to gigabytes;
/// utterances that end at pauses keep that bounded by their length. An utterance is not cut before
/// it is `shortest` seconds long, and ends at the quietest `pause` of audio that begins before it is
/// `longest` seconds long (in an interview, a pause between sentences).
struct UtteranceLimits {
    double shortest = 20;
    double longest = 60;
    double pause = 0.3;

    bool operator==(const UtteranceLimits&) const = default;
};

/// The sample ranges [begin, end) that `samples` (at `sampleRate`) is recognised in, one per
/// utterance, in order and without gaps; none for no samples. Every cut falls on a 10 ms frame.
std::vector<std::pair<std::size_t, std::size_t>> utteranceRanges(const std::vector<float>& samples, int sampleRate,
                                                                 const UtteranceLimits& limits = {});

class SpeechRecognizerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One installed speech model.
struct SpeechModel {
    /// The BCP-47 identifier of its locale, such as "en-US".
    std::string locale;
    std::filesystem::path acousticModel;
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;

    bool operator==(const SpeechModel&) const = default;
};

class SpeechRecognizer {
public:
    /// Sample rate the recognizer takes.
    static constexpr int sampleRate = 16000;

    /// Where the system's speech models are: $VELLACORD_SPEECH_MODELS when set, else the folder
    /// Debian installs PocketSphinx models into.
    static std::filesystem::path defaultModelFolder();
    /// The models installed under `folder`, sorted by locale.
    static std::vector<SpeechModel> installedModels(const std::filesystem::path& folder = defaultModelFolder());
    /// The installed locale equivalent to `identifier` ("en", "en_US", "EN-us" → "en-US"): the
    /// same identifier ignoring case and separator, else the first installed locale of the same
    /// language; none when no model speaks the language.
    static std::optional<std::string> supportedLocale(const std::string& identifier,
                                                      const std::filesystem::path& folder = defaultModelFolder());

    /// Loads the model of `model`. Throws SpeechRecognizerError when it cannot be loaded.
    explicit SpeechRecognizer(const SpeechModel& model);
    ~SpeechRecognizer();
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    /// Words and phrases to favour: their words are mixed into the language model as a small
    /// model of their own. Words the pronunciation dictionary does not know cannot be recognised
    /// and are passed over. Replaces earlier contextual strings; returns the words now favoured.
    std::vector<std::string> setContextualStrings(const std::vector<std::string>& strings);

    /// How far an analysis has come, from 0 to 1; called on the analysing thread.
    using ProgressHandler = std::function<void(double fraction)>;

    /// Where analyses cut long audio into utterances (see UtteranceLimits).
    void setUtteranceLimits(const UtteranceLimits& limits) { limits_ = limits; }

    /// Recognises `samples` (16 kHz mono, full scale 1.0), cut into utterances at pauses; word
    /// times count from the first sample whatever utterance they fall in. Checks `token`
    /// between blocks of audio and throws CancellationError when it was cancelled. `progress`
    /// hears the share of the audio recognised after each block, rising to 1.
    SpeechAnalysis analyze(const std::vector<float>& samples, const CancellationToken& token = {},
                           const ProgressHandler& progress = nullptr);

private:
    void warmCepstralMean(const std::vector<float>& samples, const CancellationToken& token);
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    UtteranceLimits limits_;
};

} // namespace platform
