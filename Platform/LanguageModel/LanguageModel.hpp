#pragma once
// The language model on this computer: a chat server speaking the OpenAI chat-completions
// protocol (llama.cpp's llama-server, for instance) that the user runs at a loopback address.
//
// Transcripts never leave the computer: an address whose host is not a loopback one is refused
// before anything is sent, proxies are never used, and a redirect is never followed.
//
// `SystemLanguageModel` names the server and reports whether it can be used; a
// `LanguageModelSession` sends one prompt with fixed instructions, asks for an answer that
// follows a JSON schema, reads the answer as a stream of server-sent events (so that
// cancelling ends the request at once) and returns its whole text. Failures are
// `GenerationError`s sorted the way the callers need them.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Dispatch/Cancellation.hpp"

namespace platform {

class UserDefaults;

/// Why a generation failed.
class GenerationError : public std::runtime_error {
public:
    enum class Kind {
        /// The prompt and answer do not fit the model's context.
        exceededContextWindowSize,
        /// The server is still loading its model.
        assetsUnavailable,
        /// The server's content filter stopped the answer.
        guardrailViolation,
        /// The model refused to answer.
        refusal,
        /// Anything else; the message says what.
        failed,
    };

    GenerationError(Kind kind, std::string message);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// The JSON schema an answer must follow: a name and the schema as JSON text.
struct GenerationSchema {
    std::string name;
    std::string jsonSchema;
};

/// Sampling of one generation: greedy means temperature 0. No limit on answer tokens is set.
struct GenerationOptions {
    bool greedy = true;
};

struct LanguageModelTimeouts {
    /// The availability probe (and the model list fetched before each generation): the most
    /// it may take in all.
    std::chrono::milliseconds probe{3000};
    /// How long a generation may go without receiving anything (a local model on a CPU may
    /// think for minutes before the first word of a long prompt).
    std::chrono::milliseconds silence{std::chrono::minutes(10)};
};

class SystemLanguageModel {
public:
    static constexpr std::string_view defaultAddress = "http://127.0.0.1:8080";
    /// The user setting holding the server's address.
    static constexpr std::string_view addressSettingKey = "summaryServer";
    /// The environment variable that overrides the setting.
    static constexpr const char* addressVariable = "VELLACORD_SUMMARY_SERVER";

    enum class UnavailableReason {
        /// The address is not a usable http address of this computer.
        addressUnusable,
        /// Nothing answers at the address.
        noServer,
        /// The server answers but its model is still loading.
        modelLoading,
        other,
    };

    struct Availability {
        /// Absent when the model can be used.
        std::optional<UnavailableReason> reason;
        /// What was found, for the log: the model's name, or what went wrong.
        std::string detail;
        bool isAvailable() const { return !reason; }
    };

    using Timeouts = LanguageModelTimeouts;

    explicit SystemLanguageModel(std::string address, Timeouts timeouts = {});

    /// The server of the user's settings: `VELLACORD_SUMMARY_SERVER` when set and not empty,
    /// else the setting "summaryServer" when not empty, else the default address.
    static SystemLanguageModel configured(const UserDefaults& settings, Timeouts timeouts = {});
    static std::string configuredAddress(const UserDefaults& settings);

    const std::string& address() const { return address_; }
    const Timeouts& timeouts() const { return timeouts_; }

    /// Asks the server for its model list, briefly; read afresh on every call.
    Availability availability(const CancellationToken& token = {}) const;

    /// The first model the server lists. Throws GenerationError, or CancellationError.
    std::string modelIdentifier(const CancellationToken& token = {}) const;

    /// The server's address for `path` (such as "/v1/models"); none when the address is unusable.
    std::optional<std::string> endpoint(std::string_view path) const;

private:
    std::string address_;
    Timeouts timeouts_;
};

class LanguageModelSession {
public:
    LanguageModelSession(SystemLanguageModel model, std::string instructions);

    /// Sends the instructions and the prompt (with the schema appended when asked), requires an
    /// answer following the schema and returns the whole answer text once it has ended.
    /// Throws GenerationError, or CancellationError once `token` is cancelled (the connection
    /// is closed at once).
    std::string respond(const std::string& prompt, const GenerationSchema& schema, bool includeSchemaInPrompt,
                        const GenerationOptions& options, const CancellationToken& token = {}) const;

    /// The user message sent for a prompt.
    static std::string promptWithSchema(const std::string& prompt, const GenerationSchema& schema);

private:
    SystemLanguageModel model_;
    std::string instructions_;
};

} // namespace platform
