// Centroid linkage with the generic nearest-neighbour-candidate algorithm: every node keeps a
// candidate among the active nodes with smaller numbers, and a binary min-heap keyed by the
// squared candidate distances yields the next merge. A candidate is recomputed only when its node
// reaches the top of the heap and the candidate has been merged away meanwhile.
//
// Vectors of the active nodes live in a dense slot store laid out in blocks of four slots with
// the four values of one dimension side by side, so one vector instruction serves four
// candidates. Every distance is still the plain fused-multiply-add chain over the dimensions in
// order, lane by lane, so the results do not depend on the instruction set used. Candidates that
// cannot beat the best distance found so far are skipped (by their distance along the data's
// principal directions) or abandoned part-way (by their partial sum); both are lower bounds, so
// the nearest candidate found is always the same. Long scans are shared out among a few threads.

#include "Halvenmoor/Diarizer/Clustering/CentroidLinkage.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALVENMOOR_LINKAGE_X86 1
#endif

namespace {

constexpr std::size_t lanes = 4;
constexpr std::uint64_t sizeLimit = std::uint64_t{1} << 31;

/// Squared distance between a contiguous vector and one slot of the store.
double slotDistance(const double* query, const double* block, std::size_t lane, std::size_t d) {
    double sum = 0;
    for (std::size_t k = 0; k < d; ++k) {
        const double diff = query[k] - block[k * lanes + lane];
        sum = std::fma(diff, diff, sum);
    }
    return sum;
}

/// Squared distance between two contiguous vectors.
double rowDistance(const double* a, const double* b, std::size_t d) {
    double sum = 0;
    for (std::size_t k = 0; k < d; ++k) {
        const double diff = a[k] - b[k];
        sum = std::fma(diff, diff, sum);
    }
    return sum;
}

/// out[q * blockCount * lanes + s] for queries q < queryCount and slots s of blocks [0, blockCount).
void distancesPortable(const double* const* queries, std::size_t queryCount, const double* blocks,
                       std::size_t blockCount, std::size_t d, double* out) {
    for (std::size_t q = 0; q < queryCount; ++q) {
        for (std::size_t b = 0; b < blockCount; ++b) {
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                out[q * blockCount * lanes + b * lanes + lane] = slotDistance(queries[q], blocks + b * d * lanes, lane, d);
            }
        }
    }
}

#ifdef HALVENMOOR_LINKAGE_X86
/// The same as distancesPortable with AVX2: Q queries against B blocks at a time, Q × B chains in
/// flight so that the latency of each fused multiply-add is hidden. With `bounds` (one per query),
/// a tile whose every partial sum already exceeds its query's bound is abandoned and reports
/// infinity: the chain only adds non-negative terms, so a partial sum never exceeds the result.
template <int Q, int B>
__attribute__((target("avx2,fma"))) inline void distanceTile(const double* const* queries,
                                                             const double* const* blocks, std::size_t d, double* out,
                                                             std::size_t outStride, const double* bounds) {
    __m256d acc[Q][B];
    for (int q = 0; q < Q; ++q) {
        for (int b = 0; b < B; ++b) {
            acc[q][b] = _mm256_setzero_pd();
        }
    }
    constexpr std::size_t checkEvery = 16;
    for (std::size_t k = 0; k < d; ++k) {
        __m256d column[B];
        for (int b = 0; b < B; ++b) {
            column[b] = _mm256_loadu_pd(blocks[b] + k * lanes);
        }
        for (int q = 0; q < Q; ++q) {
            const __m256d value = _mm256_broadcast_sd(queries[q] + k);
            for (int b = 0; b < B; ++b) {
                const __m256d diff = _mm256_sub_pd(value, column[b]);
                acc[q][b] = _mm256_fmadd_pd(diff, diff, acc[q][b]);
            }
        }
        if (bounds != nullptr && k % checkEvery == checkEvery - 1 && k + 1 < d) {
            __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            for (int q = 0; q < Q; ++q) {
                const __m256d bound = _mm256_broadcast_sd(bounds + q);
                for (int b = 0; b < B; ++b) {
                    all = _mm256_and_pd(all, _mm256_cmp_pd(acc[q][b], bound, _CMP_GT_OQ));
                }
            }
            if (_mm256_movemask_pd(all) == 0xF) {
                const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
                for (int q = 0; q < Q; ++q) {
                    for (int b = 0; b < B; ++b) {
                        _mm256_storeu_pd(out + q * outStride + b * lanes, infinity);
                    }
                }
                return;
            }
        }
    }
    for (int q = 0; q < Q; ++q) {
        for (int b = 0; b < B; ++b) {
            _mm256_storeu_pd(out + q * outStride + b * lanes, acc[q][b]);
        }
    }
}

