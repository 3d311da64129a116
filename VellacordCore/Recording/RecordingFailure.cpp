/*
 * Builds the recording errors, each pairing a kind with its payload and the sentence that what()
 * returns.
 */
#include "VellacordCore/Recording/RecordingFailure.hpp"

namespace vellacord {

RecordingFailure RecordingFailure::unreadable(std::string fileName) {
    const std::string message = fileName + " is not a recording Vellacord can read.";
    return RecordingFailure(Kind::unreadable, std::move(fileName), message);
}

RecordingFailure RecordingFailure::writeFailed(std::string message) {
    // The copy is needed because message itself is moved into the payload in the same call.
    const std::string text = message;
    return RecordingFailure(Kind::writeFailed, std::move(message), text);
}

RecordingFailure RecordingFailure::nothingToRecover() {
    return RecordingFailure(Kind::nothingToRecover, "", "None of the recording's files were found.");
}

} // namespace vellacord
