#pragma once
// The document the user reviews and saves as ".vellacord.json": one transcript with the speaker
// names, the identifier settings and decisions, the draft summary, the consent record and the
// recording's pause positions.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.hpp"
#include "VellacordCore/Review/ConsentAppendix.hpp"
#include "VellacordCore/Review/ConsentRecord.hpp"
#include "VellacordCore/Review/IdentifierKind.hpp"
#include "VellacordCore/Redaction/RedactionKey.hpp"
#include "VellacordCore/Redaction/Redactor.hpp"
#include "VellacordCore/Review/ReviewTurn.hpp"
#include "VellacordCore/Summary/DraftSummary.hpp"
#include "VellacordCore/Text/RawValue.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace platform {
class FileError;
}

namespace vellacord {

/// A file refused as a review document for its size: larger than any transcript, or holding a
/// word longer than any spoken word. `what()` is a sentence that says which.
class OversizedDocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The findings of a document's last detection run and the signature of the inputs they were
/// computed from. Shared by all copies of a document and never saved; the fields are read and
/// written only while `lock` is held. Detection runs inside the lock, so copies that ask with the
/// same signature never run it twice.
class DetectionCache {
public:
    std::mutex lock;
    std::optional<std::int64_t> signature;
    std::vector<Finding> value;
    /// The detectors of the run that produced `value`; none when the run came from a
    /// computation that did not say.
    std::optional<DetectionReport> detectors;
    /// How many times a computation has run for this cache.
    std::size_t runs = 0;

    /// The findings for the signature: the stored ones when it is the stored signature, else the
    /// result of `compute`, stored with the signature.
    std::vector<Finding> lookup(std::int64_t signature, const std::function<std::vector<Finding>()>& compute);
    /// The same with a computation that reports its detectors. Findings stored by lookup() come
    /// back without detectors.
    DetectionReport report(std::int64_t signature, const std::function<DetectionReport()>& compute);
};

struct ReviewDocument {
    /// The decision on one identifier occurrence; no entry means undecided.
    enum class Decision { redact, keep };

    /// One speaker's share of the transcript.
    struct SpeakerStat {
        std::string label;
        std::size_t words = 0;
        double seconds = 0;
        /// words ÷ the labelled words of the whole transcript.
        double share = 0;

        const std::string& id() const { return label; }
        bool operator==(const SpeakerStat& other) const;
    };

    /// The review counts over the current findings.
    struct ReviewSummary {
        int found = 0;
        int redact = 0;
        int keep = 0;
        int pending = 0;
        bool operator==(const ReviewSummary&) const = default;
    };

    /// A capitalised word that no finding covers, as first seen (trimmed of punctuation), and how
    /// often it occurs.
    struct PossibleMiss {
        std::string text;
        int count = 0;
        /// The text lower-cased.
        std::string id() const;
        bool operator==(const PossibleMiss& other) const;
    };

    /// The suffix of a saved document's file name.
    static constexpr std::string_view fileSuffix = ".vellacord.json";

    Transcript transcript;
    /// The absolute path of the audio the transcript was made from.
    std::optional<std::string> audioPath;
    /// The display name the user gave a raw speaker label.
    TextMap<std::string> speakerNames;
    /// Lower-cased texts that detection must never report.
    TextSet keep;
    /// Texts the user marked as identifiers, as typed, with the kind each is treated as.
    TextMap<IdentifierKind> remove;
    /// Ids of identifiers the user left in: the kind's raw value, ":" and the lower-cased text.
    TextSet dismissed;
    /// The kinds detection looks for.
    std::set<IdentifierKind> kinds;
    /// Decisions keyed by occurrence key.
    TextMap<Decision> decisions;
    std::optional<DraftSummary> draftSummary;
    /// Pause positions on the recording's timeline; never an empty list (stored as "pauses").
    std::optional<std::vector<double>> recordingPauses;
    std::optional<ConsentRecord> consent;
    /// Shared by copies of the document; never saved and never compared.
    std::shared_ptr<DetectionCache> cache;

    /// A new document around a transcript: empty names, sets and decisions, the default kinds,
    /// no summary, pauses or consent, and a new cache.
    explicit ReviewDocument(Transcript transcript, std::optional<std::string> audioPath = std::nullopt);