__attribute__((target("avx2,fma"))) void distancesAvx2(const double* const* queries, std::size_t queryCount,
                                                       const double* blocks, std::size_t blockCount, std::size_t d,
                                                       double* out, const double* bounds) {
    const std::size_t stride = blockCount * lanes;
    const double* tile[8];
    std::size_t q = 0;
    for (; q + 8 <= queryCount; q += 8) {
        for (std::size_t b = 0; b < blockCount; ++b) {
            tile[0] = blocks + b * d * lanes;
            distanceTile<8, 1>(queries + q, tile, d, out + q * stride + b * lanes, stride,
                               bounds != nullptr ? bounds + q : nullptr);
        }
    }
    for (; q < queryCount; ++q) {
        const double* bound = bounds != nullptr ? bounds + q : nullptr;
        std::size_t b = 0;
        for (; b + 8 <= blockCount; b += 8) {
            for (std::size_t i = 0; i < 8; ++i) {
                tile[i] = blocks + (b + i) * d * lanes;
            }
            distanceTile<1, 8>(queries + q, tile, d, out + q * stride + b * lanes, stride, bound);
        }
        for (; b < blockCount; ++b) {
            tile[0] = blocks + b * d * lanes;
            distanceTile<1, 1>(queries + q, tile, d, out + q * stride + b * lanes, stride, bound);
        }
    }
}

__attribute__((target("avx2,fma"))) void gatheredDistancesAvx2(const double* query, const double* const* blocks,
                                                               std::size_t count, std::size_t d, double* out,
                                                               const double* bound) {
    std::size_t b = 0;
    for (; b + 8 <= count; b += 8) {
        distanceTile<1, 8>(&query, blocks + b, d, out + b * lanes, 0, bound);
    }
    for (; b < count; ++b) {
        distanceTile<1, 1>(&query, blocks + b, d, out + b * lanes, 0, bound);
    }
}

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}
#endif

/// Distances from each query to every slot of the blocks: out[q * blockCount * 4 + slot]. Slots
/// whose distance is certainly above their query's bound (when `bounds` is given) may report
/// infinity instead.
void distances(const double* const* queries, std::size_t queryCount, const double* blocks, std::size_t blockCount,
               std::size_t d, double* out, const double* bounds) {
#ifdef HALVENMOOR_LINKAGE_X86
    if (hasAvx2()) {
        distancesAvx2(queries, queryCount, blocks, blockCount, d, out, bounds);
        return;
    }
#endif
    distancesPortable(queries, queryCount, blocks, blockCount, d, out);
}

/// Distances from one query to the slots of scattered blocks: out[i * 4 + lane] for block i.
void gatheredDistances(const double* query, const double* const* blocks, std::size_t count, std::size_t d, double* out,
                       const double* bound) {
#ifdef HALVENMOOR_LINKAGE_X86
    if (hasAvx2()) {
        gatheredDistancesAvx2(query, blocks, count, d, out, bound);
        return;
    }
#endif
    for (std::size_t b = 0; b < count; ++b) {
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            out[b * lanes + lane] = slotDistance(query, blocks[b], lane, d);
        }
    }
}

struct NaNDistance {};

/// The vectors of the active nodes, dense, in blocks of four slots.
class SlotStore {
public:
    SlotStore(std::size_t capacity, std::size_t d, std::size_t nodeCount)
        : d_(d), values_((capacity + lanes - 1) / lanes * lanes * d, 0.0), slotNode_(capacity, 0),
          nodeSlot_(nodeCount, 0) {}

    std::size_t count() const { return count_; }
    std::size_t blockCount() const { return (count_ + lanes - 1) / lanes; }
    const double* blocks() const { return values_.data(); }
    std::size_t nodeAt(std::size_t slot) const { return slotNode_[slot]; }

