/*
 * Gives a finished summary its ids, equality, JSON form and Markdown text. Equality compares texts
 * by canonical equivalence, so two Unicode spellings of the same accented letter count as equal,
 * while times and flags must match exactly. toJson and fromJson mirror each other: an optional
 * value that is absent gets no key and is absent again after reading. markdownSection only reads
 * the fields and takes its source sentence from sourceDescription, so the printed text follows the
 * stored flag.
 */
#include "VellacordCore/Summary/DraftSummary.hpp"

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord {

using jsonfields::Json;
using jsonfields::ObjectReader;

namespace {

// The time is scaled to hundredths before rounding, so 12.34 seconds with the text "Budget" gives
// "1234|Budget". Two entries with the same text whose starts round to the same hundredth share an
// id.
std::string listId(double startSeconds, const std::string& text) {
    return std::to_string(clampedRoundedInt(startSeconds * 100)) + "|" + text;
}

// Order counts: the same texts in another order are unequal. The size check must come first
// because the loop indexes b by the length of a.
bool equalTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!canonicallyEqual(a[i], b[i])) return false;
    return true;
}

} // namespace

std::string DraftSummary::Topic::id() const { return listId(startSeconds, title); }
std::string DraftSummary::Quote::id() const { return listId(startSeconds, text); }

bool DraftSummary::Topic::operator==(const Topic& other) const {
    return canonicallyEqual(title, other.title) && startSeconds == other.startSeconds &&
           canonicallyEqual(note, other.note);
}

bool DraftSummary::Quote::operator==(const Quote& other) const {
    return canonicallyEqual(text, other.text) && startSeconds == other.startSeconds &&
           canonicallyEqual(speaker, other.speaker);
}

bool DraftSummary::operator==(const DraftSummary& other) const {
    // Presence is compared before content, so an absent list differs from an empty one, and the
    // next line may dereference both sides after testing only one.
    if (warnings.has_value() != other.warnings.has_value()) return false;
    if (warnings && !equalTexts(*warnings, *other.warnings)) return false;
    // An absent usedRedactedText is unequal to false here, although sourceDescription words both
    // the same way.
    return canonicallyEqual(overview, other.overview) && topics == other.topics && quotes == other.quotes &&
           usedRedactedText == other.usedRedactedText && madeAt == other.madeAt &&
           canonicallyEqual(transcriptFingerprint, other.transcriptFingerprint);
}

Json DraftSummary::toJson() const {
    Json topicArray = Json::array();
    for (const auto& topic : topics)
        topicArray.push_back({{"title", topic.title}, {"startSeconds", topic.startSeconds}, {"note", topic.note}});
    Json quoteArray = Json::array();
    for (const auto& quote : quotes) {
        Json object = {{"text", quote.text}, {"startSeconds", quote.startSeconds}};
        // An absent speaker leaves the key out instead of writing null.
        if (quote.speaker) object["speaker"] = *quote.speaker;
        quoteArray.push_back(std::move(object));
    }
    // These three keys are written even when their values are empty. The ones below are written
    // only when set, so a stored false or an empty warning list keeps its key and stays distinct
    // from an absent one.
    Json object = {{"overview", overview}, {"topics", std::move(topicArray)}, {"quotes", std::move(quoteArray)}};
    if (usedRedactedText) object["usedRedactedText"] = *usedRedactedText;
    if (madeAt) object["madeAt"] = platform::dateToJson(*madeAt);
    if (transcriptFingerprint) object["transcriptFingerprint"] = *transcriptFingerprint;
    if (warnings) object["warnings"] = *warnings;
    return object;
}

// A record without an overview, topics or quotes still reads, with empty values in their place.
// Inside an entry the rule is stricter: only a quote's speaker goes through an optional reader.
DraftSummary DraftSummary::fromJson(const Json& value, const std::string& path) {
    const ObjectReader reader(value, path);
    DraftSummary summary;
    summary.overview = reader.optionalString("overview").value_or("");
    summary.topics = reader
                         .optionalArray("topics",
                                        [](const Json& entry, const std::string& entryPath) {
                                            const ObjectReader fields(entry, entryPath);
                                            return Topic{fields.string("title"), fields.number("startSeconds"),
                                                         fields.string("note")};
                                        })
                         .value_or(std::vector<Topic>{});
    summary.quotes = reader
                         .optionalArray("quotes",
                                        [](const Json& entry, const std::string& entryPath) {
                                            const ObjectReader fields(entry, entryPath);
                                            return Quote{fields.string("text"), fields.number("startSeconds"),
                                                         fields.optionalString("speaker")};
                                        })
                         .value_or(std::vector<Quote>{});
    // From here on there is no fallback value, so what is absent stays absent and toJson leaves
    // the key out again.
    summary.usedRedactedText = reader.optionalBoolean("usedRedactedText");
    summary.madeAt = reader.optionalDate("madeAt");
    summary.transcriptFingerprint = reader.optionalString("transcriptFingerprint");
    summary.warnings = reader.optionalArray("warnings", jsonfields::stringValue);
    return summary;
}

} // namespace vellacord

namespace vellacord {

// An unrecorded flag counts as false, so the text claims replaced identifiers only when that was
// recorded.
std::string_view DraftSummary::sourceDescription() const {
    return usedRedactedText.value_or(false) ? "Made from the transcript with identifiers replaced by codes."
                                            : "Made from the original transcript text, identifiers included.";
}

std::string DraftSummary::markdownSection() const {
    std::string text = "## Draft summary\n\n> ";
    text += notice;
    text += "\n> ";
    text += sourceDescription();
    text += "\n\n";
    // An overview of white space alone adds nothing, not even a blank line.
    if (const auto trimmed = trimmingWhitespaceAndNewlines(overview); !trimmed.empty()) text += trimmed + "\n\n";
    if (!topics.empty()) {
        text += "### Topics\n\n";
        for (const auto& topic : topics) {
            text += "- `" + TimeFormat::clock(topic.startSeconds) + "` **" + topic.title + "**";
            // The colon belongs to the note, so a topic with an empty note ends after its bold
            // title.
            if (!topic.note.empty()) text += ": " + topic.note;
            text += "\n";
        }
        text += "\n";
    }
    if (!quotes.empty()) {
        text += "### Quotes\n\n";
        for (const auto& quote : quotes) {
            text += "- `" + TimeFormat::clock(quote.startSeconds) + "` ";
            // As stored, like every other text of the section: codes such as "[PERSON 1]" read as
            // they do in the transcript.
            if (quote.speaker) text += "**" + *quote.speaker + "**: ";
            text += "\u201C" + quote.text + "\u201D\n";
        }
        text += "\n";
    }
    if (warnings)
        for (const auto& warning : *warnings) text += "_" + warning + "_\n\n";
    // The parts above end in a blank line so that the next one starts a new Markdown block.
    // Trimming removes the last of these, and one line feed is put back.
    return trimmingWhitespaceAndNewlines(text) + "\n";
}

} // namespace vellacord
