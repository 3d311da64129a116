/*
 * Turns a journal into a playable recording or clears it away. recover checks the journal's output
 * and folder before it touches a file, sorts the tracks into present and missing, then repairs or
 * mixes depending on the journal's kind and state, and derives the duration from the frame count
 * that WavFile returns. discard applies the same folder check before it moves files.
 */
#include "VellacordCore/Recording/RecordingRecovery.hpp"

#include <cmath>

#include <sys/stat.h>

#include "Platform/Foundation/Trash.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Recording/WavFile.hpp"

namespace vellacord {
namespace {

bool fileExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The journal's folder is read from its file as it stands: only a folder inside the
// application's data root is ever written to or emptied.
bool folderIsAppData(const RecordingJournal& journal) {
    return !journal.folder.empty() && std::filesystem::path(journal.folder).is_absolute() &&
           FilePermissions::isAppData(journal.folder, FilePermissions::appDataRoot());
}

} // namespace

void SystemTrash::moveToTrash(const std::filesystem::path& file) const { platform::moveToTrash(file); }

RecoveredRecording RecordingRecovery::recover(const RecordingJournal& journal) {
    const auto output = journal.outputURL();
    if (!output) throw Failure::nothingToRecover();
    if (!folderIsAppData(journal)) throw Failure::unreadable(journal.output);

    std::vector<std::filesystem::path> present;
    RecoveredRecording result;
    for (const auto& track : journal.trackURLs()) {
        if (fileExists(track))
            present.push_back(track);
        else
            result.missingTracks.push_back(track.filename().string());
    }

    std::int64_t frames = 0;
    if (journal.kind == RecordingJournal::Kind::call) {
        // A finished call with its output on disk needs only a header repair. In other states
        // existing tracks are mixed again, and the new mix replaces an output that is already
        // there.
        if (journal.state == RecordingJournal::State::finished && fileExists(*output)) {
            frames = WavFile::repair(*output, journal.sampleRate, journal.channels);
        } else if (!present.empty()) {
            // Repair has to come first: it turns a track too short for a header into a valid empty
            // WAV file, which mix would otherwise reject as unreadable.
            for (const auto& track : present) WavFile::repair(track, journal.sampleRate, journal.channels);
            frames = WavFile::mix(present, *output, journal.sampleRate);
        } else if (fileExists(*output)) {
            frames = WavFile::repair(*output, journal.sampleRate, journal.channels);
        } else {
            throw Failure::nothingToRecover();
        }
    } else {
        if (!fileExists(*output)) throw Failure::nothingToRecover();
        frames = WavFile::repair(*output, journal.sampleRate, journal.channels);
    }

    result.audio = *output;
    // 48000 frames at 16000 per second give 3.0 seconds.
    result.duration = static_cast<double>(frames) / static_cast<double>(journal.sampleRate);
    // Both ends count: with a duration of 3.0 a pause at 3.0 is kept and one at 3.5 is left out.
    for (const double pause : journal.pauses)
        if (pause >= 0 && pause <= result.duration) result.pauses.push_back(pause);
    return result;
}

bool RecordingRecovery::hasAudio(const RecordingJournal& journal) {
    for (const auto& file : journal.existingFiles()) {
        struct stat info {};
        // A file of exactly the header's size holds no samples and does not count.
        if (::stat(file.c_str(), &info) == 0 && info.st_size > WavFile::headerSize) return true;
    }
    return false;
}

std::vector<std::filesystem::path> RecordingRecovery::discard(const RecordingJournal& journal,
                                                              const RecordingJournalStore& store,
                                                              const RecordingTrash& trash) {
    std::vector<std::filesystem::path> files;
    if (folderIsAppData(journal)) files = journal.existingFiles();
    // Files moved before a throw are not brought back.
    for (const auto& file : files) trash.moveToTrash(file);
    store.remove(journal.id);
    return files;
}

} // namespace vellacord