    /// The largest file read as a review document: far more than a day of fast speech (about 80
    /// bytes a word with its segment), far less than what would exhaust memory in detection.
    static constexpr std::uintmax_t maxFileBytes = std::uintmax_t(32) << 20;
    /// The longest word read: far more than a speech engine writes for one word (a run of a few
    /// hundred tokens without a space), far less than what would exhaust memory in detection.
    static constexpr std::size_t maxWordBytes = std::size_t(16) << 10;
    /// Throws OversizedDocumentError when the file's `size` is above maxFileBytes.
    static void refuseOversizedFile(std::uintmax_t size);
    /// Throws OversizedDocumentError when one of the words is above maxWordBytes.
    static void refuseOversizedWords(const std::vector<Segment>& words);

    /// Reads a review document, or a bare transcript as a new document around it. Throws
    /// platform::FileError when the file cannot be read, OversizedDocumentError when it is
    /// larger than maxFileBytes or holds a word longer than maxWordBytes, else the error of
    /// reading it as a bare transcript (platform::JsonError).
    static ReviewDocument load(const std::filesystem::path& path);
    /// Writes the document atomically and owner-only wherever it is saved (it holds every
    /// identifier in clear). A document that cannot be encoded (a non-finite number)
    /// throws platform::JsonError before the file is touched.
    void save(const std::filesystem::path& path) const;

    /// The saved bytes: pretty JSON with sorted keys.
    std::string encoded() const;
    /// The bytes of a review document or of a bare transcript (load without the file); throws
    /// as load() does.
    static ReviewDocument decode(std::string_view bytes);
    /// Why bytes that did not decode cannot be opened, as a reader of the error message needs
    /// it: "the file is empty", "the file is not a Vellacord transcript", a syntax error with its
    /// line and column, or the part of a transcript that is missing or damaged. Empty when the
    /// bytes decode.
    static std::string unreadableReason(std::string_view bytes);
    /// The same for a file that could not be read at all.
    static std::string unreadableReason(const platform::FileError& error);
    nlohmann::json toJson() const;
    /// Strict reading of a review document object (no fallback to a bare transcript).
    static ReviewDocument fromJson(const nlohmann::json& value);

    /// The stored pauses, or an empty list.
    std::vector<double> pauses() const;
    /// Stores the pauses in ascending order; an empty list stores none.
    void setPauses(std::vector<double> pauses);

    // Turns and speakers.

    /// The user's name for the label; else "You" for "You" and "Speaker " + label for any other
    /// label; absent for no label.
    std::optional<std::string> name(const std::optional<std::string>& label) const;
    /// The review window's name for a speaker label: the user's name unless that name is "You"
    /// (only the call's own "You" label shows "You"), else "You" for "You", else "Speaker " +
    /// label; absent for no label.
    std::optional<std::string> displayName(const std::optional<std::string>& label) const;
    /// Runs of words with one display name, cut where a pause exceeds `maxGap` seconds.
    std::vector<ReviewTurn> turns(double maxGap) const;
    /// Replaces the turn's words by the text's whitespace-separated pieces: one for one when the
    /// counts match, else new words sharing the turn's time by character count, and the
    /// decisions on identifiers whose words still stand move to those words' new times. A blank
    /// text changes nothing.
    void replaceText(const ReviewTurn& turn, std::string_view text);
    /// Gives every word of the turn the label (absent clears it).
    void setSpeaker(const std::optional<std::string>& label, const ReviewTurn& turn);
    /// Stores the trimmed name; a blank name removes the label's name.
    void renameSpeaker(const std::string& label, std::string_view name);
    /// Relabels every word of `label` as `into` and drops `label`'s name.
    void mergeSpeaker(const std::string& label, const std::string& into);
    /// The distinct raw labels of the words in order of first appearance.
    std::vector<std::string> speakerLabels() const;
    /// Per-label word counts, seconds and shares, most words first, then by label.
    std::vector<SpeakerStat> speakerStats() const;
    /// The labels whose share is below `threshold`, in the order of speakerStats().
    std::vector<std::string> minorSpeakers(double threshold) const;

    // Identifier detection and decisions.

