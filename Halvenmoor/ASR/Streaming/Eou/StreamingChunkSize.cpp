/*
 * Fixed lookup tables turn a chunk size into the sample counts, frame counts, folder name and
 * model repository that the streaming code needs. Only melFrames and msPerEncoderFrame are
 * computed, and they read the other tables, so a changed sample or frame count reaches them too.
 * The return after each switch serves a value outside the three enumerators and repeats the ms160
 * answer.
 */
#include "Halvenmoor/ASR/Streaming/Eou/StreamingChunkSize.hpp"

#include <cmath>

namespace halvenmoor {

std::int64_t chunkSamples(StreamingChunkSize size) {
    switch (size) {
    case StreamingChunkSize::ms160: return 2560;
    case StreamingChunkSize::ms320: return 10080;
    case StreamingChunkSize::ms1280: return 20480;
    }
    return 2560;
}

// The division drops the remainder: 2560 samples give 1 + 2672 / 160 = 17, 10080 give 64 and 20480
// give 129.
std::int64_t melFrames(StreamingChunkSize size) { return 1 + (chunkSamples(size) + 112) / 160; }

std::int64_t durationMs(StreamingChunkSize size) {
    switch (size) {
    case StreamingChunkSize::ms160: return 160;
    case StreamingChunkSize::ms320: return 630;
    case StreamingChunkSize::ms1280: return 1280;
    }
    return 160;
}

std::int64_t validOutputLen(StreamingChunkSize size) {
    switch (size) {
    case StreamingChunkSize::ms160: return 2;
    case StreamingChunkSize::ms320: return 4;
    case StreamingChunkSize::ms1280: return 16;
    }
    return 2;
}

std::int64_t preCacheSize(StreamingChunkSize size) { return size == StreamingChunkSize::ms320 ? 9 : 16; }

std::int64_t shiftSamples(StreamingChunkSize size) {
    switch (size) {
    case StreamingChunkSize::ms160: return 1280;
    case StreamingChunkSize::ms320: return 5120;
    case StreamingChunkSize::ms1280: return 20480;
    }
    return 1280;
}

std::string_view modelSubdirectory(StreamingChunkSize size) {
    switch (size) {
    case StreamingChunkSize::ms160: return "160ms";
    case StreamingChunkSize::ms320: return "320ms";
    case StreamingChunkSize::ms1280: return "1280ms";
    }
    return "160ms";
}

// Uses the shift, not the chunk length, because overlapping audio must count once: for ms320, 5120
// * 1000 / (4 * 16000) = 80.
std::int64_t msPerEncoderFrame(StreamingChunkSize size) {
    return std::llround(static_cast<double>(shiftSamples(size)) * 1000.0 /
                        static_cast<double>(validOutputLen(size) * 16000));
}

Repo repository(StreamingChunkSize size) {
    switch (size) {
    case StreamingChunkSize::ms160: return Repo::parakeetEou160;
    case StreamingChunkSize::ms320: return Repo::parakeetEou320;
    case StreamingChunkSize::ms1280: return Repo::parakeetEou1280;
    }
    return Repo::parakeetEou160;
}

} // namespace halvenmoor
