/*
 * Carries out the three summary operations by asking a local language model for JSON that follows
 * a schema and turning the answer into raw notes or a raw summary. Each operation takes the same
 * path: build the schema, let generate run the prompt, parse the text, then read the fields one by
 * one. The schema only asks for a shape, so the readers check types and presence again and throw a
 * SummaryError at the first mismatch. One bad entry therefore rejects the whole answer. Whether
 * line numbers and quotes fit the transcript is not checked here.
 */
#include "VellacordCore/Summary/LocalSummaryModel.hpp"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaults.hpp"

namespace vellacord {

namespace {

using OrderedJson = nlohmann::ordered_json;

// In this library a braced list of pairs that each begin with a string becomes a JSON object. The
// ordered type keeps the members as written here, where the plain json type would sort them by
// key.
OrderedJson schemaProperty(const char* type, const char* description) {
    return {{"type", type}, {"description", description}};
}

// The maximum is stated only in the schema. The readers below do not count entries, so a longer
// list is passed on whole.
OrderedJson listProperty(OrderedJson items, const char* description, int maximumCount) {
    return {{"type", "array"}, {"description", description}, {"items", std::move(items)}, {"maxItems", maximumCount}};
}

// Marks every property as required and forbids others. The names are collected before properties
// is moved into the result, since after the move there would be nothing reliable to list.
OrderedJson schemaRecord(const char* description, OrderedJson properties) {
    OrderedJson required = OrderedJson::array();
    for (const auto& item : properties.items()) required.push_back(item.key());
    return {{"type", "object"},
            {"description", description},
            {"properties", std::move(properties)},
            {"required", std::move(required)},
            {"additionalProperties", false}};
}

OrderedJson genTopic() {
    return schemaRecord(
        "One topic discussed in a recording",
        {{"title", schemaProperty("string", "A short title of at most eight words")},
         {"line", schemaProperty("integer", "The number from the line label (the number after L) where the topic starts")},
         {"note", schemaProperty("string", "One short sentence about the topic")}});
}

OrderedJson genQuote() {
    return schemaRecord(
        "A passage copied word for word",
        {{"line", schemaProperty("integer", "The number from the line label (the number after L) that holds the passage")},
         {"text", schemaProperty("string", "A short passage copied exactly from that line, without changing any word")}});
}

// The argument continues the sentence, so "lacks "title" in topic 2" reads as "the local language
// model's answer lacks "title" in topic 2". The error is returned, and the caller throws it.
SummaryError unusableAnswer(const std::string& what) {
    return SummaryError::failed("the local language model's answer " + what);
}

// A null value counts as missing. The result refers into the given object, which must outlive its
// use.
const nlohmann::json& requiredField(const nlohmann::json& object, const char* key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) throw unusableAnswer("lacks \"" + std::string(key) + "\"" + where);
    return *it;
}

std::string textField(const nlohmann::json& object, const char* key, const std::string& where) {
    const auto& value = requiredField(object, key, where);
    if (!value.is_string()) throw unusableAnswer("has a \"" + std::string(key) + "\" that is not text" + where);
    return value.get<std::string>();
}

// A number with a decimal point is refused even if its value is whole: 3 passes, 3.0 does not.
// Zero and negative numbers are not filtered out.
std::int64_t lineField(const nlohmann::json& object, const std::string& where) {
    const auto& value = requiredField(object, "line", where);
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT64_MAX));
    throw unusableAnswer("has a \"line\" that is not a whole number" + where);
}

const nlohmann::json& listField(const nlohmann::json& object, const char* key) {
    const auto& value = requiredField(object, key, "");
    if (!value.is_array()) throw unusableAnswer("has \"" + std::string(key) + "\" that is not a list");
    return value;
}

std::vector<RawTopic> topicsOf(const nlohmann::json& answer) {
    std::vector<RawTopic> topics;
    for (const auto& entry : listField(answer, "topics")) {
        // Counted from one and taken before the topic is added, so an error in the first entry
        // says "in topic 1".
        const std::string where = " in topic " + std::to_string(topics.size() + 1);
        if (!entry.is_object()) throw unusableAnswer("has a topic that is not a record");
        topics.push_back(RawTopic{textField(entry, "title", where), lineField(entry, where), textField(entry, "note", where)});
    }
    return topics;
}

// With exceptions turned off, the parser returns a discarded value for malformed text, which
// becomes a SummaryError here instead of a parser exception. Text before or after the JSON also
// makes it invalid. The object check lets the field readers call find and get a sensible result.
nlohmann::json parsedAnswer(const std::string& text) {
    auto answer = nlohmann::json::parse(text, nullptr, false);
    if (answer.is_discarded()) throw unusableAnswer("is not valid JSON");
    if (!answer.is_object()) throw unusableAnswer("is not a JSON record");
    return answer;
}

} // namespace