    void append(std::size_t node, const double* vector) {
        const std::size_t slot = count_++;
        write(slot, vector);
        slotNode_[slot] = node;
        nodeSlot_[node] = slot;
    }

    void copyOut(std::size_t node, double* vector) const {
        const double* base = blockOf(nodeSlot_[node]);
        const std::size_t lane = nodeSlot_[node] % lanes;
        for (std::size_t k = 0; k < d_; ++k) {
            vector[k] = base[k * lanes + lane];
        }
    }

    /// The exact squared distance from a contiguous vector to a stored node.
    double distanceTo(const double* vector, std::size_t node) const {
        return slotDistance(vector, blockOf(nodeSlot_[node]), nodeSlot_[node] % lanes, d_);
    }

    /// Removes a node by moving the last slot into its place.
    void remove(std::size_t node) {
        const std::size_t slot = nodeSlot_[node];
        const std::size_t last = --count_;
        if (slot != last) {
            const double* from = blockOf(last);
            double* to = blockOf(slot);
            for (std::size_t k = 0; k < d_; ++k) {
                to[k * lanes + slot % lanes] = from[k * lanes + last % lanes];
            }
            slotNode_[slot] = slotNode_[last];
            nodeSlot_[slotNode_[slot]] = slot;
        }
        double* tail = blockOf(last);
        for (std::size_t k = 0; k < d_; ++k) {
            tail[k * lanes + last % lanes] = 0.0;
        }
    }

private:
    double* blockOf(std::size_t slot) { return values_.data() + slot / lanes * d_ * lanes; }
    const double* blockOf(std::size_t slot) const { return values_.data() + slot / lanes * d_ * lanes; }
    void write(std::size_t slot, const double* vector) {
        double* base = blockOf(slot);
        for (std::size_t k = 0; k < d_; ++k) {
            base[k * lanes + slot % lanes] = vector[k];
        }
    }

    std::size_t d_;
    std::vector<double> values_;
    std::vector<std::size_t> slotNode_;
    std::vector<std::size_t> nodeSlot_;
    std::size_t count_ = 0;
};

/// Binary min-heap of node numbers keyed by their squared candidate distances.
class CandidateHeap {
public:
    CandidateHeap(std::vector<double>& keys, std::size_t nodeCount) : keys_(keys), position_(nodeCount, 0) {}

    void build(std::vector<std::size_t> nodes) {
        slots_ = std::move(nodes);
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            position_[slots_[s]] = s;
        }
        for (std::size_t s = slots_.size() / 2; s-- > 0;) {
            siftDown(s);
        }
    }

    std::size_t top() const { return slots_.front(); }
    void siftDownNode(std::size_t node) { siftDown(position_[node]); }

    void remove(std::size_t node) {
        const std::size_t slot = position_[node];
        const std::size_t moved = slots_.back();
        slots_.pop_back();
        if (slot == slots_.size()) {
            return;
        }
        place(slot, moved);
        if (keys_[moved] <= keys_[node]) {
            siftUp(slot);
        } else {
            siftDown(slot);
        }
    }

    void replace(std::size_t node, std::size_t by, double key) {
        const double oldKey = keys_[node];
        const std::size_t slot = position_[node];
        keys_[by] = key;
        place(slot, by);
        if (key <= oldKey) {
            siftUp(slot);
        } else {
            siftDown(slot);
        }
    }

private:
    double key(std::size_t slot) const { return keys_[slots_[slot]]; }
    void place(std::size_t slot, std::size_t node) {
        slots_[slot] = node;
        position_[node] = slot;
    }
    void swapSlots(std::size_t a, std::size_t b) {
        std::swap(slots_[a], slots_[b]);
        position_[slots_[a]] = a;
        position_[slots_[b]] = b;
    }
    void siftDown(std::size_t s) {
        const std::size_t size = slots_.size();
        while (true) {
            const std::size_t l = 2 * s + 1;
            const std::size_t r = l + 1;
            if (l >= size) {
                return;
            }
            std::size_t child;
            if (key(l) >= key(s)) {
                if (r >= size || key(s) <= key(r)) {
                    return;
                }
                child = r;
            } else {
                child = (r < size && key(r) < key(l)) ? r : l;
            }
            swapSlots(s, child);
            s = child;
        }
    }
    void siftUp(std::size_t s) {
        while (s > 0) {
            const std::size_t parent = (s - 1) / 2;
            if (!(key(s) < key(parent))) {
                return;
            }
            swapSlots(s, parent);
            s = parent;
        }
    }

    std::vector<double>& keys_;
    std::vector<std::size_t> position_;
    std::vector<std::size_t> slots_;
};

