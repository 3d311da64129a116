/*
 * Answers Model Context Protocol requests for interview transcripts. run() cuts the input into
 * lines, handle() parses and checks each one it is given, and dispatch() picks the method;
 * callTool() then takes a copy of the current library and passes it to one of three text-building
 * functions. Bad tool arguments come back as ordinary results marked isError, while protocol
 * faults become JSON-RPC errors. Tool output is measured in characters, not bytes, against one
 * shared budget. The library is replaced only under libraryLock_, and only when the configuration
 * has changed.
 */
#include "VellacordCore/Library/MCPServer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

using Json = nlohmann::json;

const platform::Logger& logger() {
    static const platform::Logger instance("llc.kestravine.vellacord", "MCPServer");
    return instance;
}

constexpr std::string_view instructions =
    "Read-only access to the researcher's Vellacord interview transcripts. Names and other identifiers are replaced "
    "by codes such as [PERSON 1] unless the researcher turned that off. Transcripts are drafts made by a machine.";
constexpr std::string_view removedNotice =
    "Names and other identifiers were removed and replaced by codes such as [PERSON 1]. The removal is automatic and "
    "can miss some, so treat the text as sensitive.";
constexpr std::string_view keptNotice = "Identifiers were NOT removed: names and other identifiers appear as spoken.";

// Counts characters rather than bytes. In ASCII text the two are equal, so the size is enough and
// the text need not be split into characters.
std::size_t length(std::string_view text) { return isAscii(text) ? text.size() : characterCount(text); }

// The first `count` characters of the text.
std::string prefix(std::string_view text, std::size_t count) {
    if (isAscii(text)) return std::string(text.substr(0, count));
    std::string result;
    std::size_t taken = 0;
    for (const auto character : characters(text)) {
        // The old value of `taken` is compared, so with count 2 the characters 0 and 1 are
        // appended and the third ends the loop. Cutting between characters keeps a multi-byte one
        // whole.
        if (taken++ == count) break;
        result.append(character);
    }
    return result;
}

// Shortens names and ids sent by the client before an error message repeats them: 81 characters
// become the first 80 plus "...".
std::string cut80(std::string_view name) {
    return length(name) > 80 ? prefix(name, 80) + "..." : std::string(name);
}

// Never claims that identifiers were removed when a detector that should have looked for them
// could not run.
std::string identifierNotice(bool includeIdentifiers, const std::optional<std::string>& detectionNotice) {
    if (includeIdentifiers) return std::string(keptNotice);
    if (detectionNotice)
        return "Names and other identifiers were replaced by codes such as [PERSON 1] only where they were found, and "
               "not every detector could look for them: " +
               *detectionNotice + " Treat the text as sensitive.";
    return std::string(removedNotice);
}

// Gives the first notice in the order of the entries, or none when identifiers are kept, because
// identifierNotice() then ignores it.
std::optional<std::string> firstDetectionNotice(const TranscriptLibrary& library,
                                                const std::vector<std::shared_ptr<const LibraryEntry>>& entries) {
    if (library.config().includeIdentifiers) return std::nullopt;
    for (const auto& prepared : entries)
        if (prepared->detectionNotice) return prepared->detectionNotice;
    return std::nullopt;
}

