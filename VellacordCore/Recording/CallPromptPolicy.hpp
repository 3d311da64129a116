#pragma once
// When to ask the user whether to record a call: after a calling application has used the
// microphone for `debounce` seconds, once per call, never for a call that began while a
// recording ran, later while the user dictates; a gap shorter than `release` seconds is the same
// call. A plain value without clock or threads: its owner passes the time (seconds on one
// monotonic clock) and serialises the calls.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VellacordCore/Recording/CallApp.hpp"

namespace vellacord {

class CallPromptPolicy {
public:
    struct Outcome {
        /// Applications to ask about now, by ascending id.
        std::vector<CallApp> prompts;
        /// Evaluate again after this many seconds: an application is still inside its debounce.
        std::optional<double> recheckAfter;

        bool operator==(const Outcome&) const = default;
    };

    CallPromptPolicy(double debounce, double release) : debounce(debounce), release(release) {}

    Outcome evaluate(const std::set<CallApp>& active, double now, bool isRecording, bool isDictating);
    /// Forgets every call; `debounce` and `release` stay.
    void reset() { states_.clear(); }

    double debounce;
    double release;

private:
    struct State {
        double firstSeen = 0;
        std::optional<double> absentSince;
        bool handled = false;
    };
    std::map<std::string, State> states_;
};

} // namespace vellacord