    /// A 64-bit hash of exactly what detection depends on: word texts and starts, `keep`,
    /// `remove` and `kinds`. Compared only within one run.
    std::int64_t detectionSignature() const;
    /// The detection settings of the document: its kinds, both detectors, `keep` and `remove`.
    Redactor redactor() const;
    /// The findings of the cache lookup, dismissed ones included.
    std::vector<Finding> cachedFindings() const;
    /// The findings without the dismissed ones, in detection order.
    std::vector<Finding> findings() const;
    /// Which detectors produced the cached findings and, when one could not run, what to tell
    /// the user.
    DetectionReport detectionReport() const;
    /// The kind's raw value, ":" and the finding's text lower-cased.
    static std::string id(const Finding& finding);
    /// The start of the finding's first word in centiseconds, "|" and its id.
    std::string occurrenceKey(const Finding& finding) const;
    std::optional<Decision> decision(const Finding& finding) const;
    /// Stores the decision for this occurrence; none makes it undecided.
    void setDecision(std::optional<Decision> decision, const Finding& finding);
    /// Stores the decision for every current finding with the same id.
    void setDecisionForAllLike(Decision decision, const Finding& finding);
    /// Every current finding without a decision gets `redact`.
    void redactAllRemaining();
    void resetDecisions();
    /// Leaves the identifier in everywhere (its id joins `dismissed`).
    void leaveIn(const Finding& finding);
    void undoLeaveIn(const std::string& id);
    /// Detection never reports the finding's text again.
    void alwaysKeep(const Finding& finding);
    /// Detection reports the text as an identifier of the kind.
    void markForRemoval(const std::string& text, IdentifierKind kind);
    ReviewSummary reviewSummary() const;
    /// Capitalised words no finding covers, most frequent first, then by text.
    std::vector<PossibleMiss> possibleMisses() const;

    // Redacted output.

    /// The transcript with every finding that is not left in or decided `keep` replaced by its
    /// code; codes come from and are added to `key`.
    Transcript redacted(RedactionKey& key) const;
    /// The words of redacted(), without its segments (for callers that read only the words).
    std::vector<Segment> redactedWords(RedactionKey& key) const;
    /// Adds to `key` exactly the codes redacted() would, without making the transcript.
    void addRedactionCodes(RedactionKey& key) const;
    struct RedactedExport {
        Transcript transcript;
        /// Raw label to the display name to print.
        TextMap<std::string> speakerNames;
    };
    /// The redacted transcript and the speakers' names with identifiers replaced; a name that
    /// still holds part of a coded identifier is printed as "Speaker " and the raw label.
    RedactedExport redactedForExport(RedactionKey& key) const;

    // Processing log: each note creates the consent record when the document has none.

    /// Records the model label and time of the transcription and that it ran on this computer.
    void noteTranscribed(const std::string& model, platform::Date at);
    void noteRedacted(platform::Date at);
    /// Logs an export; a redacted export also sets the redaction date.
    void noteExport(const std::string& format, bool redacted, platform::Date at);
    /// The appendix of the consent record (or of a new one), with the transcript's engine label
    /// as the fallback model.
    ConsentAppendix consentAppendix(bool redacted, platform::Date now) const;

    /// All stored fields but the cache.
    bool operator==(const ReviewDocument& other) const;

private:
    /// Rebuilds the segments from the words after an edit of the words.
    void rebuildSegments();
    /// The start part of an occurrence key: `start` in whole centiseconds.
    static std::string occurrenceStamp(double start);
    /// Re-keys the decisions of words [lower, upper) that `replacement` keeps (`kept[i]`: the
    /// index in `replacement` of old word lower + i, or none), for replacement words starting
    /// at other times.
    void moveDecisions(std::size_t lower, std::size_t upper, const std::vector<Segment>& replacement,
                       const std::vector<std::optional<std::size_t>>& kept);
    /// The findings redacted() replaces: not left in and not decided `keep`.
    std::vector<Finding> findingsToRedact() const;
};

std::string_view rawValue(ReviewDocument::Decision decision);
std::optional<ReviewDocument::Decision> caseForRawValue(std::type_identity<ReviewDocument::Decision>, std::string_view raw);

} // namespace vellacord
