#pragma once
// Recovery of a recording an interruption left behind: repairs the WAV headers of the files its
// journal names, mixes a call's tracks when the mix was never written, and reports the result;
// tells whether such a recording holds any audio; moves its files to the Trash.

#include <filesystem>
#include <vector>

#include "VellacordCore/Recording/RecordingFailure.hpp"
#include "VellacordCore/Recording/RecordingJournal.hpp"

namespace vellacord {

struct RecoveredRecording {
    /// The journal's output file.
    std::filesystem::path audio;
    /// Seconds of audio in `audio`.
    double duration = 0;
    /// The journal's pause positions within the recording, in order.
    std::vector<double> pauses;
    /// File names of the journal's tracks that were not on disk, in order.
    std::vector<std::string> missingTracks;

    bool operator==(const RecoveredRecording&) const = default;
};

/// Where discarded recordings go.
class RecordingTrash {
public:
    virtual ~RecordingTrash() = default;
    /// Throws when the file cannot be moved.
    virtual void moveToTrash(const std::filesystem::path& file) const = 0;
};

/// The user's Trash.
class SystemTrash final : public RecordingTrash {
public:
    void moveToTrash(const std::filesystem::path& file) const override;
};

struct RecordingRecovery {
    using Failure = RecordingFailure;

    /// Repairs and, for an unfinished call, mixes what the journal names. Throws
    /// Failure::nothingToRecover when no usable file is there, Failure::unreadable for a file
    /// that is not a readable WAV file or a journal whose folder lies outside the application's
    /// data root (nothing is touched then), and file-system errors as they come.
    static RecoveredRecording recover(const RecordingJournal& journal);
    /// True when one of the journal's existing files is longer than a WAV header.
    static bool hasAudio(const RecordingJournal& journal);
    /// Moves the journal's existing files to the Trash, then removes the journal; returns where
    /// the files were. The first file that cannot be moved stops it with that error and the
    /// journal stays. Files of a journal whose folder lies outside the application's data root
    /// are left alone: only the journal goes.
    static std::vector<std::filesystem::path> discard(const RecordingJournal& journal,
                                                      const RecordingJournalStore& store, const RecordingTrash& trash);
};

} // namespace vellacord
