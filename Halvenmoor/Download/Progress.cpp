/*
 * Carries fractions of finished work to whoever is watching. An emitter queues them in its
 * session's stream, and a listener takes them from there in order until the end or the error.
 * Downloads turn byte counts into fractions and hand them straight to a handler; when several
 * files move at once, a lock and a kept maximum hold the calls in order.
 */
#include "Halvenmoor/Download/Progress.hpp"

#include <algorithm>
#include <cmath>

namespace halvenmoor {

std::optional<double> ProgressStream::next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !values_.empty() || finished_; });
    // Queued values go out before the end or the error is looked at, so a failed session still
    // delivers what was sent before it failed.
    if (!values_.empty()) {
        const double value = values_.front();
        values_.pop_front();
        return value;
    }
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
}

void ProgressStream::send(double value) {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    values_.push_back(value);
    changed_.notify_all();
}

void ProgressStream::finish(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    error_ = error;
    changed_.notify_all();
}

std::shared_ptr<ProgressStream> ProgressEmitter::ensureSession() {
    std::lock_guard lock(mutex_);
    if (stream_) return stream_;
    stream_ = std::make_shared<ProgressStream>();
    isActive_ = true;
    stream_->send(0.0);
    return stream_;
}

void ProgressEmitter::report(double fraction) {
    std::lock_guard lock(mutex_);
    if (!isActive_ || !stream_) return;
    stream_->send(fraction <= 0 ? 0.0 : std::min(fraction, 1.0));
}

void ProgressEmitter::finishSession() {
    std::lock_guard lock(mutex_);
    if (!isActive_) return;
    if (stream_) {
        // The 1 has to be queued first, because the stream drops whatever is sent after `finish`.
        stream_->send(1.0);
        stream_->finish(nullptr);
    }
    stream_.reset();
    isActive_ = false;
}

void ProgressEmitter::failSession(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (stream_) stream_->finish(error);
    stream_.reset();
    isActive_ = false;
}

ByteProgressHandler ProgressReporter::fileByteHandler(std::int64_t bytesBefore, std::int64_t totalBytes,
                                                      int completedFiles, int totalFiles) const {
    // Copies all it needs, so the operation may outlive the reporter. With weight 0.5, 300 bytes
    // before, 200 of this file and 1000 in all, it reports 0.5 * 500 / 1000 = 0.25.
    return [handler = handler, weight = downloadPhaseWeight, bytesBefore, totalBytes, completedFiles,
            totalFiles](std::int64_t bytes, std::int64_t) {
        const auto done = bytesBefore + bytes;
        if (totalBytes < 1) return;
        const double fraction =
            totalFiles < 1 ? 1.0 : std::min(static_cast<double>(done) / static_cast<double>(totalBytes), 1.0);
        if (handler) handler({fraction * weight, DownloadPhase::downloading(completedFiles, totalFiles)});
    };
}

ConcurrentProgress::ConcurrentProgress(ProgressReporter reporter, std::int64_t totalBytes, int totalFiles)
    : reporter_(std::move(reporter)), totalBytes_(totalBytes), totalFiles_(totalFiles) {}

void ConcurrentProgress::updateFileBytes(int fileIndex, std::int64_t bytes) {
    if (totalBytes_ < 1) return;
    std::lock_guard lock(mutex_);
    state_.inFlightBytes[fileIndex] = bytes;
    publish();
}

void ConcurrentProgress::completeFile(int fileIndex, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    // The running count goes before the full size is added, or the file would count twice.
    state_.inFlightBytes.erase(fileIndex);
    state_.completedBytes += std::max<std::int64_t>(bytes, 0);
    state_.completedFiles += 1;
    publish();
}

// Expects `mutex_` to be held. The handler runs under that lock, so it must not call back into
// this object.
void ConcurrentProgress::publish() {
    std::int64_t done = state_.completedBytes;
    for (const auto& [index, bytes] : state_.inFlightBytes) done += bytes;
    double fraction = 1.0;
    if (totalFiles_ > 0) {
        fraction = totalBytes_ >= 1 ? static_cast<double>(done) / static_cast<double>(totalBytes_)
                                    : static_cast<double>(state_.completedFiles) / totalFiles_;
        fraction = std::min(fraction, 1.0);
    }
    const double candidate = reporter_.downloadPhaseWeight * fraction;
    // A running count that falls back lowers the sum; the kept maximum holds the fraction still
    // meanwhile.
    if (!std::isnan(candidate)) state_.maxFraction = std::max(state_.maxFraction, candidate);
    if (reporter_.handler)
        reporter_.handler({state_.maxFraction, DownloadPhase::downloading(state_.completedFiles, totalFiles_)});
}

} // namespace halvenmoor
