// The blank-span rescue: loud stretches of the stream are grouped into spans window by window
// (one encoder frame each); a span that closes without a lexical token in its time range is
// decoded a second time from a fresh stream state, and the tokens found are merged into the
// transcript at their place in time. The live stream's state is put back afterwards.

#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerLoading.hpp"
#include "Platform/Text/UnicodeText.hpp"

#include <algorithm>

namespace halvenmoor {
namespace {

// Loudness is measured window by window, and the open span, its audio and its counters live in
// members, so a span can run across chunks. Closing a span empties those members first and then
// decides whether a second decode is worth it. That decode runs through the stream's own members,
// which is why they are saved before it and restored on each way out. The chunk being tracked must
// already be decoded, because the decision reads the token timings gathered so far.
constexpr std::int64_t rescueWindow = nemotronSamplesPerEncoderFrame;
// 3840 samples are 0.24 seconds at the 16000 samples a second used in the log lines below.
constexpr std::size_t rescueLeadInCap = 3840;
// 240000 samples are 15 seconds, lead-in included; a longer span is given up.
constexpr std::size_t rescueSpanCap = 240000;
constexpr std::int64_t rescueClosingQuietWindows = 2;
constexpr std::int64_t rescueMinimumLoudWindows = 2;

} // namespace

// The variable disables, so the sense is turned round: unset, "0", "false" or "No" leave the
// rescue on, and "1" turns it off.
bool StreamingNemotronMultilingualAsrManager::blankRescueEnabledFrom(const EnvironmentReader& environment) {
    const auto value = environment.string("HALVENMOOR_DISABLE_BLANK_RESCUE");
    if (!value) return true;
    const auto lower = platform::lowercased(*value);
    return lower == "0" || lower == "false" || lower == "no";
}

float StreamingNemotronMultilingualAsrManager::blankRescueRmsThresholdFrom(const EnvironmentReader& environment) {
    return environment.float32("HALVENMOOR_RESCUE_RMS_THRESHOLD").value_or(0.0025F);
}

// Read once per process; later changes to the environment have no effect.
bool StreamingNemotronMultilingualAsrManager::blankRescueEnabled() {
    static const bool enabled = blankRescueEnabledFrom(EnvironmentReader());
    return enabled;
}

float StreamingNemotronMultilingualAsrManager::blankRescueRmsThreshold() {
    static const float threshold = blankRescueRmsThresholdFrom(EnvironmentReader());
    return threshold;
}

// Language tags sit among the ids but have no timing, so a timing index has to be translated. For
// ids [tag, a, b, tag, c] and timing index 2, a and b are passed, the second tag is skipped and
// the result is 4, just before c. An index past the last timed token gives the end.
std::size_t StreamingNemotronMultilingualAsrManager::rescueInsertionIndex(const std::vector<int>& ids,
                                                                         const std::set<std::int64_t>& languageTags,
                                                                         std::size_t timingIndex) {
    std::size_t passed = 0;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        const bool tag = languageTags.contains(ids[index]);
        if (passed == timingIndex && !tag) return index;
        if (!tag) passed += 1;
    }
    return ids.size();
}

// Letters, marks and numbers count, punctuation and symbols do not: "7" is lexical, "..." is not.
bool StreamingNemotronMultilingualAsrManager::hasLexicalContent(const std::string& text) {
    for (const char32_t scalar : platform::scalars(text)) {
        switch (platform::generalCategory(scalar)) {
        case platform::GeneralCategory::Lu:
        case platform::GeneralCategory::Ll:
        case platform::GeneralCategory::Lt:
        case platform::GeneralCategory::Lm:
        case platform::GeneralCategory::Lo:
        case platform::GeneralCategory::Mn:
        case platform::GeneralCategory::Mc:
        case platform::GeneralCategory::Me:
        case platform::GeneralCategory::Nd:
        case platform::GeneralCategory::Nl:
        case platform::GeneralCategory::No:
            return true;
        default:
            break;
        }
    }
    return false;
}

