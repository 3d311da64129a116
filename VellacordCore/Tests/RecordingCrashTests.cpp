// A recording killed with SIGKILL mid-way is recovered up to its last checkpoint: a helper
// process writes known audio through two track writers at the recorder's cadence, the test
// kills it, recovers the recording from its journal and checks every sample.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Foundation/StandardFolders.hpp"
#include "RecordingTestSupport.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Recording/RecordingRecovery.hpp"
#include "VellacordCore/TestHelpers/RecordingPattern.hpp"

extern char** environ;

namespace vellacord {
namespace {

namespace fs = std::filesystem;

#ifdef VELLACORD_RECORDING_HELPER
constexpr const char* helper = VELLACORD_RECORDING_HELPER;
#else
constexpr const char* helper = nullptr;
#endif

// The helper, started with its standard output on a pipe; killed with SIGKILL when the test
// ends early.
class HelperProcess {
public:
    explicit HelperProcess(const std::vector<std::string>& arguments) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int started = ::posix_spawn(&pid_, arguments[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        output_ = output[0];
        if (started != 0) throw std::runtime_error("could not start " + arguments[0]);
    }
    ~HelperProcess() {
        kill();
        ::close(output_);
    }

    /// Waits for a line of output; false when the helper ended or the hang guard ran out.
    bool waitForLine(const std::string& line, std::chrono::seconds guard = std::chrono::seconds(120)) {
        const auto until = std::chrono::steady_clock::now() + guard;
        std::string seen;
        while (std::chrono::steady_clock::now() < until) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0) continue;
            char buffer[256];
            const ssize_t count = ::read(output_, buffer, sizeof buffer);
            if (count <= 0) return false;
            seen.append(buffer, static_cast<size_t>(count));
            if (seen.find(line + "\n") != std::string::npos) return true;
        }
        return false;
    }