// A null pointer passed as `id` becomes JSON null, the id used when the request's own could not be
// read.
Json errorReply(const Json& id, int code, std::string message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

Json resultReply(const Json& id, Json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

// Wraps text as a tool result with a single content item. The isError key is present only on
// failures; a successful result leaves it out.
Json toolText(std::string text, bool isError = false) {
    Json result = {{"content", Json::array({{{"type", "text"}, {"text", std::move(text)}}})}};
    if (isError) result["isError"] = true;
    return result;
}

Json property(std::string_view type, std::string_view description) {
    return {{"type", type}, {"description", description}};
}

// Built on the first call and then shared by reference. The names here must match those callTool()
// accepts, and the argument names those the tool functions look up.
const Json& toolDefinitions() {
    static const Json tools = [] {
        const Json annotations = {{"readOnlyHint", true}, {"openWorldHint", false}};
        Json list = Json::array();
        list.push_back({{"name", "list_transcripts"},
                        {"title", "List transcripts"},
                        {"description", "Lists the transcripts in the researcher's Vellacord library with id, title, date, "
                                        "duration, speakers and word count. A long list is cut; use search_transcripts to "
                                        "find a particular one."},
                        {"inputSchema", {{"type", "object"}, {"properties", Json::object()}}},
                        {"annotations", annotations}});
        list.push_back(
            {{"name", "search_transcripts"},
             {"title", "Search transcripts"},
             {"description", "Searches all transcripts for a word or phrase, ignoring case and accents. Returns the "
                             "transcript id, speaker, time and a short snippet for each match."},
             {"inputSchema",
              {{"type", "object"},
               {"properties",
                {{"query", property("string", "Words to look for. A turn must contain every word.")},
                 {"limit", property("integer", "Most matches to return (1 to 50, default 10).")},
                 {"related", property("boolean", "Also find English words close in meaning (doctor also finds "
                                                 "physician), ranked best first. A turn then needs only some of the "
                                                 "words. Default false.")}}},
               {"required", {"query"}}}},
             {"annotations", annotations}});
        list.push_back({{"name", "get_transcript"},
                        {"title", "Read a transcript"},
                        {"description", "Returns one transcript as lines like \"[mm:ss] Speaker 1: text\". Optionally "
                                        "limit it to a time range in seconds."},
                        {"inputSchema",
                         {{"type", "object"},
                          {"properties",
                           {{"id", property("string", "A transcript id from list_transcripts or search_transcripts.")},
                            {"from_seconds", property("number", "Start of the range, in seconds.")},
                            {"to_seconds", property("number", "End of the range, in seconds.")}}},
                          {"required", {"id"}}}},
                        {"annotations", annotations}});
        return list;
    }();
    return tools;
}

// A text that counts its characters as it grows.
struct CountedText {
    std::string text;
    // Must equal length(text) after every change. Code that writes to `text` directly has to add
    // the same number of characters here.
    std::size_t characters = 0;
    void append(std::string_view piece) {
        text.append(piece);
        characters += length(piece);
    }
};

std::string listText(const TranscriptLibrary& library) {
    const auto transcripts = library.entriesNewestFirst();
    std::optional<std::string> detection;
    if (!library.config().includeIdentifiers)
        for (const auto& prepared : transcripts)
            if (prepared->detectionNotice && !detection) detection = prepared->detectionNotice;
    const std::string notice = identifierNotice(library.config().includeIdentifiers, detection);
    if (transcripts.empty()) return "No transcripts found in the Vellacord library folders.\n" + notice;
    CountedText text;
    text.append(std::to_string(transcripts.size()) + " transcript" + (transcripts.size() == 1 ? "" : "s") + ". " +
                notice + "\n");
    std::size_t shown = 0;
    for (const auto& prepared : transcripts) {
        const auto& summary = prepared->summary;
        std::string speakers;
        for (const auto& speaker : summary.speakers) speakers += (speakers.empty() ? "" : ", ") + speaker;
        const std::string entry = "\nid: " + summary.id + "\n  title: " + summary.title +
                                  "\n  date: " + librarytext::localDate(summary.date.unixSeconds()) +
                                  "\n  duration: " + librarytext::timestamp(summary.durationSeconds) + "\n" +
                                  "  speakers: " + (speakers.empty() ? "none" : speakers) +
                                  "\n  words: " + std::to_string(summary.wordCount) + "\n";
        // The 300 characters held back leave room for the closing note about transcripts not
        // shown. With 39,500 characters written, an entry of 250 would reach 39,750, above 39,700,
        // so the list ends there. Stopping instead of trying smaller entries keeps it an unbroken
        // run of the newest transcripts.
        if (text.characters + length(entry) > MCPServer::maxOutputCharacters - 300) break;
        text.append(entry);
        ++shown;
    }
    if (shown < transcripts.size())
        text.append("\n(" + std::to_string(transcripts.size() - shown) +
                    " more not shown to keep the list short. Use search_transcripts with a word or phrase to find the "
                    "one you need.)\n");
    return text.text;
}

// The note is added after the cut, so a shortened text is slightly longer than
// maxOutputCharacters.
std::string cutToBudget(std::string text) {
    if (length(text) > MCPServer::maxOutputCharacters)
        text = prefix(text, MCPServer::maxOutputCharacters) + "\n(Output cut to keep it short.)\n";
    return text;
}

// The leading line feed, with the one the caller adds after each hit, leaves a blank line between
// hits.
std::string hitLine(const SearchHit& hit) {
    return "\n[" + hit.transcriptID + "] " + hit.title + " at " + librarytext::timestamp(hit.start) + ", " +
           hit.speaker + ": " + hit.snippet;
}

// Only a missing, blank or non-string query is an error. A `limit` or `related` of the wrong type
// falls back to its default, so "limit": "5" still means 10.
Json searchTool(const TranscriptLibrary& library, const Json& arguments, RelatedWordSource* relatedWords) {
    const auto queryValue = arguments.find("query");
    std::string query;
    if (queryValue != arguments.end() && queryValue->is_string())
        query = trimmingWhitespaceAndNewlines(queryValue->get_ref<const std::string&>());
    if (query.empty()) return toolText("search_transcripts needs a non-empty \"query\".", true);
    long long limit = 10;
    if (const auto it = arguments.find("limit"); it != arguments.end() && it->is_number()) {
        // Every integer that is not negative is an unsigned one, and those above the signed range
        // must not wrap round to a negative limit.
        if (it->is_number_unsigned())
            limit = static_cast<long long>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 1000000000));
        else if (it->is_number_integer())
            limit = it->get<long long>();
        else {
            // Fractions are cut toward zero: 7.9 gives 7, and -0.5 gives 0, which the clamp below
            // raises to 1.
            const double value = std::trunc(it->get<double>());
            // Converting a double outside the range of long long is undefined, so large values are
            // replaced before the cast: 1e300 becomes 1000000000 and then 50.
            limit = value > 1e9 ? 1000000000LL : value < -1e9 ? -1000000000LL : static_cast<long long>(value);
        }
    }
    // Keeps the limit within what the tool description promises (0 becomes 1, 200 becomes 50) and
    // small enough for the casts to int below.
    limit = std::clamp(limit, 1LL, 50LL);
    const auto related = arguments.find("related");
    // Only a JSON true turns on ranking; 1 or "true" leaves the plain search in use.
    const bool ranked = related != arguments.end() && related->is_boolean() && related->get<bool>();
    // One pass over the library serves the notice and the search.
    const auto entries = library.entriesNewestFirst();
    const std::string notice =
        identifierNotice(library.config().includeIdentifiers, firstDetectionNotice(library, entries));

    std::string text;
    if (!ranked) {
        const auto hits = library.search(query, static_cast<int>(limit), entries);
        if (hits.empty()) return toolText("No matches. " + notice);
        text = std::to_string(hits.size()) + " match" + (hits.size() == 1 ? "" : "es") +
               " (case and accents ignored). " + notice + "\n";
        for (const auto& hit : hits) text += hitLine(hit) + "\n";
    } else {
        const auto hits = LibrarySearch::rank(entries, query, relatedWords, static_cast<int>(limit));
        if (hits.empty()) return toolText("No matches, including related words. " + notice);
        text = std::to_string(hits.size()) + " match" + (hits.size() == 1 ? "" : "es") +
               ", best first, including words close in meaning (case and accents ignored). " + notice + "\n";
        for (const auto& hit : hits) {
            // Lists the words that made this turn match, for example "clinic, physician (related
            // to doctor)" when the query held "clinic" and "doctor".
            std::string matched;
            for (const auto& word : hit.matched) {
                matched += (matched.empty() ? "" : ", ") + word.found;
                if (word.related) matched += " (related to " + word.query + ")";
            }
            text += hitLine(hit.hit) + "\n  matched: " + matched + "\n";
        }
    }
    return toolText(cutToBudget(std::move(text)));
}