struct Merge {
    std::size_t a;
    std::size_t b;
    double squaredDistance;
};

/// A few threads that share the chunks of one job with the calling thread. Chunks are handed out
/// one at a time, so a helper that is slow to wake (or not scheduled at all on a busy machine)
/// only means the others do more; the caller returns as soon as every chunk is done.
class WorkerTeam {
public:
    static constexpr std::size_t maxChunks = (std::size_t{1} << 20) - 1;

    explicit WorkerTeam(std::size_t wanted) {
        for (std::size_t i = 1; i < wanted; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // fewer helpers is fine
            }
        }
    }
    ~WorkerTeam() {
        stopping_ = true;
        publish(0);
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    /// Runs chunk(i) for every i < count (at most maxChunks); chunks must not throw.
    template <typename Chunk> void run(std::size_t count, Chunk&& chunk) {
        if (threads_.empty() || count <= 1) {
            for (std::size_t i = 0; i < count; ++i) {
                chunk(i);
            }
            return;
        }
        // No helper can be inside a chunk now: the previous job is finished and its ticket spent.
        job_ = [&chunk](std::size_t i) { chunk(i); };
        done_.store(0);
        publish(count);
        drain();
        for (int spin = 0; done_.load() != count; ++spin) {
            if (spin > 1024) {
                std::this_thread::yield();
            }
        }
    }

private:
    static constexpr int totalShift = 20;
    static constexpr int generationShift = 40;
    static constexpr std::uint64_t fieldMask = (std::uint64_t{1} << 20) - 1;

    void publish(std::size_t count) {
        generation_ = (generation_ + 1) & ((std::uint64_t{1} << 24) - 1);
        ticket_.store(generation_ << generationShift | std::uint64_t{count} << totalShift);
        ticket_.notify_all();
    }

    /// Takes and runs chunks of the current job until none is left.
    void drain() {
        std::uint64_t ticket = ticket_.load();
        while ((ticket & fieldMask) < (ticket >> totalShift & fieldMask)) {
            if (ticket_.compare_exchange_weak(ticket, ticket + 1)) {
                job_(static_cast<std::size_t>(ticket & fieldMask));
                done_.fetch_add(1);
                ticket = ticket_.load();
            }
        }
    }

    void work() {
        while (!stopping_) {
            drain();
            const std::uint64_t spent = ticket_.load();
            if ((spent & fieldMask) < (spent >> totalShift & fieldMask)) {
                continue;
            }
            for (int spin = 0; ticket_.load() == spent && !stopping_; ++spin) {
                if (spin > 4096) {
                    ticket_.wait(spent);
                }
            }
        }
    }

    std::vector<std::thread> threads_;
    std::function<void(std::size_t)> job_;
    std::uint64_t generation_ = 0;
    /// generation << 40 | chunk count << 20 | next chunk.
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> stopping_{false};
};

/// Work below this many values of the store is done by the calling thread alone.
constexpr std::size_t parallelThreshold = std::size_t{1} << 16;

struct Nearest {
    std::size_t node = std::numeric_limits<std::size_t>::max();
    double distance = 0;
    bool sawNaN = false;

    /// Smallest distance, then lowest node number.
    void offer(std::size_t candidate, double value) {
        if (std::isnan(value)) {
            sawNaN = true;
        } else if (node == std::numeric_limits<std::size_t>::max() || value < distance ||
                   (value == distance && candidate < node)) {
            node = candidate;
            distance = value;
        }
    }
    void offer(const Nearest& other) {
        sawNaN = sawNaN || other.sawNaN;
        if (other.node != std::numeric_limits<std::size_t>::max()) {
            offer(other.node, other.distance);
        }
    }
};

/// A few principal directions of the data. The squared length of a difference projected onto
/// orthonormal directions never exceeds its full squared length, so a candidate whose projected
/// distance already lies above the best distance found (with room for rounding) cannot win and
/// needs no full distance.
struct Projection {
    static constexpr std::size_t directions = 16;
    /// 0 when the data gave no usable directions; nothing is ruled out then.
    std::size_t m = 0;
    /// m × d, row by row.
    std::vector<double> rows;
    double margin = 0;

