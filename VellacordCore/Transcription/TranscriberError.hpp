#pragma once
// The error the speech engines and the audio decoding throw when a file cannot be read, a locale
// is not supported or a model is not installed.

#include <stdexcept>
#include <string>

namespace vellacord {

class TranscriberError : public std::runtime_error {
public:
    enum class Kind { unsupportedLocale, cannotRead, modelMissing };

    /// The speech analyzer offers no locale equivalent to the requested one.
    static TranscriberError unsupportedLocale(const std::string& identifier);
    /// The audio file is not readable, or decoding it to samples failed.
    static TranscriberError cannotRead(const std::string& path);
    /// The engine's model is not installed; `text` names the model and the remedy.
    static TranscriberError modelMissing(const std::string& text);

    Kind kind() const { return kind_; }
    /// The case's payload: the locale identifier, the path or the model text.
    const std::string& detail() const { return detail_; }
    /// The user-facing sentence (what() returns the same).
    std::string description() const { return what(); }

private:
    TranscriberError(Kind kind, std::string detail, const std::string& sentence);

    Kind kind_;
    std::string detail_;
};

} // namespace vellacord