// Tells the client how to fetch the rest. `start` is the time of the first word or turn left out,
// and transcriptText() includes a start equal to from_seconds, so the next call takes up at that
// point. to_seconds is repeated only if the client gave one; otherwise the next call would run
// past the range asked for.
std::string cutNotice(double start, std::optional<double> to) {
    std::string text = "\n(Output cut here to keep it short. Call get_transcript again with from_seconds " +
                       librarytext::shortestDecimal(start);
    if (to) text += " and to_seconds " + librarytext::shortestDecimal(*to);
    return text + " for the rest.)\n";
}

// Writes a heading and then one line per turn in the range until the budget is used up, ending
// with cutNotice() when something is left. The notice itself comes on top of the budget.
std::string transcriptText(const PreparedTranscript& transcript, bool includeIdentifiers, std::optional<double> from,
                           std::optional<double> to) {
    const double F = from.value_or(0);
    // A missing end becomes infinity, so the range test needs no special case. The heading below
    // checks `to` before it formats E, which keeps infinity out of timestamp().
    const double E = to.value_or(std::numeric_limits<double>::infinity());
    const auto& summary = transcript.summary;
    std::string speakers;
    for (const auto& speaker : summary.speakers) speakers += (speakers.empty() ? "" : ", ") + speaker;
    CountedText text;
    text.append("Transcript: " + summary.title + " (id " + summary.id + ")\n");
    text.append("Duration " + librarytext::timestamp(summary.durationSeconds) + ", " + std::to_string(summary.wordCount) +
                " words, speakers: " + (speakers.empty() ? "none" : speakers) + ".\n");
    text.append(identifierNotice(includeIdentifiers, transcript.detectionNotice) +
                "\nThis is a draft machine transcript and may contain recognition errors.\n");
    if (from || to)
        text.append("Showing " + librarytext::timestamp(F) + " to " + (to ? librarytext::timestamp(E) : "the end") + ".\n");
    text.append("\n");

    const std::size_t budget = MCPServer::maxOutputCharacters;
    bool shown = false;
    for (const auto& turn : transcript.turns) {
        // Keeps turns that overlap the range, both ends included: a turn from 10 to 20 is kept for
        // 15 to 18 and also for a range starting at 20.
        if (!(F <= turn.end && E >= turn.start)) continue;
        if (!turn.wordStarts.empty()) {
            // Skips the words that start before the range. With starts 10, 12 and 15 and F = 11,
            // the line begins at the second word and carries its time. The end of the range is not
            // applied to words: a turn that starts by E is shown to its last word.
            std::size_t first = 0;
            while (first < turn.wordStarts.size() && !(turn.wordStarts[first] >= F)) ++first;
            // The turn reaches into the range, but no word starts there, so it gives no line.
            if (first == turn.wordStarts.size()) continue;
            // Caps a single word at 2000 characters plus "..." so that one huge word cannot fill
            // the output. Texts and start times are read with the same index, so both lists of a
            // turn must have the same length.
            const auto word = [&](std::size_t i) {
                const std::string& raw = turn.wordTexts[i];
                return length(raw) > 2000 ? prefix(raw, 2000) + "..." : raw;
            };
            std::string line = "[" + librarytext::timestamp(turn.wordStarts[first]) + "] " + turn.speaker + ": ";
            std::string firstWord = word(first);
            std::size_t lineLength = length(line) + length(firstWord);
            // The 1 is for the line feed. The `shown` test lets the first line through whatever
            // the heading has used; without it, a client following the notice could be sent back
            // to the same time again and again with no text.
            if (shown && text.characters + lineLength + 1 > budget) {
                text.append(cutNotice(turn.wordStarts[first], to));
                return text.text;
            }
            line += firstWord;
            std::size_t next = first + 1;
            for (; next < turn.wordTexts.size(); ++next) {
                const std::string piece = word(next);
                const std::size_t pieceLength = length(piece);
                // Counts the space before the word and the line feed after the line. With 39,990
                // characters written and 5 in the line, a word of 3 makes exactly 40,000 and fits;
                // one of 4 ends the line.
                if (text.characters + lineLength + 1 + pieceLength + 1 > budget) break;
                line += " " + piece;
                lineLength += 1 + pieceLength;
            }
            // Text and count are updated separately because lineLength is already known; append()
            // would count the whole line again.
            text.text += line + "\n";
            text.characters += lineLength + 1;
            shown = true;
            // The turn was split. The next call starts at the first word left out, and the
            // skipping loop above passes over those already shown.
            if (next < turn.wordTexts.size()) {
                text.append(cutNotice(turn.wordStarts[next], to));
                return text.text;
            }
        } else {
            // Without word times there is no point to resume from inside a turn, so it is written
            // whole or left for the next call. As the first line shown, it may exceed the budget.
            const std::string line =
                "[" + librarytext::timestamp(turn.start) + "] " + turn.speaker + ": " + turn.text + "\n";
            const std::size_t lineLength = length(line);
            // No extra 1 here, as the line already ends with its line feed.
            if (text.characters + lineLength > budget && shown) {
                text.append(cutNotice(turn.start, to));
                return text.text;
            }
            text.text += line;
            text.characters += lineLength;
            shown = true;
        }
    }
    if (!shown) text.append("(No speech in that range.)\n");
    return text.text;
}

