#pragma once
// What every streaming diarizer that feeds a DiarizerTimeline offers: audio in, timeline updates
// out, whole recordings in one call, the end of a stream, and enrollment of a known speaker.

#include "Halvenmoor/Diarizer/Timeline/DiarizerTimeline.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace halvenmoor {

class Diarizer {
public:
    /// (samples processed, samples to process, chunks processed).
    using ProgressCallback = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;

    virtual ~Diarizer() = default;

    /// A model is loaded.
    virtual bool isAvailable() const = 0;
    virtual std::int64_t numFramesProcessed() const = 0;
    /// Hz.
    virtual std::optional<std::int64_t> targetSampleRate() const = 0;
    /// Output frames per second.
    virtual std::optional<double> modelFrameHz() const = 0;
    /// Speaker slots.
    virtual std::optional<std::int64_t> numSpeakers() const = 0;
    virtual std::shared_ptr<DiarizerTimeline> timeline() const = 0;

    /// Without a source rate the samples are at targetSampleRate already.
    virtual void addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate = std::nullopt) = 0;
    virtual std::optional<DiarizerTimelineUpdate> process() = 0;
    virtual std::optional<DiarizerTimelineUpdate> process(std::span<const float> samples,
                                                          std::optional<double> sourceSampleRate = std::nullopt) = 0;
    virtual std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                              std::optional<double> sourceSampleRate,
                                                              std::optional<bool> keepingEnrolledSpeakers,
                                                              bool finalizeOnCompletion,
                                                              const ProgressCallback& progressCallback = nullptr) = 0;
    virtual std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL,
                                                              std::optional<bool> keepingEnrolledSpeakers,
                                                              bool finalizeOnCompletion,
                                                              const ProgressCallback& progressCallback = nullptr) = 0;
    virtual void reset() = 0;
    virtual void cleanup() = 0;
    /// The speaker now named for the voice in `audio`, or null when enrollment failed.
    virtual std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> audio,
                                                           std::optional<double> sourceSampleRate,
                                                           std::optional<std::string> named,
                                                           bool overwritingAssignedSpeakerName) = 0;
    virtual std::optional<DiarizerTimelineUpdate> finalizeSession() = 0;
};

} // namespace halvenmoor
