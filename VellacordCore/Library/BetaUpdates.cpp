/*
 * Turns the stored opt-in flag into the set of extra update channels; the overload taking defaults
 * delegates to the other.
 */
#include "VellacordCore/Library/BetaUpdates.hpp"

#include "Platform/Foundation/UserDefaults.hpp"

namespace vellacord {

std::set<std::string> BetaUpdates::allowedChannels(bool optedIn) {
    if (!optedIn) return {};
    return {std::string(channel)};
}

std::set<std::string> BetaUpdates::allowedChannels(const platform::UserDefaults& defaults) {
    return allowedChannels(defaults.boolForKey(defaultsKey));
}

} // namespace vellacord