Json getTranscriptTool(const TranscriptLibrary& library, const Json& arguments) {
    const auto idValue = arguments.find("id");
    // The order matters: get_ref throws on a value that is not a string, so the type is tested
    // first.
    if (idValue == arguments.end() || !idValue->is_string() || idValue->get_ref<const std::string&>().empty())
        return toolText("get_transcript needs an \"id\" from list_transcripts.", true);
    const std::string& id = idValue->get_ref<const std::string&>();
    const auto transcript = library.transcript(id);
    if (!transcript)
        return toolText("No transcript with id \"" + cut80(id) + "\". Call list_transcripts for the current ids.", true);
    // A bound that is missing or not a number counts as not given, so "from_seconds": "90" is
    // ignored while 90 is read as 90.0.
    const auto number = [&](const char* key) -> std::optional<double> {
        const auto it = arguments.find(key);
        if (it == arguments.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    return toolText(transcriptText(*transcript, library.config().includeIdentifiers, number("from_seconds"),
                                   number("to_seconds")));
}

// write() may take only part of the bytes, as pipes and sockets do, so this repeats until none are
// left. False means the output has failed, perhaps after part of the reply went out.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// The carriage return counts as blank because run() splits at line feeds only, so an empty line
// ending in CR LF arrives here as "\r".
bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Lists and objects nested deeper than this are refused before parsing: copying or writing such a
// value recurses once per level, and a line of a few megabytes of brackets would overflow the stack.
constexpr std::size_t maxNesting = 512;

// Counts open brackets without checking that they pair up; the parser judges that later. Brackets
// inside strings are skipped, since they are text and nest nothing. The 513th open level gives
// true.
bool nestsTooDeep(std::string_view line) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : line) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string and a bracket after it is still text.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxNesting) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test above keeps a stray closing bracket from wrapping the unsigned
            // count round to a huge value, which would refuse the line for the wrong reason.
            --depth;
        }
    }
    return false;
}

} // namespace