    /// Kills the helper with SIGKILL and reaps it; the signal that ended it.
    int kill() {
        if (pid_ <= 0) return 0;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    pid_t pid_ = 0;
    int output_ = -1;
};

// Waits for the helper's second checkpoint and a little more, so the kill lands between two,
// then kills it with SIGKILL. Returns the frames checkpointed before the kill.
std::int64_t killAfterTwoCheckpoints(HelperProcess& process, const RecordingJournalStore& store) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::int64_t checkpointed = 0;
    while (std::chrono::steady_clock::now() < guard) {
        const auto journals = store.load();
        if (journals.size() == 1 && journals[0].lastFlushedFrame >= 2 * 32000) {
            checkpointed = journals[0].lastFlushedFrame;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(process.kill(), SIGKILL);
    return checkpointed;
}

TEST(RecordingCrash, AKilledRecordingIsRecoveredUpToItsLastCheckpoint) {
    ASSERT_NE(helper, nullptr) << "the crash helper is built with the tests";
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome(home.path().string());
    const auto recordings = platform::StandardFolders::applicationData() / "Recordings";
    const RecordingJournalStore store(RecordingJournalStore::defaultRoot());

    HelperProcess process({helper, "writers", recordings.string(), store.root.string(), "Call"});
    ASSERT_TRUE(process.waitForLine("started"));
    const std::int64_t checkpointed = killAfterTwoCheckpoints(process, store);
    ASSERT_GE(checkpointed, 64000) << "the helper never reached its second checkpoint";

    // The journal still reads.
    const auto journals = store.load();
    ASSERT_EQ(journals.size(), 1u);
    const auto& journal = journals[0];
    EXPECT_EQ(journal.kind, RecordingJournal::Kind::call);
    EXPECT_EQ(journal.state, RecordingJournal::State::recording);
    const std::int64_t kept = journal.lastFlushedFrame;
    EXPECT_GE(kept, checkpointed);
    EXPECT_TRUE(RecordingRecovery::hasAudio(journal));

    const auto recovered = RecordingRecovery::recover(journal);
    EXPECT_EQ(recovered.audio, recordings / "Call.wav");
    EXPECT_TRUE(recovered.missingTracks.empty());
    EXPECT_GE(recovered.duration * 16000, static_cast<double>(kept));

    // Every file has a header that agrees with its length, and every frame up to the last
    // checkpoint is there sample for sample.
    for (const auto* name : {"Call (you).wav", "Call (call).wav", "Call.wav"}) {
        const auto file = recordings / name;
        const auto layout = WavFile::layout(file);
        ASSERT_TRUE(layout) << name;
        EXPECT_EQ(layout->dataOffset, 44u);
        const std::string bytes = platform::readFileContents(file);
        EXPECT_EQ(testing::le32(bytes, 40), bytes.size() - 44) << name;
        EXPECT_EQ(testing::le32(bytes, 4), bytes.size() - 8) << name;
    }
    const auto you = testing::samplesOf(recordings / "Call (you).wav");
    const auto call = testing::samplesOf(recordings / "Call (call).wav");
    const auto mix = testing::samplesOf(recordings / "Call.wav");
    ASSERT_GE(static_cast<std::int64_t>(std::min(you.size(), call.size())), kept);
    EXPECT_EQ(static_cast<std::int64_t>(mix.size()), static_cast<std::int64_t>(std::max(you.size(), call.size())));
    for (std::int64_t i = 0; i < kept; ++i) {
        const auto at = static_cast<size_t>(i);
        ASSERT_EQ(you[at], recordingpattern::you(i)) << "microphone frame " << i;
        ASSERT_EQ(call[at], recordingpattern::call(i)) << "call frame " << i;
        const int sum = recordingpattern::you(i) + recordingpattern::call(i);
        ASSERT_EQ(mix[at], std::clamp(sum, -32768, 32767)) << "mixed frame " << i;
    }
}

// The same with the real recorder on a sound server of the test's own: a tone as the microphone.
TEST(RecordingCrash, AKilledCallRecorderIsRecoveredUpToItsLastCheckpoint) {
    ASSERT_NE(helper, nullptr) << "the crash helper is built with the tests";
    if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome(home.path().string());
    testsupport::PulseAudioServer server(home / "pulse");
    std::vector<std::int16_t> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000));
    server.feedMicrophone(tone);
    const auto recordings = platform::StandardFolders::applicationData() / "Recordings";
    const RecordingJournalStore store(RecordingJournalStore::defaultRoot());

    HelperProcess process({helper, "recorder", recordings.string(), store.root.string(), "Call"});
    ASSERT_TRUE(process.waitForLine("started"));
    const std::int64_t checkpointed = killAfterTwoCheckpoints(process, store);
    ASSERT_GE(checkpointed, 64000) << "the recorder never reached its second checkpoint";

    const auto journals = store.load();
    ASSERT_EQ(journals.size(), 1u) << "the journal still reads";
    const std::int64_t kept = journals[0].lastFlushedFrame;
    const auto recovered = RecordingRecovery::recover(journals[0]);
    EXPECT_GE(recovered.duration * 16000, static_cast<double>(kept));
    for (const auto* name : {"Call (you).wav", "Call (call).wav", "Call.wav"}) {
        const std::string bytes = platform::readFileContents(recordings / name);
        ASSERT_TRUE(WavFile::layout(recordings / name)) << name;
        EXPECT_EQ(testing::le32(bytes, 40), bytes.size() - 44) << name;
    }
    // The tone is in the microphone track through the last checkpoint (past the first half
    // second, while the stream started).
    const auto you = testing::samplesOf(recordings / "Call (you).wav");
    ASSERT_GE(static_cast<std::int64_t>(you.size()), kept);
    double sum = 0;
    for (std::int64_t i = 8000; i < kept; ++i) sum += static_cast<double>(you[static_cast<size_t>(i)]) * you[static_cast<size_t>(i)];
    const double rms = std::sqrt(sum / static_cast<double>(kept - 8000));
    EXPECT_GT(rms, 16000 / std::sqrt(2.0) * 0.7) << "the microphone's tone, with short gaps at most";
}

} // namespace
} // namespace vellacord
