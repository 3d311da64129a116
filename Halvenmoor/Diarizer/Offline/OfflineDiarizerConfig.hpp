#pragma once
// Tuning of the offline (batch) diarization pipeline. For now it holds the option groups that
// the clustering code reads: agglomerative threshold, VBx warm start and speaker-count limits, and
// the VBx iteration limits; the pipeline's other groups join it with the pipeline itself.

#include <cstdint>
#include <optional>

namespace halvenmoor {

struct OfflineDiarizerConfig {
    struct Clustering {
        /// Agglomerative threshold, in (0, 2].
        double threshold = 0.6;
        /// VBx acoustic scaling factor Fa.
        double warmStartFa = 0.07;
        /// VBx speaker regularisation factor Fb.
        double warmStartFb = 0.8;
        std::optional<std::int64_t> minSpeakers;
        std::optional<std::int64_t> maxSpeakers;
        std::optional<std::int64_t> numSpeakers;
        /// Within one window, local speakers are given distinct clusters.
        bool constrainedAssignment = true;

        static Clustering community() { return {}; }
        bool operator==(const Clustering&) const = default;
    };

    struct VBx {
        /// Upper bound on VBx iterations, at least 1.
        std::int64_t maxIterations = 20;
        /// Change of the VBx lower bound below which iteration stops.
        double convergenceTolerance = 1e-4;

        static VBx community() { return {}; }
        bool operator==(const VBx&) const = default;
    };

    Clustering clustering = Clustering::community();
    VBx vbx = VBx::community();

    bool operator==(const OfflineDiarizerConfig&) const = default;
};

} // namespace halvenmoor
