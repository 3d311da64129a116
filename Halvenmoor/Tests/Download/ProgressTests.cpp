/*
 * Checks how download progress turns into a run of fractions, without any real transfer. One part
 * reads a ProgressEmitter session through its stream; the others collect what ConcurrentProgress
 * and ProgressReporter hand to a callback and compare it with exact values. The byte counts are
 * small enough to work out by hand: bytes done over total bytes, times a weight.
 */
#include "Halvenmoor/Download/Progress.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace halvenmoor {
namespace {

// The loop ends on the first empty value from next(), so the session is finished before this is
// called.
std::vector<double> drain(ProgressStream& stream) {
    std::vector<double> values;
    while (const auto value = stream.next()) values.push_back(*value);
    return values;
}

TEST(ProgressEmitterTest, ListenersSeeZeroTheClampedFractionsAndOne) {
    ProgressEmitter emitter;
    emitter.report(0.3);  // no session yet: dropped
    const auto stream = emitter.ensureSession();
    // While a session is open, a second call hands back the same stream instead of starting
    // another.
    EXPECT_EQ(emitter.ensureSession(), stream);
    emitter.report(0.25);
    emitter.report(1.7);
    emitter.report(-0.2);
    emitter.finishSession();
    // The leading 0 comes from opening the session and the last 1 from finishing it. Between them
    // 1.7 is clamped to 1 and -0.2 to 0, so the emitter itself lets values fall.
    EXPECT_EQ(drain(*stream), (std::vector<double>{0, 0.25, 1, 0, 1}));

    const auto failing = emitter.ensureSession();
    EXPECT_NE(failing, stream);
    emitter.failSession(std::make_exception_ptr(std::runtime_error("decoder failed")));
    // The opening 0 is still delivered; the stored exception is thrown only by the read after it.
    EXPECT_EQ(failing->next(), 0.0);
    EXPECT_THROW(failing->next(), std::runtime_error);
    // With the session already ended, both calls must pass without effect and without throwing.
    emitter.failSession(std::make_exception_ptr(std::runtime_error("no session")));
    emitter.report(0.5);
}

struct Recorder {
    std::vector<DownloadProgress> values;
    DownloadProgressHandler handler() {
        // Captures this and takes no lock, so the recorder must outlive the handler and calls must
        // not overlap.
        return [this](const DownloadProgress& value) { values.push_back(value); };
    }
    std::vector<double> fractions() const {
        std::vector<double> result;
        for (const auto& value : values) result.push_back(value.fractionCompleted);
        return result;
    }
};

TEST(ConcurrentProgressTest, WithoutSizesOnlyFinishedFilesCount) {
    Recorder recorder;
    // With a byte total of 0 the byte update reports nothing, and each finished file adds 0.5 / 4
    // = 0.125.
    ConcurrentProgress progress({recorder.handler(), 0.5}, 0, 4);
    progress.updateFileBytes(0, 500);
    for (int index = 0; index < 4; ++index) progress.completeFile(index, -1);
    EXPECT_EQ(recorder.fractions(), (std::vector<double>{0.125, 0.25, 0.375, 0.5}));
    EXPECT_EQ(recorder.values.back().phase, DownloadPhase::downloading(4, 4));
}

TEST(ConcurrentProgressTest, NeverGoesBackWhenATransferRestartsAndCapsAtTheWeight) {
    Recorder recorder;
    ConcurrentProgress progress({recorder.handler(), 1.0}, 1000, 2);
    progress.updateFileBytes(0, 300);
    progress.updateFileBytes(1, 200);
    progress.updateFileBytes(0, 0);  // file 0 starts again from byte 0
    progress.updateFileBytes(0, 400);
    progress.completeFile(1, 500);
    progress.updateFileBytes(0, 900);  // larger than listed
    // File 0 restarting leaves 200 of 1000 bytes, which would be 0.2, so 0.5 is repeated. Then 400
    // + 200 gives 0.6, 400 + 500 gives 0.9, and 900 + 500 is capped at 1.0.
    EXPECT_EQ(recorder.fractions(), (std::vector<double>{0.3, 0.5, 0.5, 0.6, 0.9, 1.0}));

    Recorder none;
    // No bytes and no files: a completion must give the full weight rather than divide by zero.
    ConcurrentProgress empty({none.handler(), 0.5}, 0, 0);
    empty.completeFile(0, 0);
    EXPECT_EQ(none.fractions(), (std::vector<double>{0.5}));
}

TEST(ConcurrentProgressTest, ConcurrentUpdatesReachTheHandlerOneAtATimeInOrder) {
    std::vector<double> seen;
    std::atomic<int> inside{0};
    bool overlapped = false;
    ConcurrentProgress progress({[&](const DownloadProgress& value) {
                                     // fetch_add returns the count before the call, so anything
                                     // but 0 means another thread is inside the handler. The plain
                                     // vector and flag rely on that never happening.
                                     if (inside.fetch_add(1) != 0) overlapped = true;
                                     seen.push_back(value.fractionCompleted);
                                     inside.fetch_sub(1);
                                 },
                                 1.0},
                                4 * 10000, 4);
    std::vector<std::thread> threads;
    for (int file = 0; file < 4; ++file)
        threads.emplace_back([&, file] {
            // Steps of 7 from 1 stop at 9997, so completeFile has to supply the last 3 bytes for
            // the sum to reach 1.0.
            for (int bytes = 1; bytes <= 10000; bytes += 7) progress.updateFileBytes(file, bytes);
            progress.completeFile(file, 10000);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
}

TEST(ProgressReporterTest, SequentialFilesReportTheirBytesWeighted) {
    Recorder recorder;
    const ProgressReporter reporter{recorder.handler(), 0.5};
    // 400 bytes precede this file: (400 + 100) / 1000 * 0.5 = 0.25. At 800 the sum of 1200 exceeds
    // the total and is capped at the weight, 0.5.
    const auto handler = reporter.fileByteHandler(400, 1000, 2, 5);
    handler(100, -1);
    handler(800, -1);
    EXPECT_EQ(recorder.fractions(), (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(recorder.values.front().phase, DownloadPhase::downloading(2, 5));
    reporter.fileByteHandler(0, 0, 0, 5)(100, -1);  // no byte total: nothing to report
    EXPECT_EQ(recorder.values.size(), 2u);
}

} // namespace
} // namespace halvenmoor
