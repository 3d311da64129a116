// Call detection's decisions: which application a microphone client is, and when to ask.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "VellacordCore/Recording/CallPromptPolicy.hpp"

namespace vellacord {
namespace {

// An identifier matches when it equals a listed one or continues it with a full stop:
// com.microsoft.teams2.helper matches, com.microsoft.teamsx does not. Case matters, as the two
// spellings of FaceTime show.
TEST(CallApp, MatchesExactlyOrByFullStopPrefix) {
    const struct {
        std::string identifier;
        std::optional<std::string> app;
    } cases[] = {
        {"us.zoom.xos", "zoom"},
        {"com.microsoft.teams2", "teams"},
        {"com.microsoft.teams2.helper", "teams"},
        {"com.microsoft.teamsx", std::nullopt},
        {"com.apple.avconferenced", "facetime"},
        {"com.apple.FaceTime", "facetime"},
        {"com.apple.facetime", std::nullopt},
        {"", std::nullopt},
        {"Cisco-Systems.Spark.Helper", "webex"},
        {"com.tinyspeck.slackmacgap", "slack"},
        // Linux identifiers: process binaries and Flatpak application ids.
        {"zoom", "zoom"},
        {"us.zoom.Zoom", "zoom"},
        {"zoomer", std::nullopt},
        {"teams-for-linux", "teams"},
        {"CiscoCollabHost", "webex"},
        {"com.slack.Slack", "slack"},
        {"parecord", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = CallApp::match(c.identifier);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.app) << c.identifier;
    }
    std::vector<std::string> ids;
    for (const auto& app : CallApp::known()) ids.push_back(app.id);
    // This is the order of the table, which the index 1 below relies on. Prompts are ordered by id
    // instead, where facetime would come first.
    EXPECT_EQ(ids, (std::vector<std::string>{"zoom", "teams", "facetime", "webex", "slack"}));
    EXPECT_EQ(CallApp::known()[1].name, "Microsoft Teams");
    EXPECT_EQ(CallApp::known()[1].bundleIDs[0], "com.microsoft.teams") << "the macOS identifiers come first";
}

// Throws on an unknown id, so a misspelt script fails loudly instead of running with an
// application missing.
CallApp knownCallApp(const std::string& id) {
    for (const auto& known : CallApp::known())
        if (known.id == id) return known;
    throw std::invalid_argument("no call application " + id);
}

// One evaluation of a scripted run and what it must return.
struct PolicyStep {
    double at;
    std::set<std::string> active;
    std::vector<std::string> prompts;
    // Seconds from this step and not a time on the clock: a call first seen at 20 and evaluated at
    // 21.5 expects 0.5. Empty means that no recheck is wanted.
    std::optional<double> recheck;
    bool recording = false;
    bool dictating = false;
};

// Feeds all steps to one policy, so each step depends on the state the earlier ones left and their
// times must not go backwards.
void runPolicyScript(const std::string& name, const std::vector<PolicyStep>& steps) {
    // A debounce of 2 seconds and a release of 3, on which the numbers in the scripts are based.
    CallPromptPolicy policy(2, 3);
    for (const auto& step : steps) {
        std::set<CallApp> active;
        for (const auto& id : step.active) active.insert(knownCallApp(id));
        const auto outcome = policy.evaluate(active, step.at, step.recording, step.dictating);
        std::vector<std::string> prompted;
        for (const auto& a : outcome.prompts) prompted.push_back(a.id);
        EXPECT_EQ(prompted, step.prompts) << name << " at " << step.at;
        // Presence is compared first, so that neither optional is read while empty.
        EXPECT_EQ(outcome.recheckAfter.has_value(), step.recheck.has_value()) << name << " at " << step.at;
        if (outcome.recheckAfter && step.recheck) {
            // Differences such as 2 - 1.7 are not exact in binary, hence the tolerance.
            EXPECT_NEAR(*outcome.recheckAfter, *step.recheck, 1e-9) << name << " at " << step.at;
        }
    }
}

// Each step lists time, active ids, expected prompts, expected recheck, then recording and
// dictating. The release runs from the evaluation that first finds the application gone, not from
// its last sighting: seen at 2, missing at 10 and back at 12 is a gap of 2 and the same call,
// while back at 13 is a gap of 3 and a new one.
TEST(CallPromptPolicy, Transitions) {
    const std::set<std::string> zoom{"zoom"}, none{};
    const struct {
        std::string name;
        std::vector<PolicyStep> steps;
    } scripts[] = {
        {"debounce, then one prompt per call",
         {{0, zoom, {}, 2.0}, {2.05, zoom, {"zoom"}, {}}, {3, zoom, {}, {}}, {9, zoom, {}, {}}}},
        {"exactly the debounce prompts", {{0, zoom, {}, 2.0}, {2, zoom, {"zoom"}, {}}}},
        {"a short use never prompts", {{0, zoom, {}, 2.0}, {1, none, {}, {}}, {5, none, {}, {}}}},
        {"a short gap keeps the first sighting", {{0, zoom, {}, 2.0}, {1, none, {}, {}}, {2.5, zoom, {"zoom"}, {}}}},
        {"a short gap after a prompt is the same call",
         {{0, zoom, {}, 2.0}, {2, zoom, {"zoom"}, {}}, {10, none, {}, {}}, {12, zoom, {}, {}}}},
        {"a state expires at an evaluation, and the next use is a new call",
         {{0, zoom, {}, 2.0}, {2, zoom, {"zoom"}, {}}, {10, none, {}, {}}, {11, none, {}, {}},
          {13, none, {}, {}}, {20, zoom, {}, 2.0}, {21.5, zoom, {}, 0.5}, {22, zoom, {"zoom"}, {}}}},
        {"a long gap noticed on return starts a new debounce",
         {{0, zoom, {}, 2.0}, {2, zoom, {"zoom"}, {}}, {10, none, {}, {}}, {14, zoom, {}, 2.0}, {16, zoom, {"zoom"}, {}}}},
        {"exactly the release forgets",
         {{0, zoom, {}, 2.0}, {2, zoom, {"zoom"}, {}}, {10, none, {}, {}}, {13, zoom, {}, 2.0}}},
        {"a call that began while recording is never asked about",
         {{0, zoom, {}, {}, true}, {5, zoom, {}, {}}, {6, none, {}, {}}, {8, zoom, {}, {}}, {30, zoom, {}, {}}}},
        {"recording ends, the call ends, a new call is asked about",
         {{0, zoom, {}, {}, true}, {5, none, {}, {}}, {8, zoom, {}, 2.0}, {10, zoom, {"zoom"}, {}}}},
        {"dictation postpones without rechecks",
         {{0, zoom, {}, {}, false, true}, {1.5, zoom, {}, {}, false, true}, {1.7, zoom, {}, 0.3}, {3, zoom, {"zoom"}, {}}}},
        {"recording wins over dictation",
         {{0, zoom, {}, {}, true, true}, {4, zoom, {}, {}}}},
        {"together: by id, and the nearest recheck",
         {{0, {"webex"}, {}, 2.0}, {1, {"webex", "teams"}, {}, 1.0}, {2, {"webex", "teams"}, {"webex"}, 1.0},
          {3, {"teams", "webex"}, {"teams"}, {}}}},
        {"both at once are asked about teams first", {{0, {"webex", "teams"}, {}, 2.0}, {2, {"teams", "webex"}, {"teams", "webex"}, {}}}},
        {"nothing active", {{0, none, {}, {}}}},
    };
    // Each script gets a fresh policy. With several calls waiting, the nearest recheck wins: webex
    // seen at 0 and teams at 1 leave 1 and 2 seconds at time 1, so 1 is returned; at 2 webex is
    // asked about and teams has 1 second left.
    for (const auto& script : scripts) runPolicyScript(script.name, script.steps);
}

TEST(CallPromptPolicy, ResetForgetsHandledCalls) {
    CallPromptPolicy policy(2, 3);
    const std::set<CallApp> zoom{knownCallApp("zoom")};
    policy.evaluate(zoom, 0, false, false);
    EXPECT_EQ(policy.evaluate(zoom, 2, false, false).prompts.size(), 1u);
    policy.reset();
    // Without the reset this would be the call already asked about, with neither prompt nor
    // recheck. Now 3 is a first sighting, so the full 2 seconds are due and the prompt comes at 5.
    EXPECT_EQ(policy.evaluate(zoom, 3, false, false), (CallPromptPolicy::Outcome{{}, 2.0}));
    EXPECT_EQ(policy.evaluate(zoom, 5, false, false).prompts.size(), 1u);
    EXPECT_EQ(policy.debounce, 2);
    EXPECT_EQ(policy.release, 3);
}

TEST(CallPromptPolicy, NoDebounceAsksAtOnce) {
    CallPromptPolicy policy(0, 3);
    // With a debounce of zero, the evaluation that first sees the call already meets the
    // threshold.
    EXPECT_EQ(policy.evaluate({knownCallApp("zoom")}, 7, false, false).prompts.size(), 1u);
}

} // namespace
} // namespace vellacord