void StreamingNemotronMultilingualAsrManager::trackBlankRescueSpan(std::span<const float> samples,
                                                                   std::int64_t firstFrame) {
    const std::int64_t windows = static_cast<std::int64_t>(samples.size()) / rescueWindow;
    const float threshold = blankRescueRmsThreshold();
    for (std::int64_t w = 0; w < windows; ++w) {
        const auto window = samples.subspan(static_cast<std::size_t>(w * rescueWindow), rescueWindow);
        const std::int64_t frame = firstFrame + w;
        const bool loud = nemotronRms(window) >= threshold;
        if (rescueSpanOpen_) {
            if (loud) {
                rescueSilentWindowRun_ = 0;
                // Quiet windows do not move this frame, so the span's end in time is its last loud
                // window, although its audio also holds the quiet ones after it.
                rescueSpanLastSpeechFrame_ = frame;
                rescueSpanSpeechWindows_ += 1;
            } else {
                rescueSilentWindowRun_ += 1;
            }
        } else if (!loud) {
            // Quiet audio outside a span is kept as a lead-in for the next one, with the oldest
            // samples dropped beyond the cap.
            rescuePreRollTail_.insert(rescuePreRollTail_.end(), window.begin(), window.end());
            if (rescuePreRollTail_.size() > rescueLeadInCap)
                rescuePreRollTail_.erase(rescuePreRollTail_.begin(),
                                         rescuePreRollTail_.end() - static_cast<std::ptrdiff_t>(rescueLeadInCap));
            // The window is already in the lead-in; going on would add it to the span audio as
            // well.
            continue;
        } else {
            rescueSpanOpen_ = true;
            rescueSpanStartFrame_ = rescueSpanLastSpeechFrame_ = frame;
            rescueSpanSpeechWindows_ = 1;
            rescueSilentWindowRun_ = 0;
            // The span begins with the lead-in, and the current loud window is appended by the
            // shared code below. The lead-in's length in frames is kept so that the start time can
            // be moved back to match the audio.
            rescueSpanAudio_ = rescuePreRollTail_;
            rescueSpanPreRollFrames_ = static_cast<std::int64_t>(rescuePreRollTail_.size()) / rescueWindow;
            rescueSpanOverflowed_ = false;
        }
        if (!rescueSpanOverflowed_) {
            rescueSpanAudio_.insert(rescueSpanAudio_.end(), window.begin(), window.end());
            if (rescueSpanAudio_.size() > rescueSpanCap) {
                // The audio is freed but the span stays open, so the rest of the same loud stretch
                // does not start a new span.
                rescueSpanOverflowed_ = true;
                rescueSpanAudio_.clear();
            }
        }
        if (rescueSilentWindowRun_ >= rescueClosingQuietWindows) closeBlankRescueSpan();
    }
}

// The span is copied to locals and the members are cleared before any decision, so the tracker is
// ready for the next span even if this one is dropped or its rescue throws.
void StreamingNemotronMultilingualAsrManager::closeBlankRescueSpan() {
    auto audio = std::move(rescueSpanAudio_);
    const std::int64_t start = rescueSpanStartFrame_;
    const std::int64_t last = rescueSpanLastSpeechFrame_;
    const std::int64_t loud = rescueSpanSpeechWindows_;
    const std::int64_t lead = rescueSpanPreRollFrames_;
    const bool overflowed = rescueSpanOverflowed_;
    rescueSpanOpen_ = false;
    rescueSpanAudio_.clear();
    rescueSpanSpeechWindows_ = 0;
    rescueSilentWindowRun_ = 0;
    rescueSpanOverflowed_ = false;
    rescuePreRollTail_.clear();
    if (overflowed || loud < rescueMinimumLoudWindows) return;
    // The range is wider than the span, to count tokens timed a little early or late: loud frames
    // 10 to 14 are searched from frame 9 to frame 19, both included.
    const double lo = static_cast<double>(start - 1) * nemotronSecondsPerEncoderFrame;
    const double hi = static_cast<double>(last + 5) * nemotronSecondsPerEncoderFrame;
    for (const auto& timing : accumulatedTokenTimings_)
        if (timing.startTime >= lo && timing.startTime <= hi && hasLexicalContent(timing.token)) return;
    detectedBlankSpanCount_ += 1;
    // The start moves back over the lead-in and the end is one past the last loud frame: start 10,
    // lead 3 and last 14 give 7 and 15.
    rescueBlankSpan(std::move(audio), start - lead, last + 1);
}

