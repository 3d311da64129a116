/*
 * Follows each calling application by id from its first sighting and reports those whose
 * microphone use has outlasted the debounce. An evaluation first ages the applications that have
 * gone, then walks the active ones in id order. What it learns stays in states_, so the result
 * depends on the earlier calls and on times that do not run backwards.
 */
#include "VellacordCore/Recording/CallPromptPolicy.hpp"

#include <algorithm>

namespace vellacord {

CallPromptPolicy::Outcome CallPromptPolicy::evaluate(const std::set<CallApp>& active, double now, bool isRecording,
                                                     bool isDictating) {
    std::set<std::string> ids;
    for (const auto& app : active) ids.insert(app.id);

    // Applications no longer active: mark them absent, and forget a call absent long enough.
    for (auto it = states_.begin(); it != states_.end();) {
        State& state = it->second;
        if (ids.count(it->first)) {
            ++it;
        } else if (!state.absentSince) {
            state.absentSince = now;
            ++it;
        } else if (now - *state.absentSince >= release) {
            it = states_.erase(it);
        } else {
            ++it;
        }
    }

    std::vector<const CallApp*> sorted;
    for (const auto& app : active) sorted.push_back(&app);
    std::stable_sort(sorted.begin(), sorted.end(), [](const CallApp* a, const CallApp* b) { return a->id < b->id; });

    Outcome outcome;
    for (const CallApp* app : sorted) {
        auto found = states_.find(app->id);
        // The loop above skips active applications, so a long gap with no evaluation in it shows
        // only here. With release 3, absent since 10 and back at 13.5 is a new call.
        if (found != states_.end() && found->second.absentSince && now - *found->second.absentSince >= release) {
            states_.erase(found);
            found = states_.end();
        }
        if (found != states_.end() && found->second.handled) {
            found->second.absentSince.reset();
            continue;
        }
        const double firstSeen = found != states_.end() ? found->second.firstSeen : now;
        State& state = states_[app->id];
        state = State{firstSeen, std::nullopt, false};
        // Counts as handled, so no prompt follows when the recording ends.
        if (isRecording) {
            state.handled = true;
            continue;
        }
        // Stays unhandled and requests no recheck: the prompt waits for the next evaluation after
        // dictation.
        if (isDictating) continue;
        const double elapsed = now - firstSeen;
        if (elapsed >= debounce) {
            outcome.prompts.push_back(*app);
            state.handled = true;
        } else {
            const double remaining = debounce - elapsed;
            if (!outcome.recheckAfter || remaining < *outcome.recheckAfter) outcome.recheckAfter = remaining;
        }
    }
    return outcome;
}

} // namespace vellacord
