#pragma once
// Progress of long work. `ProgressEmitter` turns a long transcription into a stream of fractions
// from 0 to 1. `ProgressReporter` and `ConcurrentProgress` fold the byte counts of files that
// download one after another, or several at once, into `DownloadProgress` values that never go
// backwards for the concurrent case.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "Halvenmoor/Download/StreamingDownload.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"

namespace halvenmoor {

/// The listening side of one progress session: fractions in order, then the end or the error.
class ProgressStream {
public:
    /// The next fraction; none once the session ended normally. Throws the session's error.
    std::optional<double> next();

private:
    friend class ProgressEmitter;
    void send(double value);
    void finish(std::exception_ptr error);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<double> values_;
    bool finished_ = false;
    std::exception_ptr error_;
};

class ProgressEmitter {
public:
    /// The current session's stream; opens a session (and sends 0) when there is none.
    std::shared_ptr<ProgressStream> ensureSession();
    /// Sends the fraction, clamped to 0…1, into the open session; nothing without one.
    void report(double fraction);
    /// Sends 1 and ends the session normally.
    void finishSession();
    /// Ends the session with `error`.
    void failSession(std::exception_ptr error);

private:
    std::mutex mutex_;
    std::shared_ptr<ProgressStream> stream_;
    bool isActive_ = false;
};

struct ProgressReporter {
    DownloadProgressHandler handler;
    /// The share of the caller's operation that the download stands for.
    double downloadPhaseWeight = 1.0;

    /// The byte-progress operation of one file of a download whose files run one after another;
    /// `bytesBefore` is what the finished files before it hold.
    ByteProgressHandler fileByteHandler(std::int64_t bytesBefore, std::int64_t totalBytes, int completedFiles,
                                        int totalFiles) const;
};

/// Shared by the transfers of one download; the handler's calls never overlap and never go back.
class ConcurrentProgress {
public:
    ConcurrentProgress(ProgressReporter reporter, std::int64_t totalBytes, int totalFiles);

    void updateFileBytes(int fileIndex, std::int64_t bytes);
    void completeFile(int fileIndex, std::int64_t bytes);

private:
    struct Counters {
        std::map<int, std::int64_t> inFlightBytes;
        std::int64_t completedBytes = 0;
        int completedFiles = 0;
        double maxFraction = 0;
    };
    void publish();

    std::mutex mutex_;
    Counters state_;
    const ProgressReporter reporter_;
    const std::int64_t totalBytes_;
    const int totalFiles_;
};

} // namespace halvenmoor
