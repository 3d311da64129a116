/*
 * Projects speaker embeddings into the rho space through a model and compares the resulting
 * vectors. The public transforms validate lengths, and the list version then makes one warm-up
 * call and splits its input into batches. Each batch is packed into one input array, predicted,
 * and unpacked into rows of doubles, which are joined in input order. Scoring is separate
 * arithmetic that needs neither the model nor `psi`.
 */
#include "Halvenmoor/Diarizer/Offline/PLDATransform.hpp"

#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ML/ZeroCopyFeatureProvider.hpp"

#include <algorithm>
#include <cmath>

namespace halvenmoor {

using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

std::string describe(const std::exception& error) { return error.what(); }

} // namespace

PLDATransform::PLDATransform(std::shared_ptr<platform::MLModel> pldaRhoModel, std::vector<double> psi)
    : pldaRhoModel_(std::move(pldaRhoModel)), psi_(std::move(psi)) {}

PLDATransform::PLDATransform(std::vector<double> psi) : PLDATransform(nullptr, std::move(psi)) {}

std::vector<std::vector<double>> PLDATransform::transform(const std::vector<std::vector<float>>& embeddings,
                                                          const platform::CancellationToken& token) const {
    // Returns before the model check, so an empty list succeeds even on an object built without a
    // projection model.
    if (embeddings.empty()) return {};
    // Every embedding is checked before any work starts, because the batch packing copies a fixed
    // number of values from each and would read past the end of a shorter one.
    for (const auto& embedding : embeddings) {
        if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension_)
            throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension_) +
                                                                "-dim embeddings, got " +
                                                                std::to_string(embedding.size()));
    }
    if (!pldaRhoModel_) throw OfflineDiarizationError::modelNotLoaded("PldaRho");
    // Runs on each non-empty call, so one list of many embeddings costs a single warm-up, whereas
    // separate calls cost one each.
    warmUpModel(token);
    std::vector<std::vector<double>> rows;
    rows.reserve(embeddings.size());
    const auto batch = static_cast<std::size_t>(maxBatchSize_);
    // 100 embeddings run as batches of 32, 32, 32 and 4. Appending the batches in turn keeps row i
    // of the result matched to embedding i.
    for (std::size_t first = 0; first < embeddings.size(); first += batch) {
        token.checkCancellation();
        auto projected = transformBatch(embeddings, first, std::min(batch, embeddings.size() - first), token);
        std::move(projected.begin(), projected.end(), std::back_inserter(rows));
    }
    return rows;
}

std::vector<double> PLDATransform::transform(const std::vector<float>& embedding,
                                             const platform::CancellationToken& token) const {
    if (static_cast<std::int64_t>(embedding.size()) != embeddingDimension_)
        throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension_) +
                                                            "-dim embedding, got " + std::to_string(embedding.size()));
    // Goes through the list version as a batch of one, so the model check, the warm-up and the
    // cancellation check apply here too.
    auto rows = transform(std::vector<std::vector<float>>{embedding}, token);
    return rows.empty() ? std::vector<double>{} : std::move(rows.front());
}

// Dereferences the model without a check, so the caller must have ruled out a null one first.
// Failures are logged and swallowed, since the real predictions report their own; the check at the
// start of the batch loop picks up a cancellation lost here.
void PLDATransform::warmUpModel(const platform::CancellationToken& token) const {
    try {
        auto input = memoryOptimizer_->getPooledBuffer("offline_plda_warmup_embedding_" +
                                                           std::to_string(embeddingDimension_),
                                                       {1, embeddingDimension_}, MLMultiArrayDataType::float32);
        input->fill(0);
        const ZeroCopyDiarizerFeatureProvider provider({{"embeddings", MLFeatureValue(input)}});
        prefetchToNeuralEngine(*input);
        platform::MLPredictionOptions options;
        options.cancellation = token.stopToken();
        pldaRhoModel_->prediction(provider, options);
    } catch (const std::exception& error) {
        logger_.debug("PLDA warmup skipped due to error: " + describe(error));
    }
}

// Relies on the caller for embeddings of the right length and for first + count staying within the
// list; only the batch size is checked here.
std::vector<std::vector<double>> PLDATransform::transformBatch(const std::vector<std::vector<float>>& embeddings,
                                                               std::size_t first, std::size_t count,
                                                               const platform::CancellationToken& token) const {
    if (count == 0) return {};
    if (static_cast<std::int64_t>(count) > maxBatchSize_)
        throw OfflineDiarizationError::invalidBatchSize("PldaRho batch size must be <= " +
                                                        std::to_string(maxBatchSize_) + ", got " +
                                                        std::to_string(count));
    const auto n = static_cast<std::int64_t>(count);
    auto input = memoryOptimizer_->createAlignedArray({n, embeddingDimension_}, MLMultiArrayDataType::float32);
    auto* values = input->data<float>();
    const auto width = static_cast<std::size_t>(embeddingDimension_);
    // Rows are packed back to back, so at a width of 256 the third embedding of the batch starts
    // at value 512.
    for (std::size_t row = 0; row < count; ++row)
        std::copy_n(embeddings[first + row].begin(), width, values + row * width);

    const ZeroCopyDiarizerFeatureProvider provider({{"embeddings", MLFeatureValue(input)}});
    prefetchToNeuralEngine(*input);
    platform::MLPredictionOptions options;
    options.cancellation = token.stopToken();
    const auto output = pldaRhoModel_->prediction(provider, options);
    const auto rho = output.multiArray("rho");
    if (!rho) throw OfflineDiarizationError::processingFailed("PldaRho model did not produce rho output");

    // Three embeddings need 3 * 128 = 384 values. A longer output is accepted, and only its
    // leading values are read.
    const std::size_t needed = count * static_cast<std::size_t>(rhoDimension_);
    if (rho->count() < needed)
        throw OfflineDiarizationError::processingFailed("PldaRho model produced " + std::to_string(rho->count()) +
                                                        " rho values for " + std::to_string(count) +
                                                        " embeddings, expected " + std::to_string(needed));
    std::vector<std::vector<double>> rows(count, std::vector<double>(static_cast<std::size_t>(rhoDimension_)));
    // Packed floats are read directly through the pointer. Any other type or layout goes through
    // the element accessor, since reading it as packed floats would give wrong numbers.
    const bool dense = rho->isContiguous() && rho->dataType() == MLMultiArrayDataType::float32;
    const float* data = dense ? rho->data<float>() : nullptr;
    for (std::size_t row = 0; row < count; ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            // Row 1, column 5 is value 1 * 128 + 5 = 133.
            const std::size_t index = row * rows[row].size() + column;
            rows[row][column] = dense ? static_cast<double>(data[index]) : rho->value<double>(index);
        }
    }
    return rows;
}

// Vectors starting 3, 4 and 4, 3 with zeros after them have a dot product of 24 and norms of 5
// each, giving 24 / 25 = 0.96.
double PLDATransform::score(const std::vector<double>& a, const std::vector<double>& b) const {
    if (static_cast<std::int64_t>(a.size()) != rhoDimension_ || b.size() != a.size()) return 0;
    double dot = 0;
    double normA = 0;
    double normB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        normA += a[i] * a[i];
        normB += b[i] * b[i];
    }
    // Taking each root before multiplying avoids the overflow or underflow that normA * normB
    // could run into.
    const double denominator = std::sqrt(normA) * std::sqrt(normB);
    // The comparison is also false for a NaN denominator, so that case yields 0 as a zero norm
    // does.
    return denominator > 0 ? dot / denominator : 0;
}

} // namespace halvenmoor