void StreamingNemotronMultilingualAsrManager::rescueBlankSpan(std::vector<float> audio, std::int64_t startFrame,
                                                              std::int64_t endFrame) {
    const std::int64_t size = config_.chunkSamples();
    if (!encoder_ || size < 1 || !tokenizer_) return;

    struct SavedStream {
        NemotronArray cacheChannel, cacheTime, cacheLen, melCache, h, c, prefetchedEncoded, prefetchedEncoderProj;
        std::unique_ptr<platform::MLState> encoderState;
        std::int32_t lastToken;
        std::int64_t absoluteFrameBase, chunkCount, processedChunks, vadConsecutiveLowChunks;
        PartialCallback partialCallback;
    };
    // The encoder state has a single owner, so it is moved out, as is the callback. Since restore
    // moves them back, it may run only once.
    SavedStream saved{cacheChannel_, cacheTime_, cacheLen_, melCache_, hState_, cState_, prefetchedEncoded_,
                      prefetchedEncoderProj_, std::move(encoderState_), lastToken_, absoluteFrameBase_,
                      chunkCount_, processedChunks_, vadConsecutiveLowChunks_, std::move(partialCallback_)};
    // The transcript itself is not copied: the second pass adds at the end, and cutting back to
    // these sizes removes what it added.
    const auto idsBefore = accumulatedTokenIds_.size();
    const auto timingsBefore = accumulatedTokenTimings_.size();
    auto restore = [&] {
        cacheChannel_ = saved.cacheChannel;
        cacheTime_ = saved.cacheTime;
        cacheLen_ = saved.cacheLen;
        melCache_ = saved.melCache;
        hState_ = saved.h;
        cState_ = saved.c;
        prefetchedEncoded_ = saved.prefetchedEncoded;
        prefetchedEncoderProj_ = saved.prefetchedEncoderProj;
        encoderState_ = std::move(saved.encoderState);
        lastToken_ = saved.lastToken;
        absoluteFrameBase_ = saved.absoluteFrameBase;
        chunkCount_ = saved.chunkCount;
        processedChunks_ = saved.processedChunks;
        vadConsecutiveLowChunks_ = saved.vadConsecutiveLowChunks;
        partialCallback_ = std::move(saved.partialCallback);
        inBlankRescue_ = false;
    };
    // Silenced during the second pass, whose tokens stand at the end of the transcript and not yet
    // at their place in time.
    partialCallback_ = nullptr;
    inBlankRescue_ = true;
    const std::size_t spanSamples = audio.size();
    try {
        // The second pass runs on fresh states of its own (a stateful encoder gets a new model
        // state here); the live stream's are set aside.
        resetModelStatesLocked();
        seedForcedPrefixLocked();
        absoluteFrameBase_ = std::max<std::int64_t>(startFrame, 0);
        // The audio is filled up to whole chunks and then gets one more chunk of zeros: with a
        // size of 100, 250 samples become 300 and then 400, so four chunks are decoded.
        const auto remainder = static_cast<std::int64_t>(audio.size()) % size;
        if (remainder != 0) audio.resize(audio.size() + static_cast<std::size_t>(size - remainder), 0.0F);
        audio.resize(audio.size() + static_cast<std::size_t>(size), 0.0F);
        for (std::size_t offset = 0; offset < audio.size(); offset += static_cast<std::size_t>(size))
            processChunkLocked(std::span<const float>(audio.data() + offset, static_cast<std::size_t>(size)), std::nullopt);
    } catch (...) {
        // A failed second pass leaves the transcript exactly as it was before the rescue.
        accumulatedTokenIds_.resize(idsBefore);
        accumulatedTokenTimings_.resize(timingsBefore);
        restore();
        throw;
    }

    // Language tags of the second pass are left out, so each id that is merged is one that
    // rescueInsertionIndex counts as timed.
    std::vector<int> lexicalIds;
    for (std::size_t i = idsBefore; i < accumulatedTokenIds_.size(); ++i)
        if (!config_.langTagTokenIds.contains(accumulatedTokenIds_[i])) lexicalIds.push_back(accumulatedTokenIds_[i]);
    const double spanEnd = static_cast<double>(endFrame) * nemotronSecondsPerEncoderFrame;
    std::vector<TokenTiming> newTimings(accumulatedTokenTimings_.begin() + static_cast<std::ptrdiff_t>(timingsBefore),
                                        accumulatedTokenTimings_.end());
    // Tokens that come out during the padding are pulled back to the span's end: if that is frame
    // 15, a token at frame 18 is set to run from 15 to 16.
    for (auto& timing : newTimings) {
        if (timing.startTime <= spanEnd) continue;
        timing.startTime = spanEnd;
        timing.endTime = spanEnd + nemotronSecondsPerEncoderFrame;
    }
    // Cut back before the search for the insertion point, which must see only the earlier
    // transcript.
    accumulatedTokenIds_.resize(idsBefore);
    accumulatedTokenTimings_.resize(timingsBefore);

    bool lexical = false;
    for (const int id : lexicalIds) {
        if (hasLexicalContent(tokenizer_->rawToken(id).value_or(""))) {
            lexical = true;
            break;
        }
    }
    if (!lexical) {
        logger_.info("Blank-span rescue found no lexical content in a " + SortformerLoading::formattedSeconds(static_cast<double>(spanSamples) / 16000.0) +
                     "s span at frame " + std::to_string(startFrame));
        restore();
        return;
    }

    const double anchor = newTimings.empty()
                              ? static_cast<double>(std::max<std::int64_t>(startFrame, 0)) * nemotronSecondsPerEncoderFrame
                              : newTimings.front().startTime;
    // Finds the first token that starts later than the anchor. With starts 1, 2 and 5 and an
    // anchor of 2, j is 2, so a token at the same time stays ahead of the rescued ones; with none
    // later, they go at the end.
    std::size_t j = accumulatedTokenTimings_.size();
    for (std::size_t index = 0; index < accumulatedTokenTimings_.size(); ++index) {
        if (accumulatedTokenTimings_[index].startTime > anchor) {
            j = index;
            break;
        }
    }
    // Ids and timings need separate positions, which differ by the number of language tags before
    // them.
    const std::size_t i = rescueInsertionIndex(accumulatedTokenIds_, config_.langTagTokenIds, j);
    accumulatedTokenIds_.insert(accumulatedTokenIds_.begin() + static_cast<std::ptrdiff_t>(i), lexicalIds.begin(),
                                lexicalIds.end());
    accumulatedTokenTimings_.insert(accumulatedTokenTimings_.begin() + static_cast<std::ptrdiff_t>(j),
                                    newTimings.begin(), newTimings.end());
    blankRescueCount_ += 1;
    logger_.info("Blank-span rescue recovered " + std::to_string(lexicalIds.size()) + " token(s) from a " +
                 SortformerLoading::formattedSeconds(static_cast<double>(spanSamples) / 16000.0) + "s span at frame " + std::to_string(startFrame));
    // Copied first because restore moves the callback out of saved. It is called only after the
    // restore, so it runs with the live stream's state back in place and gets the merged text.
    const auto callback = saved.partialCallback;
    restore();
    if (callback) callback(tokenizer_->decode(accumulatedTokenIds_).text);
}

} // namespace halvenmoor
