/*
 * Turns the summarizer's error kinds and the reasons for unavailability into sentences for the
 * user. The named factories build errors whose sentence is fixed at construction, so what() gives
 * it to whoever catches them, as SummaryController does. For availability the sentence is looked
 * up from the stored reason each time message is called.
 */
#include "VellacordCore/Summary/SummaryError.hpp"

#include <utility>

namespace vellacord {

namespace {

// The detail appears only in the sentence for failed; the other kinds have fixed texts, and their
// factories pass an empty detail.
std::string summaryErrorSentence(SummaryError::Kind kind, const std::string& detail) {
    switch (kind) {
    case SummaryError::Kind::failed: return "The summary could not be made: " + detail;
    case SummaryError::Kind::noText: return "There is no text to summarize.";
    case SummaryError::Kind::contextTooLong: return "A section was too long for the local language model.";
    case SummaryError::Kind::declined: return "The local language model declined to read this text.";
    case SummaryError::Kind::unsupportedLanguage:
        return "The local language model does not support the language of this transcript.";
    case SummaryError::Kind::nothingProduced: return "The model did not produce a usable summary. Try again.";
    }
    // Reached only by a value outside the listed kinds. Leaving out a default case lets compilers
    // warn when a new kind has no sentence.
    return "The summary could not be made: " + detail;
}

} // namespace

// The base class is initialised before the members, so the sentence is built from detail before
// detail is moved away.
SummaryError::SummaryError(Kind kind, std::string detail)
    : std::runtime_error(summaryErrorSentence(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

SummaryError SummaryError::failed(std::string detail) { return SummaryError(Kind::failed, std::move(detail)); }
SummaryError SummaryError::noText() { return SummaryError(Kind::noText, {}); }
SummaryError SummaryError::contextTooLong() { return SummaryError(Kind::contextTooLong, {}); }
SummaryError SummaryError::declined() { return SummaryError(Kind::declined, {}); }
SummaryError SummaryError::unsupportedLanguage() { return SummaryError(Kind::unsupportedLanguage, {}); }
SummaryError SummaryError::nothingProduced() { return SummaryError(Kind::nothingProduced, {}); }

// The view points at string literals, which live as long as the program, so callers may keep it.
std::string_view sentence(SummaryUnavailableReason reason) {
    switch (reason) {
    case SummaryUnavailableReason::deviceNotEligible:
        return "Summaries only use a language model server on this computer, so transcripts never leave it. "
               "Set the summary server to a local address such as http://127.0.0.1:8080.";
    case SummaryUnavailableReason::appleIntelligenceNotEnabled:
        return "No local language model server is running. Start one on this computer (for example "
               "llama.cpp's llama-server on port 8080), then try again.";
    case SummaryUnavailableReason::modelNotReady:
        return "The local language model is still being prepared. Try again later.";
    case SummaryUnavailableReason::other: return "The local language model is not available on this computer.";
    }
    return "The local language model is not available on this computer.";
}

std::optional<std::string> SummaryAvailability::message() const {
    // Without a reason the result is no text at all, not an empty sentence; passed to
    // setErrorText, it clears the message.
    if (!reason) return std::nullopt;
    return std::string(sentence(*reason));
}

} // namespace vellacord