    void project(const double* vector, std::size_t d, double* out) const {
        for (std::size_t p = 0; p < m; ++p) {
            double sum = 0;
            for (std::size_t k = 0; k < d; ++k) {
                sum += rows[p * d + k] * vector[k];
            }
            out[p] = sum;
        }
    }

    /// Rounding in the projections and in the distances is some 10^-12 of the magnitudes
    /// involved; the slack allowed here is a thousand times that.
    bool ruledOut(double projected, double bound) const { return projected * (1 - 1e-9) > bound + margin; }
};

/// Principal directions of (a sample of) the points; only for data whose values are tame.
Projection makeProjection(const double* data, std::size_t n, std::size_t d) {
    Projection projection;
    if (d < 2 * Projection::directions || n < 64) {
        return projection;
    }
    const std::size_t stride = (n + 1023) / 1024;
    const auto samples = static_cast<Eigen::Index>((n + stride - 1) / stride);
    Eigen::MatrixXd sample(samples, static_cast<Eigen::Index>(d));
    for (Eigen::Index i = 0; i < samples; ++i) {
        const double* row = data + static_cast<std::size_t>(i) * stride * d;
        for (std::size_t k = 0; k < d; ++k) {
            sample(i, static_cast<Eigen::Index>(k)) = row[k];
        }
    }
    const Eigen::RowVectorXd mean = sample.colwise().mean();
    sample.rowwise() -= mean;
    const Eigen::MatrixXd covariance = sample.transpose() * sample;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
    if (solver.info() != Eigen::Success) {
        return projection;
    }
    // Eigenvalues come in increasing order: the last columns are the main directions.
    projection.m = Projection::directions;
    projection.rows.resize(projection.m * d);
    for (std::size_t p = 0; p < projection.m; ++p) {
        const auto column = solver.eigenvectors().col(static_cast<Eigen::Index>(d - 1 - p));
        for (std::size_t k = 0; k < d; ++k) {
            projection.rows[p * d + k] = column(static_cast<Eigen::Index>(k));
        }
    }
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double norm = 0;
        for (std::size_t k = 0; k < d; ++k) {
            norm += data[i * d + k] * data[i * d + k];
        }
        largest = std::max(largest, norm);
    }
    projection.margin = 1e-9 * 4 * largest;
    return projection;
}

/// The active nodes' vectors and, beside them in the same slots, their projections.
struct Stores {
    SlotStore full;
    SlotStore projected;
    const Projection& projection;
};

