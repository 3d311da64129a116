#pragma once
// VBx: variational-Bayes refinement of a first clustering of speaker embeddings over a PLDA model,
// with a plain mixture-weight prior over speakers. Its input is one rho vector per embedding and
// the agglomerative label of each; its output holds the responsibilities, the weights, a hard
// assignment and the lower bound (ELBO) of every iteration.

#include "Halvenmoor/Diarizer/Clustering/DiarizationSignposter.hpp"
#include "Halvenmoor/Diarizer/Clustering/SpeakerCountConstraints.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerConfig.hpp"
#include "Halvenmoor/Diarizer/Offline/PLDATransform.hpp"
#include "Halvenmoor/Diarizer/Offline/VBxOutput.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Log/Logger.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace halvenmoor {

struct VBxClustering {
    OfflineDiarizerConfig config;
    /// Only its `psi` is used, as the diagonal of the across-class covariance.
    PLDATransform pldaTransform;
    AppLogger logger{"OfflineVBx"};
    platform::Logger signposter = diarizationSignposter();

    /// `features`: N rho vectors of equal length; `initialLabels`: empty, or one label per row
    /// numbered densely from 0. Never throws.
    VBxOutput cluster(const std::vector<std::vector<double>>& features,
                      const std::vector<std::int64_t>& initialLabels) const;

    struct Iteration {
        /// N × K, row-major.
        std::vector<double> gamma;
        std::vector<double> pi;
        std::vector<double> elbos;
    };
    /// The iteration proper over row-major matrices: features (rows × phi.size()), the initial
    /// responsibilities (rows × clusters), smoothed by a softmax with `smoothing` when it is 0 or
    /// more. Throws ASRError (processing failed) when a size does not fit a signed 32-bit integer.
    static Iteration runVBx(const std::vector<double>& features, std::int64_t rows, const std::vector<double>& phi,
                            const std::vector<double>& initialGamma, std::int64_t clusters,
                            std::int64_t maxIterations, double tolerance, double fa, double fb, double smoothing);

    /// Forces the VBx result into the resolved bounds: when the number of speakers it found lies
    /// outside them, the embeddings (one per VBx row) are re-clustered with k-means to the nearest
    /// bound. Without constraints, or within them, the output comes back unchanged.
    static VBxOutput enforceSpeakerCount(const VBxOutput& output, const std::vector<std::vector<double>>& embeddings,
                                         const std::optional<ResolvedSpeakerConstraints>& constraints);
};

} // namespace halvenmoor