// current_ is built by calling the member configProvider_, as the parameter has been moved from.
// This relies on configProvider_ being declared before current_ in the class. relatedWords is kept
// as a plain pointer and not owned, so it must outlive the server.
MCPServer::MCPServer(ConfigProvider config, std::string version, RelatedWordSource* relatedWords)
    : configProvider_(std::move(config)), version_(std::move(version)), relatedWords_(relatedWords),
      current_(configProvider_()) {}

MCPServer::MCPServer(TranscriptLibrary library, std::string version, RelatedWordSource* relatedWords)
    : version_(std::move(version)), relatedWords_(relatedWords), current_(std::move(library)) {
    // The configuration is read from current_, because `library` has been moved from. The provider
    // returns this copy each time, so refreshedLibrary() finds no change and keeps the library
    // given here.
    const LibraryConfig fixed = current_.config();
    configProvider_ = [fixed] { return fixed; };
}

// The provider is called before the lock is taken, so a slow configuration read does not hold up
// other callers. The copy returned is made while the lock is still held, and a tool call works on
// it even if current_ is replaced meanwhile.
TranscriptLibrary MCPServer::refreshedLibrary() {
    LibraryConfig config = configProvider_();
    std::lock_guard guard(libraryLock_);
    if (!(config == current_.config())) current_ = TranscriptLibrary(std::move(config));
    return current_;
}

