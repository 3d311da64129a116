#pragma once
// The error of the recording files: writing a track, reading, repairing and mixing WAV files,
// finishing a recording and recovering one. `what()` is the sentence shown to the user.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "Platform/Foundation/FileIO.hpp"

namespace vellacord {

class RecordingFailure : public std::runtime_error {
public:
    enum class Kind { unreadable, writeFailed, nothingToRecover };

    /// "<file name> is not a recording Vellacord can read."
    static RecordingFailure unreadable(std::string fileName);
    /// The writer's message, unchanged.
    static RecordingFailure writeFailed(std::string message);
    /// "None of the recording's files were found."
    static RecordingFailure nothingToRecover();

    Kind kind() const { return kind_; }
    /// The file name of `unreadable`, the message of `writeFailed`, empty otherwise.
    const std::string& payload() const { return payload_; }
    std::string description() const { return what(); }

    bool operator==(const RecordingFailure& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_;
    }

private:
    RecordingFailure(Kind kind, std::string payload, const std::string& message)
        : std::runtime_error(message), kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

/// A recording file could not be created or its first header written. `what()` names the file
/// and the system's reason.
class RecordingFileError : public platform::FileError {
public:
    enum class Kind {
        /// The file could not be opened for writing (it exists already, or the folder refuses).
        fileWriteNoPermission,
        /// The file was made but its header could not be written.
        fileWriteUnknown,
    };

    RecordingFileError(Kind kind, const std::filesystem::path& path, int errorNumber)
        : platform::FileError(path, errorNumber, kind == Kind::fileWriteNoPermission ? "create" : "write"),
          kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace vellacord
