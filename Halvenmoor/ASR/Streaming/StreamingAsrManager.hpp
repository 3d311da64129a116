#pragma once
// The one interface every streaming recognizer offers, so a client can load a recognizer, feed it
// audio and collect its text without knowing which engine family serves it; and three optional
// provider interfaces through which a recognizer reports per-token and per-utterance details. A
// caller that wants those details tests the recognizer for the provider (dynamic_cast, or the
// helpers at the end of this file).
//
// Every implementation is an actor: its operations run one at a time. "Asynchronous" operations
// are blocking calls meant to run off the UI thread. The partial-transcript callback is called
// from inside those operations (never under the recognizer's lock, so it may call back into the
// recognizer), on whatever thread runs them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class PCMBuffer;
}

namespace halvenmoor {

/// Receives a recognizer's text; callable from any thread.
using StreamingTranscriptCallback = std::function<void(const std::string& text)>;

class StreamingAsrManager {
public:
    virtual ~StreamingAsrManager();

    /// The model's name for people.
    virtual std::string displayName() const = 0;
    /// Makes the recognizer ready with its own default model folder and configuration,
    /// downloading its models first when they are missing.
    virtual void loadModels() = 0;
    /// Adds a PCM buffer of any sample rate, channel count and sample format to the recognizer's
    /// buffer as 16 kHz mono samples, without decoding. A conversion error is thrown and nothing
    /// is appended.
    virtual void appendAudio(const platform::PCMBuffer& buffer) = 0;
    /// Decodes what is buffered (a streaming recognizer its whole chunks; an offline one nothing).
    virtual void processBufferedAudio() = 0;
    /// Decodes what is left and returns the transcript text.
    virtual std::string finish() = 0;
    /// Prepares for a new, independent stream with the same models.
    virtual void reset() = 0;
    /// Releases the models and state.
    virtual void cleanup() = 0;
    /// Registers the callback that receives the text as it changes (each recognizer decides when).
    virtual void setPartialTranscriptCallback(StreamingTranscriptCallback callback) = 0;
    /// The current text of the stream.
    virtual std::string getPartialTranscript() = 0;
};

/// The time in ms of each token of the stream.
class StreamingAsrTokenTimestampProvider {
public:
    virtual ~StreamingAsrTokenTimestampProvider();
    virtual std::vector<std::int64_t> getTokenTimestampsMs() = 0;
};

/// The vocabulary piece of each token of the stream.
class StreamingAsrRawTokenProvider {
public:
    virtual ~StreamingAsrRawTokenProvider();
    virtual std::vector<std::string> getRawTokenStrings() = 0;
};

/// The time in ms of each confirmed end of utterance of the stream.
class StreamingAsrEouProvider {
public:
    virtual ~StreamingAsrEouProvider();
    virtual std::vector<std::int64_t> getEouTimestampsMs() = 0;
};

/// The recognizer as a provider, or nullptr when it offers no such details.
StreamingAsrTokenTimestampProvider* tokenTimestampProvider(StreamingAsrManager& manager);
StreamingAsrRawTokenProvider* rawTokenProvider(StreamingAsrManager& manager);
StreamingAsrEouProvider* eouProvider(StreamingAsrManager& manager);

} // namespace halvenmoor