// The id is null because an overlong line is never parsed.
std::string MCPServer::lineTooLongReply() const {
    return errorReply(nullptr, -32600, "Invalid request: the line is longer than " + std::to_string(maxLineBytes) + " bytes")
        .dump();
}

// Bad input gets an error reply instead of an exception: -32700 when the line gives no object or
// array, -32600 when it is not a valid request. None is returned for blank lines and
// notifications.
std::optional<std::string> MCPServer::handle(std::string_view line) {
    if (isBlank(line)) return std::nullopt;
    Json message;
    try {
        // A line that nests too deep leaves `message` null, so it is answered as a parse error
        // just like malformed JSON.
        if (!nestsTooDeep(line)) message = Json::parse(line);
    } catch (const std::exception&) {
        message = Json();
    }
    Json reply;
    if (!message.is_object() && !message.is_array()) {
        reply = errorReply(nullptr, -32700, "Parse error");
    } else {
        // An explicit "id": null counts as an id, so such a request is answered; only a missing
        // key makes a notification.
        const bool hasID = message.is_object() && message.contains("id");
        const Json id = hasID ? message["id"] : Json(nullptr);
        const auto method = message.is_object() ? message.find("method") : message.end();
        const auto jsonrpc = message.is_object() ? message.find("jsonrpc") : message.end();
        // The object test comes first, since for an array both iterators are end() and must not be
        // read. Arrays, and so JSON-RPC batches, are refused here.
        if (!message.is_object() || method == message.end() || !method->is_string() || jsonrpc == message.end() ||
            !jsonrpc->is_string() || *jsonrpc != "2.0") {
            reply = errorReply(id, -32600, "Invalid request");
        } else {
            // A valid message without an id is a notification: it gets no reply and is not
            // dispatched. As this follows the checks above, a malformed message without an id
            // still gets an error.
            if (!hasID) return std::nullopt;
            const auto params = message.find("params");
            // dispatch() and callTool() look keys up with find() and expect an object, so missing
            // or positional parameters become an empty one.
            const Json parameters = params != message.end() && params->is_object() ? *params : Json::object();
            reply = dispatch(method->get<std::string>(), parameters, id);
        }
    }
    try {
        // The indent of -1 keeps the reply on one line, which the protocol needs because a line
        // feed ends a message; those inside strings are escaped. Invalid UTF-8 is replaced with
        // U+FFFD, where the default handler would throw and lose the reply.
        return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& error) {
        logger().error("A reply could not be written: %s", error.what());
        return std::nullopt;
    }
}

Json MCPServer::dispatch(const std::string& method, const Json& params, const Json& id) {
    if (method == "initialize") {
        // Starts from the first supported version and changes only on an exact match: a client
        // asking for 2024-11-05 gets it back, and one asking for an unknown version is offered
        // 2025-06-18.
        std::string version(supportedVersions.front());
        if (const auto it = params.find("protocolVersion"); it != params.end() && it->is_string())
            for (const auto supported : supportedVersions)
                if (*it == supported) version = supported;
        return resultReply(id, {{"protocolVersion", version},
                                {"capabilities", {{"tools", {{"listChanged", false}}}}},
                                {"serverInfo", {{"name", "vellacord"}, {"title", "Vellacord transcripts"}, {"version", version_}}},
                                {"instructions", instructions}});
    }
    if (method == "ping") return resultReply(id, Json::object());
    if (method == "tools/list") return resultReply(id, {{"tools", toolDefinitions()}});
    if (method == "tools/call") return callTool(params, id);
    return errorReply(id, -32601, "Method not found: " + cut80(method));
}

