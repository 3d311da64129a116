#pragma once
// The document the user reviews and saves as ".vellacord.json": one transcript with the speaker
// names, the identifier settings and decisions, the draft summary, the consent record and the
// recording's pause positions.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.hpp"
#include "VellacordCore/Review/ConsentAppendix.hpp"
#include "VellacordCore/Review/ConsentRecord.hpp"
#include "VellacordCore/Review/IdentifierKind.hpp"
#include "VellacordCore/Review/ReviewTurn.hpp"
#include "VellacordCore/Summary/DraftSummary.hpp"
#include "VellacordCore/Text/RawValue.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

/// The findings of a document's last detection run and the signature of the inputs they were
/// computed from. Shared by all copies of a document and never saved; `signature` and `value`
/// are read and written only while `lock` is held.
class DetectionCache {
public:
    std::mutex lock;
    std::optional<std::int64_t> signature;
    std::vector<Finding> value;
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

    /// Reads a review document, or a bare transcript as a new document around it. Throws
    /// platform::FileError when the file cannot be read, else the error of reading it as a bare
    /// transcript (platform::JsonError).
    static ReviewDocument load(const std::filesystem::path& path);
    /// Writes the document atomically: owner-only inside the application's data folder, with the
    /// usual permissions elsewhere. A document that cannot be encoded (a non-finite number)
    /// throws platform::JsonError before the file is touched.
    void save(const std::filesystem::path& path) const;

    /// The saved bytes: pretty JSON with sorted keys.
    std::string encoded() const;
    /// The bytes of a review document or of a bare transcript (load without the file).
    static ReviewDocument decode(std::string_view bytes);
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
    /// Runs of words with one display name, cut where a pause exceeds `maxGap` seconds.
    std::vector<ReviewTurn> turns(double maxGap) const;
    /// Replaces the turn's words by the text's whitespace-separated pieces: one for one when the
    /// counts match, else new words sharing the turn's time by character count. A blank text
    /// changes nothing.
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
};

std::string_view rawValue(ReviewDocument::Decision decision);
template <>
std::optional<ReviewDocument::Decision> fromRawValue<ReviewDocument::Decision>(std::string_view raw);

} // namespace vellacord
