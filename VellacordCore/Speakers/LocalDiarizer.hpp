#pragma once
// The application's front end to the speaker diarizers: who spoke when (speaker turns, from one
// of three engines), which speaker said each transcribed word, and one voice print per speaker.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "VellacordCore/Speakers/SpeakerTurn.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace halvenmoor {
struct DiarizerModels;
class Nemotron3Diarizer;
struct Nemotron3Segment;
} // namespace halvenmoor

namespace vellacord {

/// The diarizer to run, with its parameters.
struct DiarizerEngine {
    /// The segmentation-and-embedding diarizer over the samples in memory.
    struct Online {
        /// Clustering threshold.
        float threshold = 0.6f;
        /// None lets the diarizer decide.
        std::optional<int> speakers;
        /// Chunk length and overlap in seconds.
        float chunk = 10;
        float overlap = 0;
        bool operator==(const Online&) const = default;
    };
    /// The offline pipeline, reading the file itself.
    struct Offline {
        /// None: the preset's.
        std::optional<double> threshold;
        std::optional<int> speakers;
        bool operator==(const Offline&) const = default;
    };
    /// The end-to-end Nemotron 3 diarizer.
    struct NemotronRun {
        /// The name of a Nemotron 3 configuration preset.
        std::string preset;
        /// Speech-activity threshold of the speaker probabilities.
        float threshold = 0.6f;
        bool operator==(const NemotronRun&) const = default;
    };

    std::variant<Online, Offline, NemotronRun> parameters;

    static DiarizerEngine online(float threshold, std::optional<int> speakers, float chunk, float overlap) {
        return {Online{threshold, speakers, chunk, overlap}};
    }
    static DiarizerEngine offline(std::optional<double> threshold, std::optional<int> speakers) {
        return {Offline{threshold, speakers}};
    }
    static DiarizerEngine nemotron(std::string preset, float threshold) {
        return {NemotronRun{std::move(preset), threshold}};
    }

    /// Static facts about the Nemotron 3 engine.
    struct Nemotron {
        static constexpr std::string_view defaultPreset = "fast128";
        /// ModelStore::nemotronRoot() + "nemotron-3-diarization".
        static std::filesystem::path cacheFolder();
        /// Whether the preset's model is on disk and passes its check.
        static bool isInstalled(const std::string& preset);
        /// "about 95 MB" for presets whose name holds "w8a8", else "about 190 MB".
        static std::string downloadSizeDescription(const std::string& preset);
    };

    bool operator==(const DiarizerEngine&) const = default;
};

struct LocalDiarizer {
    using ProgressHandler = std::function<void(const std::string&)>;
    /// The frame-major speaker probabilities of a whole Nemotron stream.
    struct NemotronStream {
        std::vector<float> probabilities;
        std::int64_t frameCount = 0;
    };
    /// A stretch of samples [first, end) that the online diarizer sees at once.
    struct Window {
        std::size_t first = 0;
        std::size_t end = 0;
        bool operator==(const Window&) const = default;
    };

    static constexpr double diarizerSampleRate = 16000;
    /// Ten minutes at 16 kHz: the most audio the online diarizer sees at once.
    static constexpr std::size_t onlineWindowSamples = 9600000;
    static constexpr double nemotronChunkSeconds = 60;
    static constexpr std::string_view loadingMessage =
        "Loading the speaker models (downloaded once, then kept on this computer)…";
    static constexpr std::string_view nemotronMessage = "Finding who is speaking (Nemotron 3)…";

    /// Runs the engine over the recording and, with a speaker count, merges its speakers down to
    /// that count. `samples` are the recording's 16 kHz mono samples when the caller has them;
    /// otherwise the engines that need samples decode the file. Throws the engine run's errors
    /// unchanged, platform::CancellationError when `token` is cancelled; never returns part of a
    /// run.
    std::vector<SpeakerTurn> turns(const std::filesystem::path& fileAt, const DiarizerEngine& engine,
                                   const std::optional<std::vector<float>>& samples, std::optional<int> speakerCount,
                                   const ProgressHandler& progress = nullptr,
                                   const platform::CancellationToken& token = {}) const;
    /// The engine's turns in the order it produced them.
    static std::vector<SpeakerTurn> engineTurns(const std::filesystem::path& fileAt, const DiarizerEngine& engine,
                                                const std::optional<std::vector<float>>& samples,
                                                const ProgressHandler& progress = nullptr,
                                                const platform::CancellationToken& token = {});
    /// The standard segmentation and embedding models: the preinstalled ones under
    /// ModelStore::bundledRoot() + "speakers/", else the library's own copies, fetched once.
    static halvenmoor::DiarizerModels standardModels();
    /// How the online run cuts the audio: ten-minute windows when the chunks do not overlap and
    /// tile 600 seconds and the audio is longer than one window, else one window.
    static std::vector<Window> onlineWindows(std::size_t sampleCount, float chunk, float overlap);
    /// Streams the samples through the diarizer `chunkSeconds` at a time (at least one second),
    /// checking `token` before every chunk; `afterChunk`, when given, hears the end of each chunk
    /// fed.
    static NemotronStream runNemotron(halvenmoor::Nemotron3Diarizer& diarizer, std::span<const float> samples,
                                      double chunkSeconds, const platform::CancellationToken& token = {},
                                      const std::function<void(std::size_t chunkEnd)>& afterChunk = nullptr);
    /// One turn per segment, labelled "1" to "8", each speaker's turns carrying one voice print
    /// taken from up to 20 seconds of its longest speech (none with less than a second of
    /// speech, or without the standard models).
    static std::vector<SpeakerTurn> nemotronTurns(const std::vector<halvenmoor::Nemotron3Segment>& segments,
                                                  std::span<const float> samples);

    /// Each word with the speaker of the turn it overlaps most (ties to the lower turn index);
    /// a word that overlaps no turn by more than zero comes back without a speaker. Words keep
    /// their order, number, times and texts.
    static std::vector<Segment> assign(const std::vector<SpeakerTurn>& turns, const std::vector<Segment>& words);
    /// One voice print per speaker label: the duration-weighted mean of its turns' prints. Turns
    /// without a print, or whose print's length differs from the label's first, are left out;
    /// labels without any print are absent.
    static std::map<std::string, std::vector<float>> profiles(const std::vector<SpeakerTurn>& turns);
};

} // namespace vellacord