Json MCPServer::callTool(const Json& params, const Json& id) {
    const auto nameValue = params.find("name");
    const std::string name = nameValue != params.end() && nameValue->is_string() ? nameValue->get<std::string>() : "";
    // Unknown names are refused before the configuration is read. A tool added to this test also
    // needs its own branch below, because whatever is left at the end runs as get_transcript.
    if (name != "list_transcripts" && name != "search_transcripts" && name != "get_transcript")
        return errorReply(id, -32602, "Unknown tool: " + cut80(name));
    const auto argumentsValue = params.find("arguments");
    const Json arguments =
        argumentsValue != params.end() && argumentsValue->is_object() ? *argumentsValue : Json::object();
    const TranscriptLibrary library = refreshedLibrary();
    if (name == "list_transcripts") return resultReply(id, toolText(listText(library)));
    if (name == "search_transcripts") return resultReply(id, searchTool(library, arguments, relatedWords_));
    return resultReply(id, getTranscriptTool(library, arguments));
}

void MCPServer::run(int input, int output) {
    // Nothing is loaded ahead: the word lists behind name detection load when a document is
    // first prepared, which a library whose documents the prepared store holds never needs,
    // and the server ends as soon as its input does.
    std::string buffer;
    // True while the current line is already over the limit and its bytes are being dropped; the
    // error reply waits for its end.
    bool discarding = false;
    char chunk[1 << 16];
    // Having no reply to send counts as success; only a failed write returns false.
    const auto send = [&](const std::optional<std::string>& reply) {
        return !reply || writeAll(output, *reply + "\n");
    };
    for (;;) {
        const ssize_t count = ::read(input, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        // The end of input and a read error both stop the server. A last line without a line feed
        // is still answered, and one being dropped still gets its error.
        if (count <= 0) {
            if (discarding)
                send(lineTooLongReply());
            else if (!buffer.empty())
                send(handle(buffer));
            return;
        }
        // The bytes kept from earlier reads hold no line feed, so the search starts at the new
        // ones. Otherwise a long line would be scanned again with every chunk.
        std::size_t searchFrom = buffer.size();
        buffer.append(chunk, static_cast<std::size_t>(count));
        std::size_t start = 0;
        for (std::size_t end; (end = buffer.find('\n', searchFrom)) != std::string::npos; searchFrom = start) {
            bool written = true;
            // This line feed ends the line being dropped. It gets one error reply however many
            // chunks it covered, and the next line is handled normally.
            if (discarding) {
                written = send(lineTooLongReply());
                discarding = false;
            } else if (end - start > maxLineBytes) {
                // A line can pass the limit and end within the same chunk, before the check after
                // the loop sees it.
                written = send(lineTooLongReply());
            } else {
                // The view points into `buffer`, so the handled lines may be erased only after the
                // loop.
                written = send(handle(std::string_view(buffer).substr(start, end - start)));
            }
            if (!written) {
                logger().error("The reply could not be written; the server stops.");
                return;
            }
            start = end + 1;
        }
        // Removes all finished lines at once and keeps the unfinished rest at the front for the
        // next chunk.
        buffer.erase(0, start);
        // Bounds the memory: the buffer never holds more than maxLineBytes plus one chunk. A line
        // of exactly maxLineBytes is still accepted.
        if (buffer.size() > maxLineBytes) {
            buffer.clear();
            buffer.shrink_to_fit();
            discarding = true;
        }
    }
}

// An empty result means that the path is not valid UTF-8, so callers must check for it before
// showing or saving the text.
std::string MCPConfigSnippet::json(std::string_view executablePath) {
    try {
        // Writing the path as a JSON value adds the quotes and escapes any quote or backslash in
        // it. The strict handler throws on invalid UTF-8, so a path is never silently altered into
        // one that names another file.
        const std::string command = Json(std::string(executablePath)).dump(-1, ' ', false, Json::error_handler_t::strict);
        return "{\n  \"mcpServers\" : {\n    \"vellacord\" : {\n      \"args\" : [\n        \"--mcp\"\n      ],\n"
               "      \"command\" : " +
               command + "\n    }\n  }\n}";
    } catch (const std::exception&) {
        return "";
    }
}

} // namespace vellacord