/// Nearest active node with a number below `limit` for the query vector; ties go to the lowest
/// number. `seed`, when finite, is the exact distance to some eligible node: candidates sure to be
/// farther are left out or abandoned from the start. `partial` holds one result per chunk.
Nearest nearestBelow(WorkerTeam& team, const Stores& stores, const double* query, const double* queryProjection,
                     std::size_t limit, std::size_t d, bool mayAbandon, double seed, std::vector<double>& projected,
                     std::vector<Nearest>& partial) {
    const SlotStore& store = stores.full;
    const Projection& projection = stores.projection;
    const bool filter = projection.m > 0;
    const std::size_t blockCount = store.blockCount();
    const bool parallel = store.count() * d >= parallelThreshold;
    const std::size_t chunkBlocks =
        parallel ? std::max<std::size_t>(16, (blockCount + WorkerTeam::maxChunks - 1) / WorkerTeam::maxChunks)
                 : std::max<std::size_t>(blockCount, 1);
    const std::size_t chunks = (blockCount + chunkBlocks - 1) / chunkBlocks;
    if (partial.size() < chunks) {
        partial.resize(chunks);
    }
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    // The best distance any chunk has found so far: only a pruning hint, always a real distance.
    std::atomic<double> shared{seed};
    auto chunk = [&](std::size_t index) {
        const std::size_t first = index * chunkBlocks;
        const std::size_t last = std::min(blockCount, first + chunkBlocks);
        if (filter) {
            distances(&queryProjection, 1, stores.projected.blocks() + first * projection.m * lanes, last - first,
                      projection.m, projected.data() + first * lanes, nullptr);
        }
        Nearest local;
        auto bound = [&] {
            const double sharedBound = shared.load(std::memory_order_relaxed);
            return local.node == none ? sharedBound : std::min(sharedBound, local.distance);
        };
        // Whether a block holds an eligible slot that may still win.
        auto worthComputing = [&](std::size_t block, double currentBound) {
            for (std::size_t slot = block * lanes; slot < std::min((block + 1) * lanes, store.count()); ++slot) {
                if (store.nodeAt(slot) < limit && (!filter || !projection.ruledOut(projected[slot], currentBound))) {
                    return true;
                }
            }
            return false;
        };
        const double* tile[8];
        std::size_t tileBlocks[8];
        std::size_t filled = 0;
        double out[8 * lanes];
        auto flush = [&] {
            const double currentBound = bound();
            gatheredDistances(query, tile, filled, d, out, mayAbandon ? &currentBound : nullptr);
            for (std::size_t i = 0; i < filled; ++i) {
                for (std::size_t lane = 0; lane < lanes; ++lane) {
                    const std::size_t slot = tileBlocks[i] * lanes + lane;
                    if (slot < store.count() && store.nodeAt(slot) < limit) {
                        local.offer(store.nodeAt(slot), out[i * lanes + lane]);
                    }
                }
            }
            filled = 0;
        };
        auto add = [&](std::size_t block) {
            tile[filled] = store.blocks() + block * d * lanes;
            tileBlocks[filled++] = block;
            if (filled == 8) {
                flush();
            }
        };
        // The block nearest in projection first, for a tight bound early on.
        std::size_t nearestBlock = none;
        if (filter) {
            double nearest = std::numeric_limits<double>::infinity();
            for (std::size_t slot = first * lanes; slot < std::min(last * lanes, store.count()); ++slot) {
                if (store.nodeAt(slot) < limit && projected[slot] < nearest) {
                    nearest = projected[slot];
                    nearestBlock = slot / lanes;
                }
            }
            if (nearestBlock != none) {
                add(nearestBlock);
                flush();
            }
        }
        for (std::size_t block = first; block < last; ++block) {
            if (block != nearestBlock && worthComputing(block, bound())) {
                add(block);
            }
        }
        if (filled > 0) {
            flush();
        }
        if (local.node != none) {
            double current = shared.load(std::memory_order_relaxed);
            while (local.distance < current &&
                   !shared.compare_exchange_weak(current, local.distance, std::memory_order_relaxed)) {
            }
        }
        partial[index] = local;
    };
    team.run(chunks, chunk);
    Nearest best;
    for (std::size_t i = 0; i < chunks; ++i) {
        best.offer(partial[i]);
    }
    if (best.sawNaN) {
        throw NaNDistance{};
    }
    return best;
}

/// Whether every distance is sure to stay finite, so that no NaN can arise anywhere and a scan may
/// abandon candidates that cannot win.
bool tameValues(const double* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!(std::fabs(data[i]) <= 1e100)) {
            return false;
        }
    }
    return true;
}

