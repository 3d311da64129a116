// Writes a call recording the way the recorder does and runs until it is killed, so a test can
// kill it with SIGKILL at any moment and recover what it left on disk.
//
//   vellacord-recording-helper writers <recordings folder> <journal folder> <name>
//   vellacord-recording-helper recorder <recordings folder> <journal folder> <name>
//
// "writers": two track writers take known audio (RecordingPattern.hpp) in real time, are flushed
// every 0.5 s and checkpointed every 2 s, when the journal is saved with the frames on disk.
// "recorder": a real call recorder on the sound server PULSE_SERVER names.
// Prints "started" once the journal is first saved. The environment's XDG folders decide the
// application's data root.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/DispatchTimer.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Recording/Capture/CallRecorder.hpp"
#include "VellacordCore/Recording/RecordingJournal.hpp"
#include "VellacordCore/Recording/StreamingWavWriter.hpp"
#include "VellacordCore/TestHelpers/RecordingPattern.hpp"

namespace {

using namespace vellacord;

int runWriters(const std::filesystem::path& folder, const std::filesystem::path& journalRoot, const std::string& name) {
    FilePermissions::ensureFolder(folder, FilePermissions::appDataRoot());
    StreamingWavWriter you(folder / (name + " (you).wav"), 16000, 30);
    StreamingWavWriter call(folder / (name + " (call).wav"), 16000, 30);
    const RecordingJournalStore store(journalRoot);
    RecordingJournal journal(platform::UUID().uuidString(), RecordingJournal::Kind::call, folder, name + ".wav",
                             {name + " (you).wav", name + " (call).wav"}, platform::Date::now(), 16000, 1);
    store.save(journal);
    std::cout << "started" << std::endl;

    // The capture side: blocks of known samples as time passes, never waiting for the disk.
    std::thread capture([&] {
        const auto start = std::chrono::steady_clock::now();
        std::int64_t frame = 0;
        std::vector<std::int16_t> youBlock, callBlock;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const auto target = static_cast<std::int64_t>(elapsed * 16000);
            youBlock.clear();
            callBlock.clear();
            for (std::int64_t i = frame; i < target; ++i) {
                youBlock.push_back(recordingpattern::you(i));
                callBlock.push_back(recordingpattern::call(i));
            }
            // A refused block would leave a hole the pattern cannot show: the test must then fail.
            if (!you.push(std::span<const std::int16_t>(youBlock)) || !call.push(std::span<const std::int16_t>(callBlock))) {
                std::cerr << "the ring overflowed" << std::endl;
                std::_Exit(3);
            }
            frame = target;
        }
    });

    platform::SerialQueue flushQueue("llc.kestravine.vellacord.record.flush");
    std::int64_t flushes = 0;
    platform::DispatchTimer flushTimer(flushQueue, std::chrono::milliseconds(500), std::chrono::milliseconds(500), [&] {
        if (++flushes % 4 != 0) {
            you.flush();
            call.flush();
            return;
        }
        journal.lastFlushedFrame = std::min(you.checkpoint(), call.checkpoint());
        journal.updatedAt = platform::Date::now();
        try {
            store.save(journal);
        } catch (const std::exception& error) {
            std::cerr << error.what() << std::endl;
        }
    });
    flushTimer.start();
    capture.join(); // never returns: the test kills the process
    return 0;
}

int runRecorder(const std::filesystem::path& folder, const std::filesystem::path& journalRoot, const std::string& name) {
    auto recorder = CallRecorder::make(RecordingJournal::Kind::call, folder, name, RecordingJournalStore(journalRoot),
                                       platform::makePulseCaptureBackend("Vellacord recording helper"));
    recorder->start();
    std::cout << "started" << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1)); // until the test kills it
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        if (arguments.size() == 4 && arguments[0] == "writers") return runWriters(arguments[1], arguments[2], arguments[3]);
        if (arguments.size() == 4 && arguments[0] == "recorder") return runRecorder(arguments[1], arguments[2], arguments[3]);
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: vellacord-recording-helper writers|recorder <folder> <journal folder> <name>" << std::endl;
    return 2;
}
