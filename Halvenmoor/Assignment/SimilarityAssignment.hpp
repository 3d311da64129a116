#pragma once
// One-to-one pairing of the rows of a matrix with its columns: the minimum-cost assignment of a
// square integer cost matrix (Hungarian method with row and column potentials and shortest
// augmenting paths, O(n³)), and the greatest-similarity pairing of a rectangular matrix of
// similarities built on it, and that pairing done chunk by chunk. All are stateless and may run on
// any thread.

#include <cstdint>
#include <vector>

namespace halvenmoor {

/// The value that stands for "no path yet": 2^61 − 1. Costs must stay far below it.
inline constexpr std::int64_t assignmentInfinity = 2305843009213693951LL;

/// For an n × n cost matrix stored row by row (`costs[r * n + c]`), the column given to each row
/// in a pairing of least total cost, or −1 for a row that got none. Among equally cheap choices
/// the lowest column index wins, so a matrix of equal costs gives the identity. n ≤ 0 gives an
/// empty list; a cost list shorter than n × n is refused with n entries of −1.
std::vector<std::int64_t> solveAssignment(const std::vector<std::int64_t>& costs, std::int64_t size);

/// For a matrix of similarities (rows of doubles, as many columns as the first row), the column
/// given to each row so that the total similarity is greatest, or −1 for a row left without one
/// (more rows than columns, or no columns at all). Non-finite similarities rank below every finite
/// one. A row shorter than the first counts its missing entries as non-finite; entries beyond the
/// first row's length are ignored. Spreads too wide for integer costs at micro-unit resolution are
/// scaled down to fit, keeping their order.
std::vector<std::int64_t> assignBySimilarity(const std::vector<std::vector<double>>& similarities);

/// For one row of similarities per embedding (one column per cluster) and the chunk of every
/// embedding, the cluster of each embedding such that no two embeddings of one chunk share a
/// cluster and each chunk's total similarity is greatest (assignBySimilarity per chunk, rows in
/// ascending order); −2 for an embedding of a chunk with more embeddings than clusters that was
/// left without one. Throws std::invalid_argument when the two lists differ in length.
std::vector<std::int64_t> assignClustersPerChunk(const std::vector<std::vector<double>>& similarities,
                                                 const std::vector<std::int64_t>& chunkIndices);

} // namespace halvenmoor
