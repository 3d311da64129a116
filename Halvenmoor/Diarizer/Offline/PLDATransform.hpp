#pragma once
// The PLDA projection of 256-value speaker embeddings to 128-value rho features by the PldaRho
// model, in batches of at most 32, and the diagonal across-class variance `psi` in rho space that
// VBx clustering reads. Copies share the model and the buffer pool.

#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace halvenmoor {

class PLDATransform {
public:
    /// The model takes "embeddings" [n, 256] and gives "rho" [n, 128].
    PLDATransform(std::shared_ptr<platform::MLModel> pldaRhoModel, std::vector<double> psi);
    /// Without a projection model: only `psi` is of use (transforms throw modelNotLoaded).
    explicit PLDATransform(std::vector<double> psi);

    const std::shared_ptr<platform::MLModel>& pldaRhoModel() const { return pldaRhoModel_; }
    /// One value per rho dimension.
    const std::vector<double>& psi() const { return psi_; }
    const std::vector<double>& phiParameters() const { return psi_; }
    const std::shared_ptr<ANEMemoryOptimizer>& memoryOptimizer() const { return memoryOptimizer_; }

    std::int64_t embeddingDimension() const { return embeddingDimension_; }
    std::int64_t rhoDimension() const { return rhoDimension_; }
    std::int64_t maxBatchSize() const { return maxBatchSize_; }

    /// One rho vector per embedding, in order; an empty list runs nothing. Throws
    /// OfflineDiarizationError: invalidConfiguration for an embedding of another length (before
    /// any model call), processingFailed for a missing or short "rho" output; the model's errors
    /// pass through, and a cancelled `token` ends the call before the next batch.
    std::vector<std::vector<double>> transform(const std::vector<std::vector<float>>& embeddings,
                                               const platform::CancellationToken& token = {}) const;
    /// The rho vector of one embedding.
    std::vector<double> transform(const std::vector<float>& embedding, const platform::CancellationToken& token = {}) const;

    /// Cosine similarity of two rho vectors; 0 when the first is not rhoDimension long, the
    /// lengths differ or a norm is zero.
    double score(const std::vector<double>& a, const std::vector<double>& b) const;

private:
    void warmUpModel(const platform::CancellationToken& token) const;
    /// One model call for at most maxBatchSize embeddings.
    std::vector<std::vector<double>> transformBatch(const std::vector<std::vector<float>>& embeddings,
                                                    std::size_t first, std::size_t count,
                                                    const platform::CancellationToken& token) const;

    std::shared_ptr<platform::MLModel> pldaRhoModel_;
    std::vector<double> psi_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_ = std::make_shared<ANEMemoryOptimizer>();
    AppLogger logger_{"OfflinePLDA"};
    std::int64_t embeddingDimension_ = 256;
    std::int64_t rhoDimension_ = 128;
    std::int64_t maxBatchSize_ = 32;
};

} // namespace halvenmoor
