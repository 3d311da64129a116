#pragma once
// A streaming speaker diarizer on the LS-EEND model. Audio is added in pieces; each processing
// call runs the model over every whole chunk that became ready and feeds the speaker
// probabilities into the timeline in one batch. The model's first convDelay outputs of a stream
// are dropped, so timeline frame k lies at k × frameDurationSeconds of the audio. Operations other
// than addAudio must not overlap on one diarizer; addAudio may run beside a processing call.

#include "Halvenmoor/Diarizer/LSEEND/LSEENDFeatureProvider.hpp"
#include "Halvenmoor/Diarizer/LSEEND/LSEENDModel.hpp"
#include "Halvenmoor/Diarizer/Timeline/Diarizer.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <memory>
#include <optional>

namespace halvenmoor {

class LSEENDDiarizer : public Diarizer {
public:
    /// No model yet; the timeline uses `timelineConfig` or one 0.1 s slot of default settings.
    explicit LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);
    /// Attaches the model; throws what building its front end throws.
    LSEENDDiarizer(std::shared_ptr<LSEENDModel> model, std::optional<DiarizerTimelineConfig> timelineConfig);
    /// Loads the variant (CPU only, default models folder, downloading when needed) and attaches it.
    LSEENDDiarizer(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                   std::optional<DiarizerTimelineConfig> timelineConfig);

    /// Attaches another model: a new front end and a new, empty timeline with the model's slot
    /// count and frame duration. On failure the diarizer is unchanged.
    void initialize(std::shared_ptr<LSEENDModel> model);
    void initialize(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                    const std::optional<std::filesystem::path>& cacheDirectory = std::nullopt,
                    platform::MLComputeUnits computeUnits = platform::MLComputeUnits::cpuOnly,
                    const DownloadProgressHandler& progressHandler = nullptr);

    bool isAvailable() const override { return isAvailable_; }
    std::int64_t numFramesProcessed() const override { return timeline_->numFinalizedFrames(); }
    std::optional<std::int64_t> targetSampleRate() const override { return targetSampleRate_; }
    std::optional<double> modelFrameHz() const override { return modelFrameHz_; }
    std::optional<std::int64_t> numSpeakers() const override { return numSpeakers_; }
    std::shared_ptr<DiarizerTimeline> timeline() const override { return timeline_; }
    void setTimeline(std::shared_ptr<DiarizerTimeline> timeline) { timeline_ = std::move(timeline); }

    /// Throws LSEENDError (notInitialized) for samples without a model.
    void addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate = std::nullopt) override;
    std::optional<DiarizerTimelineUpdate> process() override;
    std::optional<DiarizerTimelineUpdate> process(std::span<const float> samples,
                                                  std::optional<double> sourceSampleRate = std::nullopt) override;
    /// A fresh stream over the whole recording. Enrolled speakers are kept when asked, or, when
    /// not said, when the timeline has no segments.
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                      std::optional<double> sourceSampleRate,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      const ProgressCallback& progressCallback = nullptr) override;
    std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      const ProgressCallback& progressCallback = nullptr) override;
    /// A new stream; enrolled speakers go too.
    void reset() override;
    /// Drops the model; the timeline stays.
    void cleanup() override;
    /// Plays the voice into the stream, names the slot the model used for it and clears the
    /// timeline's segments; on failure the stream is restored exactly and null returned.
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> audio,
                                                   std::optional<double> sourceSampleRate,
                                                   std::optional<std::string> named,
                                                   bool overwritingAssignedSpeakerName) override;
    /// Ends the stream so that the delayed outputs come out; nothing on a second call.
    std::optional<DiarizerTimelineUpdate> finalizeSession() override;

private:
    std::optional<DiarizerTimelineUpdate> runChunkLoop(bool countWarmup, const ProgressCallback& progress);
    void requireModel() const;
    void startFreshStream(std::optional<bool> keepingEnrolledSpeakers);
    std::shared_ptr<DiarizerTimeline> finishComplete(bool finalizeOnCompletion, const ProgressCallback& progress);

    std::shared_ptr<LSEENDModel> model_;
    std::unique_ptr<LSEENDFeatureProvider> session_;
    DiarizerTimelineConfig timelineConfig_;
    std::shared_ptr<DiarizerTimeline> timeline_;
    bool isAvailable_ = false;
    std::optional<std::int64_t> targetSampleRate_;
    std::optional<double> modelFrameHz_;
    std::optional<std::int64_t> numSpeakers_;
    std::int64_t framesFedToModel_ = 0;
    bool finalized_ = false;
    AppLogger logger_{"LSEENDDiarizer"};
};

} // namespace halvenmoor
