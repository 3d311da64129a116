#pragma once
// The failures and availability states of draft summaries, each with the one sentence the user
// reads for it.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellacord {

/// A summary that could not be made. `what()` is the sentence shown to the user.
class SummaryError : public std::runtime_error {
public:
    enum class Kind { failed, noText, contextTooLong, declined, unsupportedLanguage, nothingProduced };

    /// Any other failure; `detail` ends the sentence "The summary could not be made: ".
    static SummaryError failed(std::string detail);
    static SummaryError noText();
    static SummaryError contextTooLong();
    static SummaryError declined();
    static SummaryError unsupportedLanguage();
    static SummaryError nothingProduced();

    Kind kind() const { return kind_; }
    /// The detail of `failed`; empty for the other cases.
    const std::string& detail() const { return detail_; }
    std::string errorDescription() const { return what(); }

    /// By case; two `failed` errors are equal when their details are.
    bool operator==(const SummaryError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

    /// The detail of the summarizer's own failure when the combined notes do not fit the model.
    static constexpr std::string_view notesTooLongDetail = "the combined notes were too long for the model";

private:
    SummaryError(Kind kind, std::string detail);
    Kind kind_;
    std::string detail_;
};

/// Why summaries cannot be made now. The case names are those of the stored and shared states;
/// on this system they stand for the local model server's states.
enum class SummaryUnavailableReason {
    /// The configured server address is not one on this computer (or not an address at all).
    deviceNotEligible,
    /// No server answers at the configured address.
    appleIntelligenceNotEnabled,
    /// The server answers but is still loading its model.
    modelNotReady,
    other,
};

/// The sentence telling the user why summaries are unavailable and what to do.
std::string_view sentence(SummaryUnavailableReason reason);

/// Whether summaries can be made.
struct SummaryAvailability {
    static SummaryAvailability available() { return SummaryAvailability{}; }
    static SummaryAvailability unavailable(SummaryUnavailableReason reason) { return SummaryAvailability{reason}; }

    bool isAvailable() const { return !reason; }
    /// Absent when available; else the reason's sentence.
    std::optional<std::string> message() const;

    /// Absent when available.
    std::optional<SummaryUnavailableReason> reason;

    bool operator==(const SummaryAvailability&) const = default;
};

} // namespace vellacord
