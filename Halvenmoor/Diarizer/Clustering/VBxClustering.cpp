#include "Halvenmoor/Diarizer/Clustering/VBxClustering.hpp"

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace halvenmoor {

namespace {

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using VectorD = Eigen::VectorXd;
using RowVector = Eigen::RowVectorXd;

constexpr double logTwoPi = 1.8378770664093453;

/// Divides a row by its sum; a sum that is not a positive finite number makes it uniform.
template <typename Row> void normaliseRow(Row&& row, double uniform) {
    const double sum = row.sum();
    if (sum > 0 && std::isfinite(sum)) {
        row /= sum;
    } else {
        row.setConstant(uniform);
    }
}

void checkRange(std::int64_t value, const char* message) {
    if (value > std::numeric_limits<std::int32_t>::max()) {
        throw ASRError::processingFailed(message);
    }
}

} // namespace

VBxClustering::Iteration VBxClustering::runVBx(const std::vector<double>& features, std::int64_t rows,
                                               const std::vector<double>& phi, const std::vector<double>& initialGamma,
                                               std::int64_t clusters, std::int64_t maxIterations, double tolerance,
                                               double fa, double fb, double smoothing) {
    const auto dimension = static_cast<std::int64_t>(phi.size());
    checkRange(rows, "VBx frame count exceeds supported range");
    checkRange(clusters, "VBx speaker count exceeds supported range");
    checkRange(dimension, "VBx feature dimension exceeds supported range");
    const auto N = static_cast<Eigen::Index>(rows);
    const auto K = static_cast<Eigen::Index>(clusters);
    const auto D = static_cast<Eigen::Index>(dimension);
    const double uniform = 1.0 / static_cast<double>(K);

    Matrix gamma = Eigen::Map<const Matrix>(initialGamma.data(), N, K);
    for (Eigen::Index n = 0; n < N; ++n) {
        auto row = gamma.row(n);
        if (smoothing >= 0) {
            // Softmax of the scaled row, then the plain normalisation every row gets.
            const RowVector scaled = row * smoothing;
            row = (scaled.array() - scaled.maxCoeff()).exp().matrix();
            normaliseRow(row, uniform);
        }
        normaliseRow(row, uniform);
    }
    VectorD pi = VectorD::Constant(K, uniform);

    const Eigen::Map<const Matrix> X(features.data(), N, D);
    const RowVector floored = Eigen::Map<const RowVector>(phi.data(), D).array().max(1e-12).matrix();
    const RowVector scale = floored.array().sqrt().matrix();
    const Matrix rho = X * scale.asDiagonal();
    const VectorD G = -0.5 * (X.rowwise().squaredNorm().array() + static_cast<double>(D) * logTwoPi).matrix();
    const double ratio = fa / fb;

    Iteration result;
    Matrix invL(K, D), alpha(K, D), logp(N, K);
    VectorD lowerBounds(N);
    for (std::int64_t iteration = 0; iteration < maxIterations; ++iteration) {
        const VectorD counts = gamma.transpose() * VectorD::Ones(N);
        for (Eigen::Index k = 0; k < K; ++k) {
            for (Eigen::Index d = 0; d < D; ++d) {
                const double t = 1.0 + ratio * counts(k) * floored(d);
                invL(k, d) = t <= 1e-12 ? 1e12 : 1.0 / t;
            }
        }
        alpha = (ratio * invL.array() * (gamma.transpose() * rho).array()).matrix();
        const VectorD c = ((invL.array() + alpha.array().square()).matrix() * floored.transpose());
        logp = rho * alpha.transpose();
        logp = (fa * ((logp.rowwise() - 0.5 * c.transpose()).colwise() + G).array()).matrix();
        const RowVector logPi = pi.transpose().array().max(1e-8).log().matrix();
        for (Eigen::Index n = 0; n < N; ++n) {
            const RowVector l = logp.row(n) + logPi;
            const double m = l.maxCoeff();
            const RowVector e = (l.array() - m).exp().matrix();
            const double S = e.sum();
            if (S > 0 && std::isfinite(S)) {
                gamma.row(n) = e / S;
                lowerBounds(n) = m + std::log(S);
            } else {
                gamma.row(n).setConstant(uniform);
                lowerBounds(n) = m;
            }
        }
        pi = gamma.transpose() * VectorD::Ones(N);
        {
            const double sum = pi.sum();
            if (sum > 0 && std::isfinite(sum)) {
                pi /= sum;
            } else {
                pi.setConstant(uniform);
            }
        }
        const double elbo = lowerBounds.sum() + 0.5 * fb *
                                                    (invL.array().log().sum() - invL.sum() -
                                                     alpha.array().square().sum() + static_cast<double>(D * K));
        const bool converged = !result.elbos.empty() && std::fabs(elbo - result.elbos.back()) < tolerance;
        result.elbos.push_back(elbo);
        if (converged) {
            break;
        }
    }
    result.gamma.assign(gamma.data(), gamma.data() + gamma.size());
    result.pi.assign(pi.data(), pi.data() + pi.size());
    return result;
}

VBxOutput VBxClustering::cluster(const std::vector<std::vector<double>>& features,
                                 const std::vector<std::int64_t>& initialLabels) const {
    if (features.empty()) {
        return {};
    }
    const std::size_t D = features.front().size();
    if (D == 0) {
        logger.error("VBx received empty feature vectors");
        return {};
    }
    auto interval = signposter.beginInterval("VBx Clustering Algorithm");

    std::vector<double> phi = pldaTransform.psi();
    if (phi.size() != D) {
        logger.warning("PLDA psi dimension (" + std::to_string(phi.size()) + ") mismatches rho dimension (" +
                       std::to_string(D) + "); falling back to identity");
        phi.assign(D, 1.0);
    }

    std::map<std::int64_t, std::int64_t> histogram;
    for (const auto label : initialLabels) {
        ++histogram[label];
    }
    const std::size_t K = std::max<std::size_t>(1, histogram.size());
    std::string printed;
    for (const auto& [label, count] : histogram) {
        printed += (printed.empty() ? "" : ", ") + std::to_string(label) + ": " + std::to_string(count);
    }
    logger.debug("VBx warm start clusters: " + std::to_string(K) + " histogram: [" +
                 (printed.empty() ? ":" : printed) + "]");

    const std::size_t N = features.size();
    std::vector<double> X(N * D, 0.0);
    for (std::size_t n = 0; n < N; ++n) {
        std::copy_n(features[n].begin(), std::min(D, features[n].size()), X.begin() + static_cast<std::ptrdiff_t>(n * D));
    }

    std::vector<double> initialGamma(N * K, 1.0 / static_cast<double>(K));
    if (!initialLabels.empty()) {
        const auto last = static_cast<std::int64_t>(K) - 1;
        for (std::size_t n = 0; n < N && n < initialLabels.size(); ++n) {
            const auto column = static_cast<std::size_t>(std::clamp<std::int64_t>(initialLabels[n], 0, last));
            for (std::size_t k = 0; k < K; ++k) {
                initialGamma[n * K + k] = k == column ? 1.0 : 0.0;
            }
        }
    }

    Iteration iteration;
    try {
        iteration = runVBx(X, static_cast<std::int64_t>(N), phi, initialGamma, static_cast<std::int64_t>(K),
                           config.vbx.maxIterations, config.vbx.convergenceTolerance, config.clustering.warmStartFa,
                           config.clustering.warmStartFb, 7.0);
    } catch (const ASRError& error) {
        logger.error(std::string("VBx failed to prepare BLAS arguments: ") + error.what());
        iteration = {initialGamma, std::vector<double>(K, 1.0 / static_cast<double>(K)), {}};
    }

    VBxOutput output;
    output.gamma.reserve(N);
    std::vector<std::int64_t> hard(N, 0);
    for (std::size_t n = 0; n < N; ++n) {
        const auto first = iteration.gamma.begin() + static_cast<std::ptrdiff_t>(n * K);
        output.gamma.emplace_back(first, first + static_cast<std::ptrdiff_t>(K));
        std::size_t best = 0;
        for (std::size_t k = 1; k < K; ++k) {
            if (iteration.gamma[n * K + k] > iteration.gamma[n * K + best]) {
                best = k;
            }
        }
        hard[n] = static_cast<std::int64_t>(best);
    }
    if (iteration.pi.empty()) {
        logger.debug("VBx mixture weights unavailable");
    } else {
        const auto [low, high] = std::minmax_element(iteration.pi.begin(), iteration.pi.end());
        logger.debug("VBx mixture weights \u2013 min: " + decimalText(*low) + ", max: " + decimalText(*high) +
                     ", count: " + std::to_string(iteration.pi.size()));
    }
    output.pi = std::move(iteration.pi);
    output.hardClusters = {std::move(hard)};
    output.numClusters = static_cast<std::int64_t>(K);
    output.elbos = std::move(iteration.elbos);
    return output;
}

} // namespace halvenmoor
