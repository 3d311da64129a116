// The three engine runs behind LocalDiarizer::turns.

#include <algorithm>
#include <cmath>
#include <set>

#include "Halvenmoor/Diarizer/Core/DiarizerManager.hpp"
#include "Halvenmoor/Diarizer/Core/DiarizerModels.hpp"
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Diarizer.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerManager.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "VellacordCore/Speakers/AudioSamples.hpp"
#include "VellacordCore/Speakers/LocalDiarizer.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Speakers/NemotronModelStore.hpp"
#include "VellacordCore/Speakers/SpeakerCount.hpp"

namespace vellacord {
namespace {

// Goes with the frame count when the flat probability list is cut into segments, so it has to
// match the number of values the engine gives per frame.
constexpr int nemotronSpeakerSlots = 8;
// One frame stands for 160 samples at 16 kHz, the same step runNemotron reserves by.
constexpr float nemotronFrameSeconds = 0.01f;
constexpr float nemotronMinimumSegmentSeconds = 0.2f;
/// Voice-print audio per Nemotron speaker: gathering stops at 20 s; at least 1 s is needed.
constexpr std::size_t voicePrintEnoughSamples = 320000;
constexpr std::size_t voicePrintLeastSamples = 16000;

// Shared by the online run and the voice prints of the Nemotron run, so a change to the fixed
// values affects both. Both callers pass -1 for clusters when no speaker count is set.
halvenmoor::DiarizerConfig onlineDiarizerConfig(float threshold, std::int64_t clusters, float chunk, float overlap) {
    halvenmoor::DiarizerConfig config;
    config.clusteringThreshold = threshold;
    config.minSpeechDuration = 1.0f;
    config.minEmbeddingUpdateDuration = 2.0f;
    config.minSilenceGap = 0.5f;
    config.numClusters = clusters;
    config.minActiveFramesCount = 10.0f;
    config.debugMode = false;
    config.chunkDuration = chunk;
    config.chunkOverlap = overlap;
    return config;
}

std::vector<SpeakerTurn> turnsOfSegments(const std::vector<halvenmoor::TimedSpeakerSegment>& segments) {
    std::vector<SpeakerTurn> turns;
    turns.reserve(segments.size());
    for (const auto& segment : segments)
        turns.push_back({segment.speakerId, static_cast<double>(segment.startTimeSeconds),
                         static_cast<double>(segment.endTimeSeconds), segment.embedding});
    return turns;
}

// Returns a copy of samples already at hand, so the file is decoded only when the caller has none.
std::vector<float> samplesOrDecoded(const std::filesystem::path& file, const std::optional<std::vector<float>>& samples) {
    return samples ? *samples : AudioSamples::decode(file);
}

// Loads the models, gets the audio, then diarizes window by window and appends the segments in
// window order. Cancellation is checked once the audio is there and again before each window when
// there are several.
std::vector<SpeakerTurn> runOnline(const std::filesystem::path& file, const DiarizerEngine::Online& engine,
                                   const std::optional<std::vector<float>>& samples,
                                   const platform::CancellationToken& token) {
    auto models = LocalDiarizer::standardModels();
    halvenmoor::DiarizerManager manager(
        onlineDiarizerConfig(engine.threshold, engine.speakers.value_or(-1), engine.chunk, engine.overlap));
    manager.initialize(std::move(models));
    const auto audio = samplesOrDecoded(file, samples);
    token.checkCancellation();

    const auto windows = LocalDiarizer::onlineWindows(audio.size(), engine.chunk, engine.overlap);
    std::vector<halvenmoor::TimedSpeakerSegment> segments;
    // One manager for every window, so its speaker database names one voice alike throughout.
    for (const auto& window : windows) {
        // With a single window the check after decoding has just been made.
        if (windows.size() > 1) token.checkCancellation();
        // The last argument is the window's start in seconds, which puts its segments on the time
        // line of the whole file: a start at sample 9600000 is 600 s. turnsOfSegments copies the
        // times without shifting them.
        auto result = manager.performCompleteDiarization(
            std::span<const float>(audio).subspan(window.first, window.end - window.first),
            static_cast<int>(LocalDiarizer::diarizerSampleRate),
            static_cast<double>(window.first) / LocalDiarizer::diarizerSampleRate);
        segments.insert(segments.end(), std::make_move_iterator(result.segments.begin()),
                        std::make_move_iterator(result.segments.end()));
    }
    return turnsOfSegments(segments);
}

// Threshold and speaker count override the library's configuration only when the engine sets them.
// The token is passed to both long calls, so there is no separate check here.
std::vector<SpeakerTurn> runOffline(const std::filesystem::path& file, const DiarizerEngine::Offline& engine,
                                    const platform::CancellationToken& token) {
    halvenmoor::OfflineDiarizerConfig config;
    if (engine.threshold) config.clustering.threshold = *engine.threshold;
    if (engine.speakers) config.clustering.numSpeakers = *engine.speakers;
    halvenmoor::OfflineDiarizerManager manager(config);
    manager.prepareModels(std::nullopt, std::nullopt, false, token);
    // The offline pipeline reads the file itself.
    return turnsOfSegments(manager.process(file, nullptr, token).segments);
}

std::vector<SpeakerTurn> runNemotronEngine(const std::filesystem::path& file, const DiarizerEngine::NemotronRun& engine,
                                           const std::optional<std::vector<float>>& samples,
                                           const LocalDiarizer::ProgressHandler& progress,
                                           const platform::CancellationToken& token) {
    const auto config = halvenmoor::Nemotron3Config::preset(engine.preset);
    // An unknown preset fails here, before a model is loaded or audio decoded.
    if (!config) throw NemotronError::unknownPreset(engine.preset);
    auto models = NemotronModelStore::load(*config, std::nullopt, platform::MLComputeUnits::all);
    halvenmoor::Nemotron3Diarizer diarizer(*config, std::move(models));
    const auto audio = samplesOrDecoded(file, samples);
    token.checkCancellation();
    // Replaces the loading message from engineTurns once both the models and the audio are ready.
    if (progress) progress(std::string(LocalDiarizer::nemotronMessage));
    const auto stream = LocalDiarizer::runNemotron(diarizer, audio, LocalDiarizer::nemotronChunkSeconds, token);
    // Drops nothing from the stream itself: the threshold and the 0.2 s minimum are applied here,
    // over the probabilities of the complete file.
    const auto segments =
        halvenmoor::Nemotron3Diarizer::segments(stream.probabilities, stream.frameCount, nemotronSpeakerSlots,
                                                engine.threshold, nemotronFrameSeconds, nemotronMinimumSegmentSeconds);
    return LocalDiarizer::nemotronTurns(segments, audio);
}

} // namespace

// The merge works on the finished turns and so applies to all three engines, in addition to any
// speaker count the engine was configured with. Without a count the engine's turns are returned as
// they are.
std::vector<SpeakerTurn> LocalDiarizer::turns(const std::filesystem::path& fileAt, const DiarizerEngine& engine,
                                              const std::optional<std::vector<float>>& samples,
                                              std::optional<int> speakerCount, const ProgressHandler& progress,
                                              const platform::CancellationToken& token) const {
    auto found = engineTurns(fileAt, engine, samples, progress, token);
    if (!speakerCount) return found;
    return SpeakerCount::merge(found, *speakerCount);
}

std::vector<SpeakerTurn> LocalDiarizer::engineTurns(const std::filesystem::path& fileAt, const DiarizerEngine& engine,
                                                    const std::optional<std::vector<float>>& samples,
                                                    const ProgressHandler& progress,
                                                    const platform::CancellationToken& token) {
    // Sent before the engine is chosen, so each run starts with this message.
    if (progress) progress(std::string(loadingMessage));
    if (const auto* online = std::get_if<DiarizerEngine::Online>(&engine.parameters))
        return runOnline(fileAt, *online, samples, token);
    // The offline run takes no samples; audio the caller has already decoded is not used on this
    // path.
    if (const auto* offline = std::get_if<DiarizerEngine::Offline>(&engine.parameters))
        return runOffline(fileAt, *offline, token);
    // Reached for whatever is neither online nor offline. std::get throws on another alternative,
    // so a new engine kind needs its own branch above this line.
    return runNemotronEngine(fileAt, std::get<DiarizerEngine::NemotronRun>(engine.parameters), samples, progress, token);
}

// Prefers the bundled pair and downloads when there is no bundled root or either model is absent.
// An error while loading the bundled pair goes to the caller and does not lead to the download.
halvenmoor::DiarizerModels LocalDiarizer::standardModels() {
    if (const auto root = ModelStore::bundledRoot()) {
        const auto segmentation = *root / "speakers" / "pyannote_segmentation.mlmodelc";
        const auto embedding = *root / "speakers" / "wespeaker_v2.mlmodelc";
        // With an error code, exists answers false on a file system error instead of throwing,
        // which leads to the download.
        std::error_code error;
        if (std::filesystem::exists(segmentation, error) && std::filesystem::exists(embedding, error))
            return halvenmoor::DiarizerModels::load(segmentation, embedding, std::nullopt);
    }
    return halvenmoor::DiarizerModels::download(std::nullopt, std::nullopt, nullptr);
}

// Splits long audio into adjoining windows, but only where the cuts fall on chunk borders;
// otherwise one window covers everything.
std::vector<LocalDiarizer::Window> LocalDiarizer::onlineWindows(std::size_t sampleCount, float chunk, float overlap) {
    const double rounded = std::round(static_cast<double>(chunk));
    // The chunk must fit a whole number of times into 600 s, without overlap. A 10 s chunk leaves
    // no remainder and allows the split; a 7 s chunk leaves 5 s and keeps the audio in one window.
    const bool tiles = overlap == 0 && rounded >= 1 && std::fmod(600.0, rounded) == 0;
    // Empty audio also ends here and gives one empty window, not an empty list.
    if (!tiles || sampleCount <= onlineWindowSamples) return {Window{0, sampleCount}};
    std::vector<Window> windows;
    // The last window is cut to the audio: if onlineWindowSamples is W, then 2W + 1 samples give
    // [0, W), [W, 2W) and [2W, 2W + 1).
    for (std::size_t first = 0; first < sampleCount; first += onlineWindowSamples)
        windows.push_back({first, std::min(sampleCount, first + onlineWindowSamples)});
    return windows;
}

// Feeds the audio chunk by chunk and joins the results into one list of probabilities with its
// frame count.
LocalDiarizer::NemotronStream LocalDiarizer::runNemotron(halvenmoor::Nemotron3Diarizer& diarizer,
                                                         std::span<const float> samples, double chunkSeconds,
                                                         const platform::CancellationToken& token,
                                                         const std::function<void(std::size_t)>& afterChunk) {
    // Clears what an earlier stream left behind, including one that was cancelled half-way.
    diarizer.reset();
    // At least one second per step, so the loop below always advances: 0.25 s is raised to 1 s, or
    // 16000 samples.
    const auto chunk = static_cast<std::size_t>(std::max(1.0, chunkSeconds) * diarizerSampleRate);
    NemotronStream stream;
    // An estimate that spares regrowth: 960000 samples give 6000 + 2 frames, times the values per
    // frame.
    stream.probabilities.reserve((samples.size() / 160 + 2) *
                                 static_cast<std::size_t>(halvenmoor::Nemotron3Config::numSpeakers));
    const auto collect = [&](const std::vector<halvenmoor::Nemotron3ChunkResult>& results) {
        for (const auto& result : results) {
            stream.probabilities.insert(stream.probabilities.end(), result.probabilities.begin(),
                                        result.probabilities.end());
            // Grows in step with the probabilities; the later segmentation relies on the two
            // agreeing.
            stream.frameCount += result.frameCount;
        }
    };
    for (std::size_t start = 0; start < samples.size(); start += chunk) {
        token.checkCancellation();
        const std::size_t end = std::min(samples.size(), start + chunk);
        diarizer.appendAudio(samples.subspan(start, end - start));
        collect(diarizer.processBufferedAudio());
        // Receives the samples consumed so far, not the size of this chunk.
        if (afterChunk) afterChunk(end);
    }
    // Collects what the diarizer still holds back at the end of the stream; without it the last
    // frames could be missing.
    collect(diarizer.finishStream());
    return stream;
}

// First builds one voice print per speaker where possible, then makes one turn per segment in the
// order given. All turns of a speaker carry the same print.
std::vector<SpeakerTurn> LocalDiarizer::nemotronTurns(const std::vector<halvenmoor::Nemotron3Segment>& segments,
                                                      std::span<const float> samples) {
    std::map<std::int64_t, std::vector<float>> prints;
    std::optional<halvenmoor::DiarizerManager> manager;
    // If initialize throws, the manager has already been emplaced; the reset in the handler
    // empties it again, and the test below then skips the voice prints.
    try {
        auto models = standardModels();
        manager.emplace(onlineDiarizerConfig(0.7f, -1, 10.0f, 0.0f));
        manager->initialize(std::move(models));
    } catch (const std::exception&) {
        // Voice prints are a bonus here: without the standard models the turns go without them.
        manager.reset();
    }
    if (manager) {
        std::set<std::int64_t> speakers;
        for (const auto& segment : segments) speakers.insert(segment.speakerIndex);
        for (const auto speaker : speakers) {
            std::vector<halvenmoor::Nemotron3Segment> own;
            for (const auto& segment : segments)
                if (segment.speakerIndex == speaker) own.push_back(segment);
            // Longest stretches first, so the print is drawn from as few separate pieces as
            // possible. The stable sort keeps segments of equal length in their given order.
            std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) {
                return a.endSeconds - a.startSeconds > b.endSeconds - b.startSeconds;
            });
            std::vector<float> gathered;
            for (const auto& segment : own) {
                const float rate = static_cast<float>(diarizerSampleRate);
                // Start and end are held within the audio: 1.5 s to 2 s gives samples 24000 to
                // 32000, while a segment that starts past the end gives an empty range and adds
                // nothing.
                const auto first = static_cast<std::int64_t>(std::max(0.0f, segment.startSeconds * rate));
                const auto end =
                    std::min(static_cast<std::int64_t>(samples.size()), static_cast<std::int64_t>(segment.endSeconds * rate));
                if (first < end)
                    gathered.insert(gathered.end(), samples.begin() + first, samples.begin() + end);
                // Tested after a whole segment is added, so the total may pass the limit: 15 s and
                // then 12 s gather 27 s before the loop stops.
                if (gathered.size() >= voicePrintEnoughSamples) break;
            }
            // Segments of 0.4 s and 0.5 s make 14400 samples, too few, so that speaker's turns go
            // without a print.
            if (gathered.size() < voicePrintLeastSamples) continue;
            try {
                // A failure costs this speaker its print, and the loop goes on with the next.
                prints[speaker] = manager->extractSpeakerEmbedding(gathered);
            } catch (const std::exception&) {
            }
        }
    }

    std::vector<SpeakerTurn> turns;
    turns.reserve(segments.size());
    for (const auto& segment : segments) {
        const auto print = prints.find(segment.speakerIndex);
        // Speaker indexes count from zero and names from one, so index 0 becomes "1". A speaker
        // without a print gets an empty vector.
        turns.push_back({std::to_string(segment.speakerIndex + 1), static_cast<double>(segment.startSeconds),
                         static_cast<double>(segment.endSeconds),
                         print == prints.end() ? std::vector<float>{} : print->second});
    }
    return turns;
}

} // namespace vellacord