std::vector<Merge> linkage(const double* data, std::size_t n, std::size_t d) {
    const std::size_t nodeCount = 2 * n - 1;
    const bool mayAbandon = tameValues(data, n * d);
    const Projection projection = mayAbandon ? makeProjection(data, n, d) : Projection{};
    const std::size_t m = projection.m;
    Stores stores{SlotStore(n, d, nodeCount), SlotStore(m > 0 ? n : 0, m, m > 0 ? nodeCount : 0), projection};
    SlotStore& store = stores.full;
    std::vector<double> pointProjection(m);
    for (std::size_t i = 0; i < n; ++i) {
        store.append(i, data + i * d);
        if (m > 0) {
            projection.project(data + i * d, d, pointProjection.data());
            stores.projected.append(i, pointProjection.data());
        }
    }
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    WorkerTeam team(n * d >= parallelThreshold ? std::min<std::size_t>(hardware, 8) : 1);
    std::vector<Nearest> partial;

    std::vector<double> size(nodeCount, 1.0);
    std::vector<std::size_t> candidate(nodeCount, 0);
    std::vector<double> key(nodeCount, 0.0);
    // Active list in increasing node order; only its head is ever needed, plus unlinking.
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> next(nodeCount, none), previous(nodeCount, none);
    for (std::size_t i = 0; i < n; ++i) {
        next[i] = i + 1 < n ? i + 1 : none;
        previous[i] = i > 0 ? i - 1 : none;
    }
    std::size_t head = 0;
    std::size_t tail = n - 1;
    std::vector<char> active(nodeCount, 0);
    for (std::size_t i = 0; i < n; ++i) {
        active[i] = 1;
    }
    auto unlink = [&](std::size_t node) {
        active[node] = 0;
        if (previous[node] != none) {
            next[previous[node]] = next[node];
        } else {
            head = next[node];
        }
        if (next[node] != none) {
            previous[next[node]] = previous[node];
        } else {
            tail = previous[node];
        }
    };
    // Where each merged node went, to find the cluster that holds it now.
    std::vector<std::size_t> mergedInto(nodeCount, none);
    auto survivor = [&](std::size_t node) {
        while (!active[node] && mergedInto[node] != none) {
            node = mergedInto[node];
        }
        return active[node] ? node : none;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    auto linkAtEnd = [&](std::size_t node) {
        active[node] = 1;
        previous[node] = tail;
        next[node] = none;
        if (tail != none) {
            next[tail] = node;
        } else {
            head = node;
        }
        tail = node;
    };

    // Initial candidates: for each point the nearest point with a smaller number, eight points
    // at a time against the blocks they need, groups handed out to the team as they finish.
    {
        constexpr std::size_t group = 8;
        std::atomic<bool> sawNaN{false};
        const std::size_t groups = (n - 1 + group - 1) / group;
        const std::size_t groupsPerChunk = (groups + WorkerTeam::maxChunks - 1) / WorkerTeam::maxChunks;
        team.run((groups + groupsPerChunk - 1) / groupsPerChunk, [&](std::size_t index) {
            double out[group * lanes];
            const double* queries[group];
            const double* queryProjections[group];
            Nearest best[group];
            double bounds[group];
            std::vector<double> projected;
            std::vector<double> queryProjection(group * m);
            for (std::size_t g = index * groupsPerChunk; g < std::min(groups, (index + 1) * groupsPerChunk); ++g) {
                const std::size_t first = 1 + g * group;
                const std::size_t count = std::min(group, n - first);
                const std::size_t blocksNeeded = (first + count - 1 + lanes - 1) / lanes;
                for (std::size_t q = 0; q < count; ++q) {
                    queries[q] = data + (first + q) * d;
                    best[q] = Nearest{};
                    // Neighbours in time are often close: the previous point makes a good first bound.
                    bounds[q] = mayAbandon ? rowDistance(queries[q], data + (first + q - 1) * d, d)
                                           : std::numeric_limits<double>::infinity();
                    if (m > 0) {
                        stores.projected.copyOut(first + q, queryProjection.data() + q * m);
                        queryProjections[q] = queryProjection.data() + q * m;
                    }
                }
                const std::size_t stride = blocksNeeded * lanes;
                if (m > 0) {
                    projected.resize(count * stride);
                    distances(queryProjections, count, stores.projected.blocks(), blocksNeeded, m, projected.data(),
                              nullptr);
                }
                for (std::size_t block = 0; block < blocksNeeded; ++block) {
                    bool worth = false;
                    for (std::size_t q = 0; q < count && !worth; ++q) {
                        for (std::size_t k = block * lanes; k < std::min(first + q, (block + 1) * lanes); ++k) {
                            if (m == 0 || !projection.ruledOut(projected[q * stride + k], bounds[q])) {
                                worth = true;
                                break;
                            }
                        }
                    }
                    if (!worth) {
                        continue;
                    }
                    distances(queries, count, store.blocks() + block * d * lanes, 1, d, out,
                              mayAbandon ? bounds : nullptr);
                    for (std::size_t q = 0; q < count; ++q) {
                        for (std::size_t k = block * lanes; k < std::min(first + q, (block + 1) * lanes); ++k) {
                            best[q].offer(k, out[q * lanes + (k - block * lanes)]);
                        }
                        if (best[q].node != std::numeric_limits<std::size_t>::max()) {
                            bounds[q] = std::min(bounds[q], best[q].distance);
                        }
                    }
                }
                for (std::size_t q = 0; q < count; ++q) {
                    if (best[q].sawNaN) {
                        sawNaN = true;
                    }
                    candidate[first + q] = best[q].node;
                    key[first + q] = best[q].distance;
                }
            }
        });
        if (sawNaN) {
            throw NaNDistance{};
        }
    }

    CandidateHeap heap(key, nodeCount);
    {
        std::vector<std::size_t> nodes;
        nodes.reserve(n - 1);
        for (std::size_t i = 1; i < n; ++i) {
            nodes.push_back(i);
        }
        heap.build(std::move(nodes));
    }

    std::vector<Merge> merges;
    merges.reserve(n - 1);
    std::vector<double> projected(store.blockCount() * lanes + lanes);
    std::vector<double> vectorA(d), vectorB(d), merged(d), projectionA(m), projectionJ(m);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t j = n + i;
        std::size_t a = heap.top();
        while (!active[candidate[a]]) {
            store.copyOut(a, vectorA.data());
            if (m > 0) {
                stores.projected.copyOut(a, projectionA.data());
            }
            // The cluster that swallowed the old candidate is a good first guess.
            const std::size_t guess = survivor(candidate[a]);
            const double seed = guess < a ? store.distanceTo(vectorA.data(), guess) : infinity;
            const Nearest nearest = nearestBelow(team, stores, vectorA.data(), projectionA.data(), a, d, mayAbandon,
                                                 seed, projected, partial);
            candidate[a] = nearest.node;
            key[a] = nearest.distance;
            heap.siftDownNode(a);
            a = heap.top();
        }
        const std::size_t b = candidate[a];
        merges.push_back({a, b, key[a]});
        const bool bWasHead = (b == head);
        unlink(a);
        unlink(b);
        size[j] = size[a] + size[b];
        if (i + 2 == n) {
            break;
        }
        store.copyOut(a, vectorA.data());
        store.copyOut(b, vectorB.data());
        for (std::size_t k = 0; k < d; ++k) {
            merged[k] = std::fma(vectorA[k], size[a], vectorB[k] * size[b]) / size[j];
        }
        store.remove(a);
        store.remove(b);
        if (m > 0) {
            stores.projected.remove(a);
            stores.projected.remove(b);
            projection.project(merged.data(), d, projectionJ.data());
        }
        mergedInto[a] = mergedInto[b] = j;
        const std::size_t guess = survivor(candidate[b]);
        const double seed = guess != none ? store.distanceTo(merged.data(), guess) : infinity;
        const Nearest nearest = nearestBelow(team, stores, merged.data(), projectionJ.data(), j, d, mayAbandon, seed,
                                             projected, partial);
        candidate[j] = nearest.node;
        heap.remove(bWasHead ? head : b);
        heap.replace(a, j, nearest.distance);
        store.append(j, merged.data());
        if (m > 0) {
            stores.projected.append(j, projectionJ.data());
        }
        linkAtEnd(j);
    }
    return merges;
}

} // namespace

