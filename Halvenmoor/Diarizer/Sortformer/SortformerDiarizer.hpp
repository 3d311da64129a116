#pragma once
// The streaming Sortformer diarizer: who speaks when, for up to four speakers, in 16 kHz mono
// audio that arrives in pieces or as a whole recording. It computes the log-mel frames itself
// (each frame once, as soon as its window has arrived), cuts them into model chunks with left and
// right context, runs the model with the speaker cache and FIFO of its streaming state, advances
// that state, and feeds the confirmed and tentative probabilities to its timeline. A speaker can
// be enrolled from a sample of their voice: the slot the voice lands in carries the name for the
// rest of the stream.
//
// Safe to share between threads: every operation holds the diarizer's lock for its whole run, so
// calls are serialised (a long processComplete blocks streaming calls meanwhile). Lock order: the
// diarizer's lock, then the timeline's. Progress callbacks run under the lock and must not call
// the diarizer.

#include "Halvenmoor/Diarizer/Sortformer/SortformerConfig.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerModels.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerStateUpdater.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerStreaming.hpp"
#include "Halvenmoor/Diarizer/Timeline/Diarizer.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace halvenmoor {

class AudioMelSpectrogram;

class SortformerDiarizer : public Diarizer {
public:
    /// No models yet. The timeline takes `timelineConfig` with the configuration's slot count.
    explicit SortformerDiarizer(SortformerConfig config = SortformerConfig::defaultPreset(),
                                const DiarizerTimelineConfig& timelineConfig = DiarizerTimelineConfig::sortformerDefault());
    ~SortformerDiarizer() override;
    SortformerDiarizer(const SortformerDiarizer&) = delete;
    SortformerDiarizer& operator=(const SortformerDiarizer&) = delete;

    bool isAvailable() const override;
    /// Frames handed to the timeline as finalized since the last reset (after processComplete
    /// the tentative frames of the pass too).
    std::int64_t numFramesProcessed() const override;
    /// A copy of the streaming state.
    SortformerStreamingState state() const;
    std::shared_ptr<DiarizerTimeline> timeline() const override;
    /// Mel frames computed since the last reset.
    std::int64_t melFramesComputed() const;
    /// Seconds spent in model steps since the last reset (or the start of the last whole pass).
    double modelSeconds() const;

    const SortformerConfig& config() const { return config_; }
    std::optional<std::int64_t> targetSampleRate() const override { return SortformerConfig::sampleRate; }
    std::optional<double> modelFrameHz() const override;
    std::optional<std::int64_t> numSpeakers() const override { return SortformerConfig::numSpeakers; }

    /// Loads the model bundle (outside the lock; errors leave the diarizer unchanged), then
    /// installs it with a fresh state and an empty timeline.
    void initialize(const std::filesystem::path& mainModelPath,
                    std::optional<platform::MLComputeUnits> computeUnits = std::nullopt);
    void initialize(SortformerModels models);

