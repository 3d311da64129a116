/*
 * Computes log-mel frames from audio and cuts them into fixed-size chunks with context on both
 * sides. In the streaming class, samples gather in audio_, become frames in melCache_ and leave
 * through nextChunk, which triggers the frame computation itself. Both buffers are trimmed from
 * the front, and audioStart_ and melCacheStart_ hold the stream position of their first element,
 * so each pair must change together. The loader does the same cutting over frames that are all
 * known beforehand.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Frontend.hpp"

#include "Platform/DSP/Vector.hpp"

#include <algorithm>
#include <cstring>

namespace halvenmoor {
namespace {

// The hop and transform size appear again as literals in makeNemotron3MelSpectrogram; the frame
// positions worked out here are right only while the two agree.
constexpr std::int64_t hop = 160;
constexpr std::int64_t fftSize = 512;
constexpr std::int64_t halfWindow = fftSize / 2;
constexpr auto bands = static_cast<std::size_t>(Nemotron3Config::melFeatures);

/// Copies `frames` frames starting at `first` of a frame-major sequence into a chunk's features.
Nemotron3Chunk chunkOf(const float* frames, std::int64_t length, std::int64_t capacity, std::int64_t left,
                       std::int64_t right) {
    Nemotron3Chunk chunk;
    chunk.features.assign(static_cast<std::size_t>(capacity) * bands, 0.0f);
    const auto copied = std::clamp<std::int64_t>(length, 0, capacity);
    // The guard also lets a caller with nothing to copy pass a null pointer.
    if (copied > 0) std::memcpy(chunk.features.data(), frames, static_cast<std::size_t>(copied) * bands * sizeof(float));
    chunk.length = length;
    chunk.leftOffset = left;
    chunk.rightOffset = right;
    return chunk;
}

} // namespace

std::unique_ptr<AudioMelSpectrogram> makeNemotron3MelSpectrogram(float preemph) {
    return std::make_unique<AudioMelSpectrogram>(static_cast<int>(Nemotron3Config::sampleRate),
                                                 static_cast<int>(Nemotron3Config::melFeatures), 512, 160, 400,
                                                 preemph, 1, 5.9604645e-08f,
                                                 AudioMelSpectrogram::LogFloorMode::additive, false);
}

// The spectrogram gets no pre-emphasis, because computeNewMelFrames applies it with the sample
// before each span, which the spectrogram would not see.
Nemotron3StreamingFrontend::Nemotron3StreamingFrontend(const Nemotron3Config& config)
    : config_(config), mel_(makeNemotron3MelSpectrogram(0.0f)) {}

void Nemotron3StreamingFrontend::appendAudio(std::span<const float> samples) {
    audio_.insert(audio_.end(), samples.begin(), samples.end());
    // Counts the whole stream, while audio_ is trimmed: samplesReceived_ equals audioStart_ plus
    // the size of audio_.
    samplesReceived_ += static_cast<std::int64_t>(samples.size());
}

void Nemotron3StreamingFrontend::computeNewMelFrames(bool flush) {
    const std::int64_t n = samplesReceived_;
    std::int64_t target = 0;
    if (flush) {
        // With 1000 samples a flush gives 1112 / 160 + 1 = 7 frames, the last centred on sample
        // 960.
        target = n >= 1 ? (n + 112) / hop + 1 : 0;
    } else {
        // Frame t is centred on sample 160 t and needs 256 samples after it. With 1000 samples
        // that gives 744 / 160 + 1 = 5 frames; a sixth would need samples up to 1056.
        target = n >= fftSize / 2 ? (n - halfWindow) / hop + 1 : 0;
    }
    if (target <= melFramesComputed_) return;
    const std::int64_t first = melFramesComputed_;
    const std::int64_t end = target;

    // The analysis span of frames first … end - 1, in stream samples; what lies before the
    // stream or after its last sample stays zero.
    const std::int64_t spanStart = hop * first - halfWindow;
    const std::int64_t spanEnd = hop * (end - 1) + halfWindow;
    span_.assign(static_cast<std::size_t>(spanEnd - spanStart), 0.0f);
    const std::int64_t copyFrom = std::max({spanStart, audioStart_, std::int64_t{0}});
    const std::int64_t copyTo = std::min(spanEnd, n);
    if (copyTo > copyFrom) {
        const float* source = audio_.data() + (copyFrom - audioStart_);
        float* destination = span_.data() + (copyFrom - spanStart);
        const auto count = static_cast<std::size_t>(copyTo - copyFrom);
        // Pre-emphasis with each sample's true predecessor; the stream's first sample has none.
        if (copyFrom == 0 || copyFrom == audioStart_) {
            destination[0] = source[0];
        } else {
            // The trimming below keeps one sample before the next span, so source - 1 lies inside
            // audio_. A sample of 1.0 after one of 0.5 becomes 1.0 - 0.97 * 0.5 = 0.515.
            platform::dsp::scaledAdd(source - 1, -preemph, source, destination, 1);
        }
        if (count > 1) platform::dsp::scaledAdd(source, -preemph, source + 1, destination + 1, count - 1);
    }
    const auto frames = mel_->computeFlatTransposed(span_, 0.0f, AudioMelSpectrogram::PaddingMode::prePadded,
                                                    static_cast<int>(end - first));
    melCache_.insert(melCache_.end(), frames.mel.begin(),
                     frames.mel.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(end - first) * bands));
    melFramesComputed_ = end;

    // Keep the samples of frames still to come plus the one before them.
    const std::int64_t keepFrom = std::min(n, std::max<std::int64_t>(hop * end - halfWindow - 1, 0));
    if (keepFrom > audioStart_) {
        audio_.erase(audio_.begin(), audio_.begin() + static_cast<std::ptrdiff_t>(keepFrom - audioStart_));
        audioStart_ = keepFrom;
    }
}

std::optional<Nemotron3Chunk> Nemotron3StreamingFrontend::nextChunk(bool flush) {
    computeNewMelFrames(flush);
    const std::int64_t s = Nemotron3Config::subsamplingFactor;
    const std::int64_t core = s * config_.chunkLen;
    const std::int64_t lc = s * config_.chunkLeftContext;
    const std::int64_t rc = s * config_.chunkRightContext;
    std::int64_t end = nextCoreMel_ + core;
    // Without a flush the full right context must be there. With one, a single uncut core frame is
    // enough.
    if (!flush ? melFramesComputed_ < end + rc : nextCoreMel_ >= melFramesComputed_) return std::nullopt;

    // Shortens the core in a flush. With a core of 80, contexts of 40 and 16, the next core at 80
    // and 100 frames computed, the chunk has left 40, right 0 and length 60.
    end = std::min(end, melFramesComputed_);
    const std::int64_t right = std::min(melFramesComputed_ - end, rc);
    const std::int64_t left = std::min(nextCoreMel_, lc);
    const std::int64_t start = nextCoreMel_ - left;
    const std::int64_t length = end + right - start;
    auto chunk = chunkOf(melCache_.data() + static_cast<std::size_t>(start - melCacheStart_) * bands, length,
                         config_.chunkMelFrames(), left, right);

    nextCoreMel_ = end;
    // The next chunk reaches back at most lc frames from end, so older ones can go. Early in the
    // stream this is negative and nothing is erased.
    const std::int64_t keepFrom = end - lc;
    if (keepFrom > melCacheStart_) {
        melCache_.erase(melCache_.begin(),
                        melCache_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(keepFrom - melCacheStart_) * bands));
        melCacheStart_ = keepFrom;
    }
    return chunk;
}

// span_ needs no clearing, as it is filled with zeros anew before each use.
void Nemotron3StreamingFrontend::reset() {
    audio_.clear();
    melCache_.clear();
    audioStart_ = 0;
    samplesReceived_ = 0;
    melCacheStart_ = 0;
    melFramesComputed_ = 0;
    nextCoreMel_ = 0;
}

Nemotron3FeatureLoader::Nemotron3FeatureLoader(const Nemotron3Config& config, std::vector<float> featSeq,
                                               std::int64_t featLength, std::int64_t featSeqLength)
    : lcMel_(config.chunkLeftContext * Nemotron3Config::subsamplingFactor),
      rcMel_(config.chunkRightContext * Nemotron3Config::subsamplingFactor),
      coreMel_(config.chunkLen * Nemotron3Config::subsamplingFactor), melFeatures_(Nemotron3Config::melFeatures),
      capacityMel_(config.chunkMelFrames()), featSeq_(std::move(featSeq)), featLength_(featLength),
      featSeqLength_(featSeqLength) {}

std::optional<Nemotron3Chunk> Nemotron3FeatureLoader::next() {
    if (startFeat_ >= featLength_) return std::nullopt;
    const std::int64_t end = std::min(featLength_, startFeat_ + coreMel_);
    const std::int64_t left = std::min(startFeat_, lcMel_);
    const std::int64_t right = std::min(featLength_ - end, rcMel_);
    const std::int64_t first = startFeat_ - left;
    // The subtraction amounts to featSeqLength_ - first, so the length never runs past the
    // declared end of the sequence.
    const std::int64_t length =
        std::max<std::int64_t>(0, std::min(end + right - first, featSeqLength_ - startFeat_ + left));
    // Frames past what the sequence holds stay zero.
    const std::int64_t held = static_cast<std::int64_t>(featSeq_.size()) / melFeatures_;
    const std::int64_t copied = std::clamp<std::int64_t>(std::min(end + right, held) - first, 0, capacityMel_);
    const float* frames = copied > 0 ? featSeq_.data() + static_cast<std::size_t>(first) * bands : nullptr;
    auto chunk = chunkOf(frames, copied, capacityMel_, left, right);
    // chunkOf stored the number of copied frames; the reported length may be larger, and the
    // difference is zero frames.
    chunk.length = length;
    startFeat_ = end;
    return chunk;
}

} // namespace halvenmoor
