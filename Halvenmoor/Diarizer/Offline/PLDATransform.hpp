#pragma once
// The PLDA projection of speaker embeddings to rho features. For now it carries what clustering
// reads: the diagonal across-class variance `psi` in rho space; the projection model joins it with
// the offline pipeline.

#include <vector>

namespace halvenmoor {

struct PLDATransform {
    /// One value per rho dimension.
    std::vector<double> psi;

    const std::vector<double>& phiParameters() const { return psi; }
    bool operator==(const PLDATransform&) const = default;
};

} // namespace halvenmoor
