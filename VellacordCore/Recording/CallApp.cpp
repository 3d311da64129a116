/*
 * Looks a microphone client's identifier up in a fixed table, row by row and identifier by
 * identifier, and returns a copy of the first row that fits.
 */
#include "VellacordCore/Recording/CallApp.hpp"

namespace vellacord {

const std::vector<CallApp>& CallApp::known() {
    static const std::vector<CallApp> table = {
        {"zoom", "Zoom", {"us.zoom.xos", "zoom", "us.zoom.Zoom"}},
        {"teams", "Microsoft Teams",
         {"com.microsoft.teams", "com.microsoft.teams2", "teams", "teams-for-linux",
          "com.github.IsmaelMartinez.teams_for_linux"}},
        {"facetime", "FaceTime", {"com.apple.FaceTime", "com.apple.avconferenced"}},
        {"webex", "Webex",
         {"Cisco-Systems.Spark", "com.cisco.webexmeetingsapp", "com.webex.meetingmanager", "com.cisco.webex.meetings",
          "CiscoCollabHost", "webex"}},
        {"slack", "Slack", {"com.tinyspeck.slackmacgap", "slack", "com.slack.Slack"}},
    };
    return table;
}

std::optional<CallApp> CallApp::match(const std::string& bundleID) {
    for (const auto& app : known())
        for (const auto& entry : app.bundleIDs) {
            if (bundleID == entry) return app;
            // The character behind the prefix must be a full stop, so "zoom.helper" fits "zoom"
            // but "zoomer" does not. For the same reason "com.microsoft.teams2" needs its own
            // entry beside "com.microsoft.teams".
            if (bundleID.size() > entry.size() && bundleID.compare(0, entry.size(), entry) == 0 &&
                bundleID[entry.size()] == '.')
                return app;
        }
    return std::nullopt;
}

} // namespace vellacord