extern "C" uint32_t fastcluster_compute_centroid_linkage(const double* data, uint64_t n, uint64_t d, double* output,
                                                         uint64_t outputCapacity) {
    if (data == nullptr || output == nullptr) {
        return 1;
    }
    if (n == 0) {
        return 0;
    }
    if (d == 0) {
        return 1;
    }
    if (n >= sizeLimit || d >= sizeLimit) {
        return 2;
    }
    if (outputCapacity < 4 * (n - 1)) {
        return 3;
    }
    if (n == 1) {
        return 0;
    }
    try {
        const auto merges = linkage(data, static_cast<std::size_t>(n), static_cast<std::size_t>(d));
        std::vector<double> sizes(2 * n - 1, 1.0);
        for (std::size_t i = 0; i < merges.size(); ++i) {
            const auto& merge = merges[i];
            const double newSize = sizes[merge.a] + sizes[merge.b];
            sizes[n + i] = newSize;
            double* row = output + 4 * i;
            row[0] = static_cast<double>(std::min(merge.a, merge.b));
            row[1] = static_cast<double>(std::max(merge.a, merge.b));
            row[2] = std::sqrt(merge.squaredDistance);
            row[3] = newSize;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return 4;
    } catch (const std::length_error&) {
        return 4;
    } catch (const NaNDistance&) {
        return 5;
    } catch (const std::exception&) {
        return 5;
    } catch (...) {
        return 255;
    }
}
