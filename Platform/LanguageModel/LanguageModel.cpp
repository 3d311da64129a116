/*
 * Talks to a language model server on this computer over HTTP and turns what comes back into text
 * or a GenerationError. respond() first asks the server for its model through listModels(), then
 * posts the prompt and schema and feeds the answer to a ChatAnswerReader, in pieces or whole. The
 * reader works in layers: bytes become lines, lines become events, and events add to the text
 * until a finish reason arrives. Failed statuses and errors inside a stream both end in
 * classifiedServerError(), which picks the kind of error. Every request address comes from
 * endpoint(), which accepts loopback hosts only.
 */
#include "Platform/LanguageModel/LanguageModel.hpp"
#include "Platform/LanguageModel/ChatAnswerReader.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Net/URLSession.hpp"

namespace platform {

namespace {

using nlohmann::json;

constexpr std::size_t maximumErrorBytes = 64 * 1024;
constexpr std::uint64_t maximumModelListBytes = 1024 * 1024;
constexpr std::string_view notReadySentence = "The local language model is not ready yet.";

/// Refuses every redirect: the request ends with the redirect answer itself.
class NoRedirects : public URLSessionDataDelegate {
public:
    std::optional<URLRequest> willPerformHTTPRedirection(URLSessionDataTask&, const HTTPURLResponse&,
                                                         URLRequest) override {
        // endpoint() checks the host of the address first asked; a redirect followed from there
        // could lead off this computer.
        return std::nullopt;
    }
};

std::shared_ptr<URLSession> localSession(std::chrono::milliseconds silence) {
    URLSessionConfiguration configuration;
    // At least one second whatever the caller asks for: 250 ms becomes 1.0, 30000 ms becomes 30.0.
    configuration.timeoutIntervalForRequest = std::max(1.0, static_cast<double>(silence.count()) / 1000.0);
    configuration.proxies = ProxySettings{}; // straight to the loopback address, never through a proxy
    configuration.maximumRedirects = 0;
    return URLSession::create(configuration, std::make_shared<NoRedirects>());
}

std::string lowerAsciiText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The codes that count as nobody answering. listModels() uses them as they are; respond() sets the
// timeout and the lost connection apart, because by then the server has already named its model.
bool isNoServerError(const URLError& error) {
    switch (error.code()) {
    case URLError::cannotConnectToHost:
    case URLError::cannotFindHost:
    case URLError::timedOut:
    case URLError::networkConnectionLost:
    case URLError::notConnectedToInternet: return true;
    default: return false;
    }
}

std::string noServerDetail(const std::string& address) {
    return "no local language model server answers at " + address;
}

/// The server's words about a failed request, and the error they amount to.
GenerationError classifiedServerError(int status, const json& error, std::string_view fallbackText) {
    std::string message, type, code;
    if (error.is_object()) {
        if (const auto it = error.find("message"); it != error.end() && it->is_string()) message = *it;
        if (const auto it = error.find("type"); it != error.end() && it->is_string()) type = *it;
        if (const auto it = error.find("code"); it != error.end()) {
            if (it->is_string()) code = *it;
            // Errors inside an answer come with status 0, and a numeric code then takes its place:
            // a code of 503 is treated like an HTTP 503. A real HTTP status is not overwritten.
            if (it->is_number_integer() && status == 0) status = it->get<int>();
        }
    } else if (error.is_string()) {
        message = error.get<std::string>();
    }
    if (message.empty()) message = std::string(fallbackText);
    if (message.empty()) message = "the server answered with status " + std::to_string(status);
    // Servers put the telling word in different fields, so all three are searched as one
    // lower-case text.
    const auto words = lowerAsciiText(message + " " + type + " " + code);
    const auto has = [&words](std::string_view part) { return words.find(part) != std::string::npos; };
    // Tested first, so a server still loading is reported as not ready whatever else its message
    // says. The caller gets the fixed sentence here and not the server's words.
    if (status == 503 || has("unavailable_error") || has("loading model"))
        return GenerationError(GenerationError::Kind::assetsUnavailable, std::string(notReadySentence));
    // Takes known codes as well as free wording: "The request exceeds the context size" holds both
    // "context" and "exceed" and so counts as a full context.
    if (has("context_length_exceeded") || has("exceed_context") ||
        (has("context") && (has("exceed") || has("too long") || has("too large"))))
        return GenerationError(GenerationError::Kind::exceededContextWindowSize, message);
    if (has("content_filter") || has("content_policy") || has("content filter"))
        return GenerationError(GenerationError::Kind::guardrailViolation, message);
    return GenerationError(GenerationError::Kind::failed, message);
}

/// An error answer: its JSON "error" when it has one, else its text.
GenerationError errorOfAnswer(int status, const std::string& body) {
    // With exceptions switched off, a body that is not JSON gives a discarded value; it is no
    // object, so the code goes on to the plain text below.
    const auto parsed = json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        if (const auto it = parsed.find("error"); it != parsed.end()) return classifiedServerError(status, *it, {});
        if (const auto it = parsed.find("message"); it != parsed.end() && it->is_string())
            return classifiedServerError(status, json(), it->get<std::string>());
    }
    // Trailing white space goes before the replacement, or the line break of "Not Found\n" would
    // turn into a question mark.
    std::string text = body.substr(0, 300);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // Only printable ASCII of an unknown answer reaches a message.
    std::replace_if(text.begin(), text.end(), [](char c) { return c < 0x20 || c > 0x7e; }, '?');
    return classifiedServerError(status, json(), text);
}

// What one probe found. Either `model` is set and `reason` and `error` are empty, or both of these
// are set and `model` is empty; `detail` is filled in both cases. availability() reads the reason,
// modelIdentifier() the error.
struct ModelListing {
    std::optional<SystemLanguageModel::UnavailableReason> reason;
    std::string detail;
    std::optional<GenerationError> error;
    std::string model;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The chat answer

namespace {

GenerationError answerTooLong() { return GenerationError(GenerationError::Kind::failed, "the model's answer was far too long"); }
GenerationError answerUnreadable() {
    return GenerationError(GenerationError::Kind::failed, "the server's answer could not be read");
}

} // namespace

// Joins the bytes to the unfinished line kept from the last call and hands on each line that is
// now complete. The pieces "data: {" and "}\n" give nothing at first and then the single line
// "data: {}".
void ChatAnswerReader::consume(std::string_view bytes) {
    // No line may be longer than the bound. The unread rest is an unfinished line: when these
    // bytes do not end it either, it is refused before it grows.
    if (buffer_.size() + bytes.size() > maximumBytes_ && bytes.find('\n') == std::string_view::npos) throw answerTooLong();
    buffer_ += bytes;
    std::size_t lineStart = 0;
    std::size_t lineEnd;
    while ((lineEnd = buffer_.find('\n', lineStart)) != std::string::npos) {
        std::string_view line(buffer_.data() + lineStart, lineEnd - lineStart);
        if (line.size() > maximumBytes_) throw answerTooLong();
        // Lines may end in CR LF. The CR is looked for only once the LF is there, so a cut between
        // the two does no harm.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        takeLine(line);
        lineStart = lineEnd + 1;
    }
    // Removed in one go after the loop, because the line views point into the buffer and the
    // offsets count from its start.
    buffer_.erase(0, lineStart);
    if (buffer_.size() > maximumBytes_) throw answerTooLong();
}

// Treats the end of the stream as the end of the last line and of the last event, so a server that
// leaves out the final line break or blank line is still understood. The text is moved out, so a
// reader serves one answer.
std::string ChatAnswerReader::finish() {
    if (!buffer_.empty()) {
        const std::string rest = std::exchange(buffer_, {});
        takeLine(rest);
    }
    dispatch();
    // Text without a finish reason of "stop" is an answer cut short and is refused, even when it
    // looks whole.
    if (!finished_) throw GenerationError(GenerationError::Kind::failed, "the model's answer ended before it was complete");
    return std::move(content_);
}

std::string ChatAnswerReader::whole(const std::string& body) {
    if (body.size() > maximumBytes_) throw answerTooLong();
    const auto parsed = json::parse(body, nullptr, false);
    if (!parsed.is_object()) throw answerUnreadable();
    // A completion sent whole has its text under "message" where a chunk has "delta"; the rest of
    // the shape is the same. finish() then makes the same completeness check as for a stream.
    takeCompletion(parsed, "message");
    return finish();
}

// Handles one line without its line end. A blank line closes the event, and a data line adds to
// it: "data: {}" and "data:{}" both add "{}", since a single space after the colon is not part of
// the value.
void ChatAnswerReader::takeLine(std::string_view line) {
    if (line.empty()) return dispatch();
    if (!line.starts_with("data:")) return; // comments, event names and ids carry nothing here
    line.remove_prefix(5);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    // An event's lines gather until a blank line: a server that never sends one must not make
    // them grow without end.
    if (data_.size() + line.size() + 1 > maximumBytes_) throw answerTooLong();
    if (!data_.empty()) data_ += '\n';
    data_ += line;
}

void ChatAnswerReader::dispatch() {
    if (data_.empty()) return;
    // Taken out before parsing, so the next event starts empty whichever way this one ends.
    const std::string data = std::exchange(data_, {});
    // The end marker does not make the answer complete by itself: a stream holding nothing else
    // still fails in finish().
    if (data == "[DONE]") return;
    if (finished_) return; // nothing after the end counts
    const auto event = json::parse(data, nullptr, false);
    if (!event.is_object()) throw answerUnreadable();
    takeCompletion(event, "delta");
}

// Takes in one completion or chunk, with `part` naming the member that holds the text. Missing or
// null members are passed over, as many chunks carry only some of them; a member of the wrong type
// makes the answer unreadable.
void ChatAnswerReader::takeCompletion(const json& completion, const char* part) {
    // Looked for first, because a server that fails in mid-stream has already sent status 200 and
    // can only report it here.
    if (const auto error = completion.find("error"); error != completion.end()) throw classifiedServerError(0, *error, {});
    const auto choices = completion.find("choices");
    if (choices == completion.end()) return;
    if (!choices->is_array()) throw answerUnreadable();
    // A chunk may come without choices, for instance one with usage figures; it adds nothing and
    // is no error.
    if (choices->empty()) return;
    const auto& choice = choices->front();
    if (!choice.is_object()) throw answerUnreadable();
    if (const auto message = choice.find(part); message != choice.end() && !message->is_null()) {
        if (!message->is_object()) throw answerUnreadable();
        // An empty refusal means there was none, so only one with text ends the answer.
        if (const auto refusal = message->find("refusal");
            refusal != message->end() && refusal->is_string() && !refusal->get<std::string>().empty())
            throw GenerationError(GenerationError::Kind::refusal, refusal->get<std::string>());
        if (const auto content = message->find("content"); content != message->end() && !content->is_null()) {
            if (!content->is_string()) throw answerUnreadable();
            // Added before the finish reason is read, so a chunk that brings both the last words
            // and "stop" keeps its words.
            content_ += content->get<std::string>();
            if (content_.size() > maximumBytes_) throw answerTooLong();
        }
    }
    const auto reason = choice.find("finish_reason");
    // Chunks in the middle of an answer have no reason yet; the text so far stays and reading goes
    // on.
    if (reason == choice.end() || reason->is_null()) return;
    if (!reason->is_string()) throw answerUnreadable();
    const auto why = reason->get<std::string>();
    if (why == "stop") {
        finished_ = true;
    } else if (why == "length") {
        // No limit on answer tokens is set, so only the context can have run out.
        throw GenerationError(GenerationError::Kind::exceededContextWindowSize,
                              "the model's context ran out before the answer was complete");
    } else if (why == "content_filter") {
        throw GenerationError(GenerationError::Kind::guardrailViolation, "the server's content filter stopped the answer");
    } else {
        throw GenerationError(GenerationError::Kind::failed, "the model stopped for an unexpected reason: " + why);
    }
}

GenerationError::GenerationError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}

SystemLanguageModel::SystemLanguageModel(std::string address, Timeouts timeouts)
    : address_(std::move(address)), timeouts_(timeouts) {}

// The environment variable wins over the stored setting, and the setting over the default; an
// empty value counts as not set. The address is returned unchecked, since endpoint() judges it on
// each use.
std::string SystemLanguageModel::configuredAddress(const UserDefaults& settings) {
    if (const char* variable = std::getenv(addressVariable); variable && *variable) return variable;
    if (auto stored = settings.stringForKey(addressSettingKey); stored && !stored->empty()) return *stored;
    return std::string(defaultAddress);
}

SystemLanguageModel SystemLanguageModel::configured(const UserDefaults& settings, Timeouts timeouts) {
    return SystemLanguageModel(configuredAddress(settings), timeouts);
}

std::optional<std::string> SystemLanguageModel::endpoint(std::string_view path) const {
    const auto components = URLComponents::parse(address_, URLSyntax::strict);
    if (!components || (components->scheme != "http" && components->scheme != "https") || components->query ||
        !isLoopbackHost(components->host) || address_.find('#') != std::string::npos)
        return std::nullopt;
    std::string base = components->scheme + "://" + hostForURL(components->host);
    if (components->port) base += ":" + std::to_string(*components->port);
    std::string prefix = components->path;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // An address given with the API's "/v1" names the same server.
    if (prefix.ends_with("/v1") && path.starts_with("/v1/")) prefix.resize(prefix.size() - 3);
    return base + prefix + std::string(path);
}

namespace {

// Asks the server for its models and takes the first. An unusable address, a failed connection and
// an error status come back inside the listing, so that availability() can report them without
// throwing.
ModelListing listModels(const SystemLanguageModel& model, const CancellationToken& token) {
    using Reason = SystemLanguageModel::UnavailableReason;
    ModelListing listing;
    const auto url = model.endpoint("/v1/models");
    if (!url) {
        listing.reason = Reason::addressUnusable;
        listing.detail = "the summary server address \"" + model.address() + "\" is not an address on this computer";
        listing.error = GenerationError(GenerationError::Kind::failed, listing.detail);
        return listing;
    }
    try {
        const auto session = localSession(model.timeouts().probe);
        const double probeSeconds = std::max(1.0, static_cast<double>(model.timeouts().probe.count()) / 1000.0);
        URLRequest request(*url, probeSeconds);
        request.setValue("application/json", "Accept");
        // A model list is a few kilobytes, and a probe is brief however the server sends it.
        request.maximumBodyBytes = maximumModelListBytes;
        // The deadline takes the probe time as it is, without the one-second floor of the idle
        // timeout: a probe of 500 ms has a deadline of 0.5 and an idle limit of 1.0.
        request.deadline = static_cast<double>(model.timeouts().probe.count()) / 1000.0;
        const auto [body, response] = session->data(request, token);
        if (response.statusCode != 200) {
            auto error = errorOfAnswer(response.statusCode, body);
            // A server that answers but is still loading its model gets a reason of its own, apart
            // from other failures.
            listing.reason =
                error.kind() == GenerationError::Kind::assetsUnavailable ? Reason::modelLoading : Reason::other;
            listing.detail = error.what();
            listing.error = std::move(error);
            return listing;
        }
        const auto parsed = json::parse(body, nullptr, false);
        // Points into `parsed`, which must therefore stay alive and unchanged while the list is
        // read.
        const json* list = nullptr;
        if (parsed.is_object())
            for (const char* key : {"data", "models"})
                if (const auto it = parsed.find(key); it != parsed.end() && it->is_array()) {
                    list = &*it;
                    break;
                }
        if (list && !list->empty() && list->front().is_object()) {
            const auto& first = list->front();
            // The first key with a non-empty string wins: an entry with an empty "id" and the
            // "name" "small" gives "small".
            for (const char* key : {"id", "model", "name"})
                if (const auto it = first.find(key); it != first.end() && it->is_string() && !it->get<std::string>().empty()) {
                    listing.model = it->get<std::string>();
                    listing.detail = listing.model;
                    return listing;
                }
        }
        // Reached when the status was 200 but the body is not JSON, has no list, or its first
        // entry has no usable name.
        listing.reason = Reason::other;
        listing.detail = "the server at " + model.address() + " lists no model";
        listing.error = GenerationError(GenerationError::Kind::failed, listing.detail);
    } catch (const URLError& error) {
        // Stopping a request can itself surface as a URLError, so cancellation is checked first
        // and is not reported as a missing server.
        token.checkCancellation();
        listing.reason = isNoServerError(error) ? Reason::noServer : Reason::other;
        listing.detail = isNoServerError(error) ? noServerDetail(model.address()) : std::string(error.what());
        listing.error = GenerationError(GenerationError::Kind::failed, listing.detail);
    }
    return listing;
}

} // namespace

SystemLanguageModel::Availability SystemLanguageModel::availability(const CancellationToken& token) const {
    auto listing = listModels(*this, token);
    // An empty reason means a model is ready, and the detail is then its name.
    return Availability{listing.reason, std::move(listing.detail)};
}

std::string SystemLanguageModel::modelIdentifier(const CancellationToken& token) const {
    auto listing = listModels(*this, token);
    if (listing.error) throw *listing.error;
    return listing.model;
}

LanguageModelSession::LanguageModelSession(SystemLanguageModel model, std::string instructions)
    : model_(std::move(model)), instructions_(std::move(instructions)) {}

std::string LanguageModelSession::promptWithSchema(const std::string& prompt, const GenerationSchema& schema) {
    return prompt + "\n\nAnswer with JSON that follows this schema:\n" + schema.jsonSchema;
}

// Sends one prompt and returns the whole answer text. The order is fixed: the model's name must be
// known before the body is built, and asking for it also shows that the address is usable and the
// server is up.
std::string LanguageModelSession::respond(const std::string& prompt, const GenerationSchema& schema,
                                          bool includeSchemaInPrompt, const GenerationOptions& options,
                                          const CancellationToken& token) const {
    token.checkCancellation();
    const auto modelName = model_.modelIdentifier(token);
    const auto schemaJson = json::parse(schema.jsonSchema, nullptr, false);
    // A broken schema is a mistake of the caller and not of the server, hence another exception
    // type than GenerationError; nothing has been posted yet.
    if (schemaJson.is_discarded()) throw std::invalid_argument("GenerationSchema: the schema is not JSON");
    // The schema goes in as parsed JSON and not as a string, because the server expects an object
    // there. The prompt can carry it as text too, for the model itself to read.
    json body = {
        {"model", modelName},
        {"messages",
         json::array({{{"role", "system"}, {"content", instructions_}},
                      {{"role", "user"}, {"content", includeSchemaInPrompt ? promptWithSchema(prompt, schema) : prompt}}})},
        {"stream", true},
        {"response_format",
         {{"type", "json_schema"}, {"json_schema", {{"name", schema.name}, {"strict", true}, {"schema", schemaJson}}}}},
    };
    if (options.greedy) body["temperature"] = 0;

    // Dereferenced without a check because modelIdentifier() has already thrown for an address
    // endpoint() refuses, and the refusal does not depend on the path.
    URLRequest request(*model_.endpoint("/v1/chat/completions"));
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.setValue("text/event-stream", "Accept");
    request.httpBody = body.dump();

    // Uses the silence limit and not the shorter-lived probe time; this request sets no deadline
    // of its own, as a long answer may take a while to arrive.
    const auto session = localSession(model_.timeouts().silence);
    ChatAnswerReader reader;
    try {
        auto [stream, response] = session->bytes(request, token);
        std::string chunk;
        if (response.statusCode != 200) {
            std::string answer;
            while (answer.size() < maximumErrorBytes && stream->next(chunk)) answer += chunk;
            throw errorOfAnswer(response.statusCode, answer);
        }
        // The header may carry parameters and any letter case, so "Application/JSON;
        // charset=utf-8" must count as JSON too. A missing header leaves an empty text, and the
        // answer is read as a stream.
        const auto type = lowerAsciiText(response.value("Content-Type").value_or(""));
        if (type.starts_with("application/json")) {
            std::string answer;
            while (stream->next(chunk)) {
                answer += chunk;
                // Checked as the pieces arrive, since the check in whole() would come only after
                // everything had been gathered in memory.
                if (answer.size() > ChatAnswerReader::defaultMaximumBytes) throw answerTooLong();
            }
            return reader.whole(answer);
        }
        while (stream->next(chunk)) reader.consume(chunk);
        return reader.finish();
    } catch (const URLError& error) {
        token.checkCancellation();
        // The model was listed a moment ago, so a timeout or lost connection here means that an
        // answer broke off; only the remaining codes say that no server is there.
        if (isNoServerError(error) && error.code() != URLError::networkConnectionLost && error.code() != URLError::timedOut)
            throw GenerationError(GenerationError::Kind::failed, noServerDetail(model_.address()));
        if (error.code() == URLError::timedOut)
            throw GenerationError(GenerationError::Kind::failed, "the local language model stopped answering");
        throw GenerationError(GenerationError::Kind::failed, "the connection to the local language model broke off (" +
                                                                 std::string(error.what()) + ")");
    }
}

} // namespace platform
