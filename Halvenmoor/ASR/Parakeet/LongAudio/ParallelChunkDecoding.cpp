// The run of a long request: windows handed out to a pool of recognizers as positions free up,
// decoded as child tasks of one task group (the first error or a cancellation stops them all),
// then joined at their seams, repaired where a seam swallowed words, and turned into a result.

#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"
#include "Halvenmoor/ASR/Parakeet/LongAudio/WindowTokens.hpp"
#include "Platform/Dispatch/TaskGroup.hpp"

#include <algorithm>
#include <deque>

namespace halvenmoor {

namespace {

// What a task hands back to the run's thread. Tasks may finish in any order, so `index` names the
// window's slot and `workerIndex` the recognizer that is free again.
struct TaskResult {
    std::size_t index = 0;
    std::vector<TokenTuple> tokens;
    std::size_t workerIndex = 0;
};

// ASCII white space only, whatever the locale; an empty text counts as blank.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

} // namespace

std::vector<TokenTuple> ChunkProcessor::makeTokenTuples(const std::vector<int>& tokens,
                                                        const std::vector<int>& timestamps,
                                                        const std::vector<float>& confidences,
                                                        const std::vector<int>& durations) {
    // The shortest list sets the length: sizes 5, 5, 5 and 4 give four tuples, and the surplus
    // entries are dropped.
    const std::size_t count =
        std::min(std::min(tokens.size(), timestamps.size()), std::min(confidences.size(), durations.size()));
    std::vector<TokenTuple> tuples;
    tuples.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        tuples.push_back({tokens[index], timestamps[index], confidences[index], durations[index]});
    return tuples;
}

std::optional<ChunkProcessor::Workers> ChunkProcessor::makeWorkerPool(std::int64_t size, AsrManager& manager) const {
    // The calling recognizer is borrowed, not owned, by the pool.
    Workers workers{std::shared_ptr<AsrManager>(std::shared_ptr<AsrManager>(), &manager)};
    // A pool of one needs no loaded models, which is why `process` can fall back on it.
    if (size <= 1) return workers;
    for (std::int64_t position = 1; position < size; ++position) {
        const auto models = manager.models();
        // Gives up the whole pool, including recognizers already built, rather than return a
        // smaller one.
        if (!models) return std::nullopt;
        workers.push_back(std::make_shared<AsrManager>(manager.config(), *models));
    }
    logger.debug("ChunkProcessor using worker pool of size " + std::to_string(workers.size()));
    return workers;
}

ASRResult ChunkProcessor::process(AsrManager& manager, std::chrono::steady_clock::time_point startTime,
                                  const ProgressHandler& progressHandler, std::optional<Language> language,
                                  const platform::CancellationToken& token) const {
    const ASRConfig& config = manager.config();
    // A configured value of zero or less still leaves one recognizer.
    const std::int64_t size = std::max<std::int64_t>(1, config.parallelChunkConcurrency());
    auto pool = makeWorkerPool(size, manager);
    // Without models for a larger pool the run goes on with the calling recognizer alone. The
    // dereference holds because a pool of size 1 is always returned.
    const Workers workers = pool ? std::move(*pool) : *makeWorkerPool(1, manager);

    const auto models = manager.models();
    const std::optional<AsrModelVersion> version = models ? std::optional(models->version) : std::nullopt;
    const bool usesMelChunkContext = manager.usesMelChunkContext();
    const int decoderLayerCount = version ? decoderLayers(*version) : 2;
    const bool v3 = version && isV3Family(*version);
    if (config.dualDecodeArbitration() && !usesMelChunkContext && v3)
        return processWithDualDecodeArbitration(manager, workers, decoderLayerCount, ASRConstants::maxModelSamples,
                                                startTime, progressHandler, language, token);

    const WindowPlan plan = windowPlan(usesMelChunkContext, version);
    // Quiet starts are used for the V3 family without mel context, with warm-up allowed only if
    // the plan has samples for it. Other setups keep the fixed grid.
    const auto decisions = !usesMelChunkContext && v3
                               ? quietChunkStarts(plan.chunkSamples, plan.strideSamples, plan.warmupPrefixSamples >= 1)
                               : fixedChunkStarts(plan.strideSamples);
    const bool trimming = version && (v3 || *version == AsrModelVersion::tdtJa);
    const std::optional<std::int64_t> speechEnd = trimming ? std::optional(speechEndSample()) : std::nullopt;
    const std::int64_t n = totalSamples;

    // One slot per window in recording order, filled as results arrive. Only the run's thread
    // touches the slots, since tasks return their tokens instead of writing them, so no lock is
    // needed.
    std::vector<std::optional<std::vector<TokenTuple>>> chunkResults;
    // Recognizers with no running task. An index leaves the queue when its task is added and comes
    // back with the result, so that two windows do not share a recognizer at once.
    std::deque<std::size_t> availableWorkerIndices;
    for (std::size_t index = 0; index < workers.size(); ++index) availableWorkerIndices.push_back(index);
    std::size_t runningCount = 0;
    {
        // The inner block ends the group before the lists are joined. Tasks use the borrowed
        // recognizer of the caller, so they must not outlive this call.
        platform::TaskGroup<TaskResult> group(platform::WorkerPool::shared(), token);
        const auto awaitFinishedChunk = [&] {
            if (runningCount < 1) return;
            auto finished = group.next();
            if (!finished) return;
            auto& result = finished->second;
            chunkResults[result.index] = std::move(result.tokens);
            availableWorkerIndices.push_back(result.workerIndex);
            --runningCount;
        };

        ChunkStartDecision decision = decisions.front();
        std::size_t k = 0;
        while (true) {
            token.checkCancellation();
            // The first window has nothing before it and gets neither warm-up nor mel context.
            // Later ones take no more warm-up than there is audio before their start.
            const std::int64_t prefix =
                k > 0 && decision.useWarmupPrefix ? std::min(decision.start, plan.warmupPrefixSamples) : 0;
            const auto window = windowGeometry(decision.start, prefix, plan.chunkSamples,
                                               k > 0 ? plan.contextSamples : 0, speechEnd);
            if (!window) break;

            auto job = longaudio::makeWindowJob(*this, *window);
            if (availableWorkerIndices.empty()) awaitFinishedChunk();
            std::size_t workerIndex = 0;
            if (!availableWorkerIndices.empty()) {
                workerIndex = availableWorkerIndices.front();
                availableWorkerIndices.pop_front();
            }
            // The slot is added before the task, so `chunkResults[index]` exists by the time its
            // result is collected.
            chunkResults.emplace_back();
            // The task owns its job and a share in its recognizer and captures no reference to
            // this frame. The child token lets the group stop a decode that is under way.
            group.add([job = std::move(job), worker = workers[workerIndex], index = k, workerIndex, decoderLayerCount,
                       language](const platform::CancellationToken& childToken) mutable {
                return TaskResult{index,
                                  longaudio::decodeWindowJob(std::move(job), *worker, decoderLayerCount,
                                                             ASRConstants::maxModelSamples, language, childToken),
                                  workerIndex};
            });
            ++runningCount;
            ++k;

            // Reported when a window is handed out, not when it is decoded. The window that
            // reaches the end of the recording sends no report.
            if (progressHandler && window->nominalEnd < n)
                progressHandler(std::clamp(static_cast<double>(window->clippedEnd) / static_cast<double>(n), 0.0, 1.0));
            if (window->nominalEnd >= n) break;
            // Once the planned starts are used up, the windows go on at the plain stride without
            // warm-up until one reaches the end.
            decision = k < decisions.size() ? decisions[k] : ChunkStartDecision{decision.start + plan.strideSamples, false};
            // Waiting here, before the next job is built, bounds the jobs held at once by the pool
            // size: with four recognizers the fifth job is built only after one of the first four
            // has finished.
            if (availableWorkerIndices.empty() && runningCount > 0) awaitFinishedChunk();
            if (decision.start >= n) break;
        }
        // Collects the tasks still running; cancellation is checked before each wait.
        while (runningCount > 0) {
            token.checkCancellation();
            awaitFinishedChunk();
        }
    }

    std::vector<std::vector<TokenTuple>> lists;
    for (auto& entry : chunkResults) {
        if (entry) lists.push_back(std::move(*entry));
    }
    std::vector<TokenTuple> tokens;
    // With one window there is no seam, so merging, word removal and gap repair are all skipped.
    if (lists.size() == 1) {
        tokens = enforceMonotonicTimestamps(std::move(lists.front()));
    } else if (lists.size() > 1) {
        const auto vocabulary = manager.vocabulary();
        // Runs from the inside out: merge, then raise timestamps that step back at a seam (10, 14,
        // 12 becomes 10, 14, 14), then compare neighbouring words. Raising keeps the token order
        // the merge chose, where sorting could change it.
        tokens = removeRepeatedSeamWords(enforceMonotonicTimestamps(mergeWindows(std::move(lists), *vocabulary)),
                                         *vocabulary);
        // A gap lies between two tokens, so fewer than two leave nothing to repair. The energy
        // threshold is measured only when the repair will run.
        if (tokens.size() > 1 && config.seamGapRepair()) {
            const float threshold = speechEnergyThreshold();
            const auto current = manager.vocabulary();
            // The first worker is the caller's own recognizer. It is free by now, as the task
            // group has been drained.
            tokens = repairSeamGaps(std::move(tokens), *workers.front(), decoderLayerCount,
                                    ASRConstants::maxModelSamples, wordBoundaryTokenIds(*current), *current, language,
                                    config.seamGapRepairMinGapSeconds(), threshold, token);
        }
    }
    return makeResult(manager, tokens, startTime);
}

ASRResult ChunkProcessor::makeResult(AsrManager& manager, const std::vector<TokenTuple>& tokens,
                                     std::chrono::steady_clock::time_point startTime) const {
    // Splits the tuples into parallel lists, the form the recognizer's methods take; position i
    // must mean the same token in all four.
    std::vector<int> ids, timestamps, durations;
    std::vector<float> confidences;
    for (const auto& tuple : tokens) {
        ids.push_back(tuple.token);
        timestamps.push_back(tuple.timestamp);
        confidences.push_back(tuple.confidence);
        durations.push_back(tuple.duration);
    }
    ASRResult result;
    // Taken before the text and timings are built, so their cost is not included.
    result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    result.text = manager.convertTokensToText(ids);
    result.tokenTimings = manager.createTokenTimings(ids, timestamps, confidences, durations);
    result.confidence = manager.calculateConfidence(ids.size(), isBlank(result.text), confidences);
    // The length of the whole recording, even when the last window was trimmed to the end of
    // speech: 480,000 samples at 16,000 Hz give 30 s.
    result.duration = static_cast<double>(totalSamples) / static_cast<double>(manager.config().sampleRate());
    return result;
}

} // namespace halvenmoor
