#pragma once
// The recording journal: one small JSON file per recording in progress, in "Recordings in
// progress" in the user's data folder, naming the recording's folder and files, their format,
// when it started, where it was paused and its state, so that an interrupted recording can be
// found and repaired at the next launch.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/RawValue.hpp"

namespace vellacord {

struct RecordingJournal {
    enum class Kind { microphone, call };
    enum class State { recording, paused, finished };

    /// The journal's file name is the id followed by ".json".
    std::string id;
    Kind kind = Kind::microphone;
    /// Absolute path of the folder of the recording's audio.
    std::string folder;
    /// File name in `folder` of the finished recording.
    std::string output;
    /// File names in `folder` of the tracks written, in order.
    std::vector<std::string> tracks;
    platform::Date startedAt;
    std::int64_t sampleRate = 0;
    std::int64_t channels = 0;
    /// Seconds of recorded audio at which the recording was paused, in order.
    std::vector<double> pauses;
    /// Frames every track had on disk at the last checkpoint or at the stop.
    std::int64_t lastFlushedFrame = 0;
    State state = State::recording;
    platform::Date updatedAt;

    RecordingJournal() = default;
    /// A new journal: no pauses, nothing flushed, recording, updated when it started.
    RecordingJournal(std::string id, Kind kind, const std::filesystem::path& folder, std::string output,
                     std::vector<std::string> tracks, platform::Date startedAt, std::int64_t sampleRate,
                     std::int64_t channels);

    /// `folder`/`name`; none for a name that could leave the folder (empty, ".", "..", or one
    /// holding "/").
    std::optional<std::filesystem::path> file(std::string_view name) const;
    std::optional<std::filesystem::path> outputURL() const;
    /// The tracks' paths in order, refused names left out.
    std::vector<std::filesystem::path> trackURLs() const;
    /// The tracks, then the output, each path once, of those that exist.
    std::vector<std::filesystem::path> existingFiles() const;

    /// Pretty JSON with sorted keys, ISO 8601 dates in whole seconds and "/" escaped.
    std::string encode() const;
    /// Throws platform::JsonError for anything that is not a journal.
    static RecordingJournal decode(std::string_view text);

    bool operator==(const RecordingJournal&) const = default;
};

std::string_view rawValue(RecordingJournal::Kind kind);
std::string_view rawValue(RecordingJournal::State state);
using platform::fromRawValue;
std::optional<RecordingJournal::Kind> caseForRawValue(std::type_identity<RecordingJournal::Kind>, std::string_view text);
std::optional<RecordingJournal::State> caseForRawValue(std::type_identity<RecordingJournal::State>, std::string_view text);

/// True when `name` is a plain file name: not empty, not "." or "..", without "/".
bool isPlainFileName(std::string_view name);

/// The folder of journal files.
struct RecordingJournalStore {
    std::filesystem::path root;

    explicit RecordingJournalStore(std::filesystem::path root) : root(std::move(root)) {}

    /// "Vellacord/Recordings in progress" in the user's Application Support folder.
    static std::filesystem::path defaultRoot();

    /// Writes the journal's file in one step (owner-only inside the application's data root),
    /// creating `root` as needed. Throws platform::FileError; the previous file stays on failure.
    void save(const RecordingJournal& journal) const;
    /// Every readable journal in `root`, earliest start first; unreadable files are passed over.
    std::vector<RecordingJournal> load() const;
    /// Deletes the journal file of `id`; never fails.
    void remove(std::string_view id) const;
};

} // namespace vellacord
