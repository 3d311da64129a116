#ifndef HALVENMOOR_DIARIZER_CLUSTERING_CENTROID_LINKAGE_H
#define HALVENMOOR_DIARIZER_CLUSTERING_CENTROID_LINKAGE_H
/*
 * Centroid-linkage agglomerative clustering of n points in d dimensions, exported with the plain
 * C calling convention. The result is the whole merge history: n − 1 rows of four doubles
 * [smaller node, larger node, centroid distance, points in the new cluster]; nodes 0 … n − 1 are
 * the points and n + i is the cluster made by merge i. Rows stay in merge order (with centroid
 * linkage a later merge may be closer than an earlier one).
 *
 * Status codes: 0 success (also n = 0 or 1, nothing written); 1 data or output absent, or d = 0
 * with n > 0; 2 n or d of 2^31 or more; 3 outputCapacity below 4 × (n − 1); 4 working memory could
 * not be allocated; 5 a distance came out NaN or the computation failed; 255 any other failure.
 * The output is written only when the whole computation succeeded. Stateless and reentrant.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) uint32_t fastcluster_compute_centroid_linkage(
    const double* data, uint64_t n, uint64_t d, double* output, uint64_t outputCapacity);

#ifdef __cplusplus
}
#endif

#endif
