#pragma once
// The user's choice to receive beta releases, as the set of extra update channels.

#include <set>
#include <string>
#include <string_view>

namespace platform {
class UserDefaults;
}

namespace vellacord {

struct BetaUpdates {
    static constexpr std::string_view defaultsKey = "getBetaUpdates";
    static constexpr std::string_view channel = "beta";

    /// {"beta"} when opted in, else empty (the default channel only).
    static std::set<std::string> allowedChannels(bool optedIn);
    static std::set<std::string> allowedChannels(const platform::UserDefaults& defaults);
};

} // namespace vellacord
