/*
 * Checks level filtering, formatting and signpost intervals by reading the entries that reach a
 * sink installed for the length of each test. The sink and the minimum level are process-wide, so
 * each test sets the level it needs and the capturing object puts both back.
 */
#include "Platform/Log/Logger.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

struct CapturedLog {
    std::mutex mutex;
    std::vector<platform::LogEntry> entries;
    CapturedLog() {
        // The sink holds this object's address, so the object must stay in place until its
        // destructor removes the sink.
        platform::setLogSink([this](const platform::LogEntry& entry) {
            std::lock_guard lock(mutex);
            entries.push_back(entry);
        });
    }
    ~CapturedLog() {
        platform::setLogSink({});
        platform::setMinimumLogLevel(platform::LogLevel::defaultLevel);
    }
};

TEST(Logger, FormatsEntriesAndDropsThoseBelowTheMinimumLevel) {
    CapturedLog captured;
    platform::setMinimumLogLevel(platform::LogLevel::info);
    platform::Logger logger("llc.kestravine.test", "Audio");
    logger.debug("hidden %d", 1);
    logger.info("read %d frames at %.1f Hz from %s", 480, 16000.0, "a.wav");
    logger.fault("stopped");
    ASSERT_EQ(captured.entries.size(), 2u);
    EXPECT_EQ(captured.entries[0].message, "read 480 frames at 16000.0 Hz from a.wav");
    EXPECT_EQ(captured.entries[0].level, platform::LogLevel::info);
    EXPECT_EQ(captured.entries[0].subsystem, "llc.kestravine.test");
    EXPECT_EQ(captured.entries[0].category, "Audio");
    EXPECT_EQ(captured.entries[1].level, platform::LogLevel::fault);
}

TEST(Logger, SignpostIntervalWritesBeginAndEndOnce) {
    CapturedLog captured;
    platform::setMinimumLogLevel(platform::LogLevel::debug);
    platform::Logger logger("s", "c");
    {
        auto interval = logger.beginInterval("decode");
        // Three things could end the interval here, the explicit call and two destructors, yet one
        // end line is expected.
        auto moved = std::move(interval);
        moved.end();
    }
    ASSERT_EQ(captured.entries.size(), 2u);
    EXPECT_EQ(captured.entries[0].message, "signpost begin decode");
    // Compares only the beginning, because the elapsed time varies.
    EXPECT_EQ(captured.entries[1].message.rfind("signpost end decode (", 0), 0u);
}

} // namespace
