/*
 * Holds the state carried between chunks, the result of one update, and the loader that cuts a
 * recording's mel features into overlapping chunks. The loader computes all features when
 * constructed; after that next() moves a cursor forward by one core at a time and copies out that
 * core with its contexts.
 */
#include "Halvenmoor/Diarizer/Sortformer/SortformerStreaming.hpp"

#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Frontend.hpp"

#include <algorithm>

namespace halvenmoor {

SortformerStreamingState::SortformerStreamingState(const SortformerConfig& config)
    : meanSilenceEmbedding(static_cast<std::size_t>(SortformerConfig::preEncoderDims), 0.0f) {
    // Popped frames are appended before compression cuts the cache back, so it needs room beyond
    // its capacity.
    spkcache.reserve(static_cast<std::size_t>((config.spkcacheLen + config.spkcacheUpdatePeriod) *
                                              SortformerConfig::preEncoderDims));
    fifo.reserve(static_cast<std::size_t>((config.fifoLen + config.chunkLen) * SortformerConfig::preEncoderDims));
}

// Leaves the silence mean empty, which the state updater rejects as invalid; continue with a newly
// constructed state.
void SortformerStreamingState::cleanup() {
    spkcache = {};
    fifo = {};
    meanSilenceEmbedding = {};
    spkcacheLength = 0;
    fifoLength = 0;
    silenceFrameCount = 0;
    spkcachePreds.reset();
    fifoPreds.reset();
}

StreamingUpdateResult::StreamingUpdateResult(std::vector<float> confirmed, std::vector<float> tentative,
                                             std::int64_t numSpeakers)
    : confirmed(std::move(confirmed)), tentative(std::move(tentative)), numSpeakers(numSpeakers) {}

std::int64_t StreamingUpdateResult::confirmedFrameCount() const {
    return static_cast<std::int64_t>(confirmed.size()) / numSpeakers;
}

std::int64_t StreamingUpdateResult::tentativeFrameCount() const {
    return static_cast<std::int64_t>(tentative.size()) / numSpeakers;
}

// Contexts are scaled to mel frames: a context of 1 with a subsampling factor of 8 becomes 8.
SortformerFeatureLoader::SortformerFeatureLoader(const SortformerConfig& config, std::span<const float> audio)
    : lc_(config.chunkLeftContext * SortformerConfig::subsamplingFactor),
      rc_(config.chunkRightContext * SortformerConfig::subsamplingFactor), chunkLen_(config.coreFrames()),
      melFeatures_(SortformerConfig::melFeatures) {
    // The same log-mel analysis as the Nemotron 3 diarizer's whole-recording pass.
    auto features = makeNemotron3MelSpectrogram(0.97f)->computeFlatTransposed(audio);
    featSeq_ = std::move(features.mel);
    featLength_ = features.melLength;
    featSeqLength_ = features.numFrames;
    // With 100 frames, a core of 48 and rc_ 8, (100 - 8) / 48 gives 1 chunk; a second would need
    // 104 frames.
    numChunks_ = std::max<std::int64_t>(0, (featLength_ - rc_) / chunkLen_);
}

std::optional<SortformerFeatureLoader::Chunk> SortformerFeatureLoader::next() {
    const std::int64_t end = std::min(featLength_, startFeat + chunkLen_);
    endFeat = end;
    // With a right context above zero, an end clamped to featLength_ fails here, so a short last
    // core is not returned.
    if (startFeat >= end || featLength_ < end + rc_) return std::nullopt;
    Chunk chunk;
    chunk.leftOffset = std::min(startFeat, lc_);
    const std::int64_t begin = startFeat - chunk.leftOffset;
    // With a core of 48 and both contexts 8, the second chunk starts its core at 48 and copies
    // frames 40 to 104.
    chunk.chunkFeatures.assign(featSeq_.begin() + begin * melFeatures_, featSeq_.begin() + (end + rc_) * melFeatures_);
    // Leaves out frames at or past featSeqLength_, so the length can be smaller than the number of
    // rows copied.
    chunk.chunkLength = std::max<std::int64_t>(0, std::min(end + rc_ - begin, featSeqLength_ - begin));
    chunk.rightOffset = rc_;
    // Advances by the core alone, so this chunk's right context is read again as core.
    startFeat = end;
    return chunk;
}

} // namespace halvenmoor
