#pragma once
// The calling applications that call detection knows, and how a microphone client's identifier
// is matched to one of them.

#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace vellacord {

struct CallApp {
    /// Stable lower-case key; used in notification identifiers and for ordering.
    std::string id;
    /// The name shown to the user.
    std::string name;
    /// Identifiers of the application and its helper processes, in the order they are tried:
    /// macOS bundle identifiers first, then process binaries and Flatpak application ids.
    std::vector<std::string> bundleIDs;

    bool operator==(const CallApp&) const = default;
    auto operator<=>(const CallApp&) const = default;

    /// Zoom, Microsoft Teams, FaceTime, Webex and Slack, in that order (the first row that
    /// matches wins).
    static const std::vector<CallApp>& known();
    /// The first known application one of whose identifiers equals `bundleID` or is followed in
    /// it by a full stop ("us.zoom.xos.helper" is Zoom). Case-sensitive; nothing for "".
    static std::optional<CallApp> match(const std::string& bundleID);
};

} // namespace vellacord