    /// Appends samples (at 16 kHz when no rate is given). After finalizeSession they are
    /// dropped, with one warning per stream.
    void addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate = std::nullopt) override;
    /// Runs every complete chunk; none when no frame was confirmed. Throws SortformerError
    /// (notInitialized), model, update and timeline errors; platform::CancellationError when
    /// `cancellation` is cancelled before a chunk (the chunks run so far stay applied).
    std::optional<DiarizerTimelineUpdate> process() override;
    std::optional<DiarizerTimelineUpdate> process(const platform::CancellationToken& cancellation);
    std::optional<DiarizerTimelineUpdate> process(std::span<const float> samples,
                                                  std::optional<double> sourceSampleRate = std::nullopt) override;
    /// Flushes the end of the audio, makes everything final and closes the input; none on a
    /// second call.
    std::optional<DiarizerTimelineUpdate> finalizeSession() override;
    std::optional<DiarizerTimelineUpdate> finalizeSession(const platform::CancellationToken& cancellation);

    /// One pass over a whole recording from a fresh session. Enrolled speakers survive when
    /// `keepingEnrolledSpeakers` says so or, when it is absent, when nothing was streamed since
    /// the last reset or enrollment. The callback gets (samples covered, total samples, chunks
    /// run by this call) after every chunk.
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                      std::optional<double> sourceSampleRate,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      const ProgressCallback& progressCallback = nullptr) override;
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                      std::optional<double> sourceSampleRate,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      const ProgressCallback& progressCallback,
                                                      const platform::CancellationToken& cancellation);
    /// The same for an audio file, decoded and resampled to 16 kHz mono first.
    std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      const ProgressCallback& progressCallback = nullptr) override;
    std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      const ProgressCallback& progressCallback,
                                                      const platform::CancellationToken& cancellation);

    /// Runs the voice through the model and names the slot it lands in; the streaming state keeps
    /// the voice so later audio of it lands there too. Null (with a warning) for empty or too
    /// short audio, no speech, or a named slot that may not be overwritten. The timeline is
    /// emptied; speakers that appeared only during the enrollment go.
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> audio,
                                                   std::optional<double> sourceSampleRate,
                                                   std::optional<std::string> named,
                                                   bool overwritingAssignedSpeakerName) override;
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> audio,
                                                   std::optional<double> sourceSampleRate,
                                                   std::optional<std::string> named,
                                                   bool overwritingAssignedSpeakerName,
                                                   const platform::CancellationToken& cancellation);

    /// A new stream with a fresh state and no speakers.
    void reset() override;
    /// Releases the models and the state.
    void cleanup() override;

private:
    std::vector<float> resampleIfNeeded(std::span<const float> samples, std::optional<double> sourceSampleRate) const;
    void checkModelConfiguration(const SortformerModels& models) const;
    void install(SortformerModels models);
    void resetAudioState();
    void resetSession(bool keepingSpeakers);
    /// False when the input is closed and the samples were dropped.
    bool takeAudio(std::span<const float> samples);
    void emitAvailableMelFrames();
    void finishMelInput();
    void emitMelFrames(std::int64_t count);
    struct ChunkFeatures {
        std::vector<float> features;
        std::int64_t length = 0;
    };
    std::optional<ChunkFeatures> nextChunkFeatures();
    /// The model output's embeddings cut to its valid frames, then the state update.
    StreamingUpdateResult runChunk(std::span<const float> features, std::int64_t length, std::int64_t leftContext,
                                   std::int64_t rightContext);
    std::optional<DiarizerChunkResult> runAvailableChunks(const platform::CancellationToken& cancellation);
    std::optional<DiarizerTimelineUpdate> processLocked(const platform::CancellationToken& cancellation);
    std::shared_ptr<DiarizerTimeline> processCompleteLocked(std::span<const float> samples,
                                                            std::optional<bool> keepingEnrolledSpeakers,
                                                            bool finalizeOnCompletion,
                                                            const ProgressCallback& progressCallback,
                                                            const platform::CancellationToken& cancellation);
    std::shared_ptr<DiarizerSpeaker> enrollLocked(std::span<const float> samples, const std::string& label,
                                                  const std::optional<std::string>& named,
                                                  bool overwritingAssignedSpeakerName,
                                                  const platform::CancellationToken& cancellation);

    mutable std::mutex lock_;
    const std::shared_ptr<DiarizerTimeline> timeline_;
    SortformerStreamingState state_;
    std::int64_t numFramesProcessed_ = 0;
    std::int64_t realSamplesReceived_ = 0;
    bool finalized_ = false;
    const SortformerConfig config_;
    AppLogger logger_;
    const SortformerStateUpdater stateUpdater_;
    std::optional<SortformerModels> models_;
    std::unique_ptr<AudioMelSpectrogram> melSpectrogram_;
    std::vector<float> audioBuffer_;
    float lastAudioSample_ = 0;
    std::int64_t melFramesEmitted_ = 0;
    bool melInputExhausted_ = false;
    bool warnedDroppedAudio_ = false;
    /// Mel frames, frame-major; those before `featureFront_` are already dropped.
    std::vector<float> featureBuffer_;
    std::int64_t featureFront_ = 0;
    /// Counted from `featureFront_`.
    std::int64_t startFeat_ = 0;
    std::int64_t diarizerChunkIndex_ = 0;
    double modelSeconds_ = 0;
};

} // namespace halvenmoor
