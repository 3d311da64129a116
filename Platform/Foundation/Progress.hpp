#pragma once
// Progress of a piece of work counted in units, with child progress objects that each stand for a
// number of the parent's units, and a throughput entry (bytes per second) for transfers. Shared
// between the worker that advances it and the callers that read it, from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class Progress : public std::enable_shared_from_this<Progress> {
public:
    static std::shared_ptr<Progress> make(std::int64_t totalUnitCount);

    std::int64_t totalUnitCount() const;
    void setTotalUnitCount(std::int64_t units);
    /// Units done by this object itself; a finished child adds its pending units here.
    std::int64_t completedUnitCount() const;
    void setCompletedUnitCount(std::int64_t units);

    /// Attaches a child standing for `pendingUnitCount` of this object's units. While it runs, the
    /// child's fraction counts for that share; once it is finished (completed ≥ total > 0) it is
    /// detached and its pending units join this object's completed units. A child finished when
    /// attached is counted at once.
    void addChild(const std::shared_ptr<Progress>& child, std::int64_t pendingUnitCount);

    /// (completed units + Σ child fraction × pending units) / total units, from 0 to 1; 0 without
    /// units.
    double fractionCompleted() const;
    bool isFinished() const;

    /// The throughput entry: bytes per second, when known.
    std::optional<double> throughput() const;
    void setThroughput(std::optional<double> bytesPerSecond);

    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    explicit Progress(std::int64_t totalUnitCount) : total_(totalUnitCount) {}
    struct Child {
        std::shared_ptr<Progress> progress;
        std::int64_t pendingUnitCount;
    };
    void childFinished(const Progress* child);
    void reportFinishedToParent();

    mutable std::mutex mutex_;
    std::int64_t total_ = 0;
    std::int64_t completed_ = 0;
    std::optional<double> throughput_;
    std::vector<Child> children_;
    std::weak_ptr<Progress> parent_;
};

} // namespace platform
