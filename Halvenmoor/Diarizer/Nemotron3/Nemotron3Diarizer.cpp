/*
 * Turns audio into per-frame speaker probabilities, and those into time segments, either as a
 * stream or over a whole recording. Both ways cut mel frames into chunks and hand them to
 * processChunk, which runs the model against state_ and then lets updater_ bring that state up to
 * date, so chunks must come in time order. Streaming pulls its chunks from frontend_; a whole
 * recording uses its own loader but shares state_, so it resets any stream that is open.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Diarizer.hpp"

#include <algorithm>
#include <chrono>
#include "Platform/System/Uptime.hpp"

namespace halvenmoor {
namespace {

using Clock = std::chrono::steady_clock;

/// Valid encoder frames of a chunk of `melLength` frames, as the model set reports them.
std::int64_t encoderLength(std::int64_t melLength) {
    // Rounds up, so a part-filled group still counts: 8 mel frames give (8 + 7) / 8 = 1, and 9
    // give 2.
    return (melLength + Nemotron3Config::subsamplingFactor - 1) / Nemotron3Config::subsamplingFactor;
}

} // namespace

// The later initialisers read config_ and models_, not the parameters, which are moved from by
// then. This rests on both members being declared first in the class.
Nemotron3Diarizer::Nemotron3Diarizer(Nemotron3Config config, Nemotron3Models models)
    : config_(std::move(config)), models_(std::move(models)), updater_(config_, models_.silenceEmbedding()),
      state_(config_), logger_("Nemotron3Diarizer"), frontend_(config_) {}

void Nemotron3Diarizer::reset() {
    state_ = Nemotron3StreamingState(config_);
    frontend_.reset();
    streamFinished_ = false;
    streamedFrameCount_ = 0;
    streamProfile_ = {};
}

void Nemotron3Diarizer::appendAudio(std::span<const float> samples) {
    // The flush has computed the last frames over zeros past the final sample, and computed frames
    // are not redone, so late samples could not be joined on.
    if (streamFinished_)
        throw Nemotron3Error::invalidState("audio appended after finishStream; call reset to start a new stream");
    frontend_.appendAudio(samples);
}

std::vector<Nemotron3ChunkResult> Nemotron3Diarizer::processBufferedAudio() { return runChunks(false); }

std::vector<Nemotron3ChunkResult> Nemotron3Diarizer::finishStream() {
    if (streamFinished_) return {};
    // Set before the run, so a chunk that throws still leaves the stream closed.
    streamFinished_ = true;
    return runChunks(true);
}

std::vector<Nemotron3ChunkResult> Nemotron3Diarizer::runChunks(bool flush) {
    std::vector<Nemotron3ChunkResult> results;
    while (auto chunk = frontend_.nextChunk(flush)) {
        auto result =
            processChunk(chunk->features, chunk->length, chunk->leftOffset, chunk->rightOffset, &streamProfile_);
        ++streamProfile_.chunkCount;
        if (flush) {
            // The last chunk ends at the audio's last 10 ms frame.
            const auto remaining = std::max<std::int64_t>(frontend_.melFramesComputed() - streamedFrameCount_, 0);
            // With 100 frames computed and 96 handed out, 4 remain, so a result of 8 frames is cut
            // to 4. The values are frame-major, so shortening the vector drops the latest frames
            // of all speakers together.
            if (remaining < result.frameCount) {
                result.frameCount = remaining;
                result.probabilities.resize(static_cast<std::size_t>(remaining * result.numSpeakers));
            }
        }
        streamedFrameCount_ += result.frameCount;
        results.push_back(std::move(result));
    }
    return results;
}

Nemotron3ChunkResult Nemotron3Diarizer::step(std::span<const float> chunkFeatures, std::int64_t chunkMelLength,
                                             std::int64_t leftOffsetMel, std::int64_t rightOffsetMel) {
    // Advances the same state_ as the stream does, so a call between streamed chunks affects the
    // ones after it.
    return processChunk(chunkFeatures, chunkMelLength, leftOffsetMel, rightOffsetMel);
}

std::int64_t Nemotron3Diarizer::leftContext(std::int64_t leftOffsetMel) {
    constexpr auto s = Nemotron3Config::subsamplingFactor;
    // An offset of 3 gives (3 + 4) / 8 = 0, and one of 4 gives 1.
    return (leftOffsetMel + s / 2) / s;
}

std::int64_t Nemotron3Diarizer::rightContext(std::int64_t rightOffsetMel) {
    constexpr auto s = Nemotron3Config::subsamplingFactor;
    return (rightOffsetMel + s - 1) / s;
}

Nemotron3ChunkResult Nemotron3Diarizer::processChunk(std::span<const float> features, std::int64_t melLength,
                                                     std::int64_t leftOffset, std::int64_t rightOffset,
                                                     PipelineProfile* profile) {
    const auto start = Clock::now();
    // The model has to see the state as the earlier chunks left it, so this comes before the
    // update.
    const auto output = config_.splitGraph ? models_.runSplit(features, melLength, state_, config_)
                                           : models_.run(features, melLength, state_, config_);
    const auto updateStart = Clock::now();
    auto result = updater_.update(state_, output.chunkEmbeddings, output.chunkLength, output.predictions,
                                  output.highResPredictions, leftContext(leftOffset), rightContext(rightOffset));
    if (profile) {
        // This span wraps the whole model call and already contains the prep, predict and readback
        // times below; adding them all up would count those twice.
        profile->inferenceSeconds += std::chrono::duration<double>(updateStart - start).count();
        profile->inputPrepSeconds += output.inputPrepSeconds;
        profile->predictSeconds += output.predictSeconds;
        profile->readbackSeconds += output.readbackSeconds;
        profile->stateUpdateSeconds += platform::secondsSince(updateStart);
    }
    return result;
}

Nemotron3Diarizer::CompleteResult Nemotron3Diarizer::processComplete(std::span<const float> audio,
                                                                     const std::optional<std::vector<bool>>& speechMask) {
    reset();
    const auto totalStart = Clock::now();
    PipelineProfile profile;

    const auto melStart = Clock::now();
    // The spectrogram lives just for this lambda, so it is freed before inference starts. It
    // applies the pre-emphasis itself, as the whole signal is at hand.
    auto frames = [&] {
        const auto mel = makeNemotron3MelSpectrogram(Nemotron3StreamingFrontend::preemph);
        return mel->computeFlatTransposed(audio, 0.0f, AudioMelSpectrogram::PaddingMode::center);
    }();
    profile.melSeconds = platform::secondsSince(melStart);
    const std::int64_t length = frames.melLength;
    const std::int64_t padded = frames.numFrames;

    Nemotron3FeatureLoader loader(config_, std::move(frames.mel), length, padded);
    const std::int64_t coreMel = Nemotron3Config::subsamplingFactor * config_.chunkLen;
    std::vector<float> probabilities;
    std::int64_t p = 0;
    while (true) {
        const auto sliceStart = Clock::now();
        auto chunk = loader.next();
        profile.chunkSliceSeconds += platform::secondsSince(sliceStart);
        if (!chunk) break;
        // The range p to q is the core of the chunk just cut. It uses the loader's own step and
        // limit, so both positions advance together.
        const std::int64_t q = std::min(length, p + coreMel);
        bool speech = true;
        if (speechMask) {
            speech = false;
            // Frames past the end of the mask count as silent: with 50 flags and a core of 40 to
            // 80, flags 40 to 49 decide. Context frames are not looked at.
            const auto last = std::min(static_cast<std::int64_t>(speechMask->size()), q);
            for (std::int64_t t = p; t < last && !speech; ++t) speech = (*speechMask)[static_cast<std::size_t>(t)];
        }
        if (!speech) {
            // The zeros must fill as many frames as a run would have yielded, or later chunks
            // would shift in time. So the updater is asked with the same length and contexts.
            const auto frames = updater_.newFrameCount(encoderLength(chunk->length),
                                                       leftContext(chunk->leftOffset), rightContext(chunk->rightOffset));
            probabilities.insert(probabilities.end(), static_cast<std::size_t>(frames * config_.numSpeakers), 0.0f);
            ++profile.skippedChunks;
        } else {
            auto result = processChunk(chunk->features, chunk->length, chunk->leftOffset, chunk->rightOffset, &profile);
            const auto appendStart = Clock::now();
            probabilities.insert(probabilities.end(), result.probabilities.begin(), result.probabilities.end());
            profile.outputAppendSeconds += platform::secondsSince(appendStart);
            ++profile.chunkCount;
        }
        p = q;
    }
    profile.totalSeconds = platform::secondsSince(totalStart);
    // Stored at the end, so a pass that throws leaves the earlier timings in place.
    lastProfile_ = profile;

    const std::int64_t frameCount =
        std::min(static_cast<std::int64_t>(probabilities.size()) / config_.numSpeakers, padded);
    probabilities.resize(static_cast<std::size_t>(frameCount * config_.numSpeakers));
    return {std::move(probabilities), frameCount};
}

std::vector<Nemotron3Segment> Nemotron3Diarizer::segments(std::span<const float> probabilities,
                                                          std::int64_t frameCount, std::int64_t numSpeakers,
                                                          float threshold, float frameSeconds,
                                                          float minDurationSeconds) {
    std::vector<Nemotron3Segment> result;
    if (numSpeakers <= 0 || frameCount <= 0) return result;
    // Never read past the values given.
    frameCount = std::min(frameCount, static_cast<std::int64_t>(probabilities.size()) / numSpeakers);
    const auto active = [&](std::int64_t t, std::int64_t k) {
        return probabilities[static_cast<std::size_t>(t * numSpeakers + k)] > threshold;
    };
    for (std::int64_t k = 0; k < numSpeakers; ++k) {
        std::int64_t t = 0;
        while (t < frameCount) {
            if (!active(t, k)) {
                ++t;
                continue;
            }
            // Frame t is active here, so the loop below moves at least one frame and stops just
            // past the run. Active frames 10 to 14 at 0.01 s each give start 0.10, end 0.15 and
            // length 0.05.
            const std::int64_t t0 = t;
            while (t < frameCount && active(t, k)) ++t;
            if (static_cast<float>(t - t0) * frameSeconds >= minDurationSeconds)
                result.push_back({k, static_cast<float>(t0) * frameSeconds, static_cast<float>(t) * frameSeconds});
        }
    }
    // Segments were gathered speaker by speaker, and a stable sort keeps that order among equal
    // start times.
    std::stable_sort(result.begin(), result.end(),
                     [](const auto& a, const auto& b) { return a.startSeconds < b.startSeconds; });
    return result;
}

} // namespace halvenmoor