LocalSummaryModel::LocalSummaryModel(platform::SystemLanguageModel model) : model_(std::move(model)) {}

LocalSummaryModel LocalSummaryModel::configured() {
    return LocalSummaryModel(platform::SystemLanguageModel::configured(platform::UserDefaults::standard()));
}

// No reason means available. The other outcomes are translated into the summary's own reasons, and
// a reason without a case of its own ends at the general one after the switch.
SummaryAvailability LocalSummaryModel::availability(const platform::CancellationToken& token) const {
    using Reason = platform::SystemLanguageModel::UnavailableReason;
    const auto found = model_.availability(token);
    if (!found.reason) return SummaryAvailability::available();
    switch (*found.reason) {
    case Reason::addressUnusable: return SummaryAvailability::unavailable(SummaryUnavailableReason::deviceNotEligible);
    case Reason::noServer: return SummaryAvailability::unavailable(SummaryUnavailableReason::appleIntelligenceNotEnabled);
    case Reason::modelLoading: return SummaryAvailability::unavailable(SummaryUnavailableReason::modelNotReady);
    case Reason::other: break;
    }
    return SummaryAvailability::unavailable(SummaryUnavailableReason::other);
}

// The keys must match those sectionNotes reads. The limits are per section: six topics and two
// quotes.
std::string LocalSummaryModel::notesSchema() {
    return schemaRecord("Notes on one section of a transcript",
                        {{"topics", listProperty(genTopic(), "Topics in the order they come up", 6)},
                         {"quotes", listProperty(genQuote(), "At most two short quotes, copied exactly", 2)}})
        .dump();
}

// Has no quotes list, which is why mergeNotes returns its quotes empty.
std::string LocalSummaryModel::mergedSchema() {
    return schemaRecord("Broader topics combined from several sets of notes",
                        {{"topics", listProperty(genTopic(), "Topics in order", 6)}})
        .dump();
}

std::string LocalSummaryModel::summarySchema() {
    return schemaRecord(
               "A summary of a recording",
               {{"overview",
                 schemaProperty("string", "An overview of two to four sentences that uses only what the notes say")},
                {"topics", listProperty(genTopic(), "The main topics in order", 10)}})
        .dump();
}

std::string LocalSummaryModel::generate(const std::string& prompt, const char* name, const std::string& schema,
                                        const platform::CancellationToken& token) const {
    using Kind = platform::GenerationError::Kind;
    try {
        // A new session is made for each call, so every prompt is sent with the same instructions
        // and must hold all the text it needs.
        const platform::LanguageModelSession session(model_, std::string(instructions));
        return session.respond(prompt, platform::GenerationSchema{name, schema}, true, platform::GenerationOptions{},
                               token);
    } catch (const platform::GenerationError& error) {
        // Only GenerationError is translated, and other exceptions pass through unchanged. An
        // overlong prompt and a refusal keep their own error kinds so that a caller can tell them
        // from a general failure.
        switch (error.kind()) {
        case Kind::exceededContextWindowSize: throw SummaryError::contextTooLong();
        // A guardrail stop and a refusal by the model are reported alike, as declined.
        case Kind::guardrailViolation:
        case Kind::refusal: throw SummaryError::declined();
        case Kind::assetsUnavailable: throw SummaryError::failed("The local language model is not ready yet.");
        case Kind::failed: break;
        }
        throw SummaryError::failed(error.what());
    }
}

RawNotes LocalSummaryModel::sectionNotes(const std::string& prompt, const platform::CancellationToken& token) {
    const auto answer = parsedAnswer(generate(prompt, "GenNotes", notesSchema(), token));
    // Topics are read first, so a faulty topic ends the call before any quote is looked at.
    RawNotes notes{topicsOf(answer), {}};
    for (const auto& entry : listField(answer, "quotes")) {
        const std::string where = " in quote " + std::to_string(notes.quotes.size() + 1);
        if (!entry.is_object()) throw unusableAnswer("has a quote that is not a record");
        notes.quotes.push_back(RawQuote{lineField(entry, where), textField(entry, "text", where)});
    }
    return notes;
}

RawNotes LocalSummaryModel::mergeNotes(const std::string& prompt, const platform::CancellationToken& token) {
    // The parsed answer is a temporary that lives until the end of this statement, long enough for
    // topicsOf to copy the fields out.
    return RawNotes{topicsOf(parsedAnswer(generate(prompt, "GenMerged", mergedSchema(), token))), {}};
}

RawSummary LocalSummaryModel::finalSummary(const std::string& prompt, const platform::CancellationToken& token) {
    const auto answer = parsedAnswer(generate(prompt, "GenSummary", summarySchema(), token));
    // Braces evaluate from left to right, so a missing overview is reported before any fault in
    // the topics. An empty overview is accepted, since only its presence and type are checked.
    return RawSummary{textField(answer, "overview", ""), topicsOf(answer)};
}

} // namespace vellacord
