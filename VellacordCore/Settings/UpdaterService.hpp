#pragma once
// The application's link to its update check: an updater exists only when the build names an
// update feed; the user's automatic-check and beta choices, and the manual check, go through here.
//
// Confinement: main queue.

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Update/Updater.hpp"
#include "VellacordCore/Settings/ChangeObservers.hpp"

namespace platform {
class Bundle;
class UserDefaults;
} // namespace platform

namespace vellacord {

class UpdaterService : public platform::UpdaterDelegate, public std::enable_shared_from_this<UpdaterService> {
public:
    /// Bundle values: the feed's address and the build's channel token.
    static constexpr std::string_view feedURLKey = "VCUpdateFeedURL";
    static constexpr std::string_view channelTokenKey = "VCUpdateChannelToken";
    /// The header that carries the channel token on feed requests.
    static constexpr std::string_view channelHeader = "X-Vellacord-Channel";

    struct Options {
        /// Where "getBetaUpdates" and the updater's own settings live; by default the standard store.
        platform::UserDefaults* defaults = nullptr;
        std::shared_ptr<platform::UpdateUserDriver> userDriver;
        std::shared_ptr<platform::MainQueue> mainQueue;
        /// Where checks run (tests); by default the updater's own queue.
        std::shared_ptr<platform::Executor> background;
        /// Seconds since 1970 (tests); by default the system clock.
        std::function<double()> now;
    };

    /// Without a feed address (missing, not text, or empty) the service has no updater for the
    /// whole run. Otherwise the updater is made, given the channel header when the token is
    /// set, and started; a start that fails is logged and the updater kept.
    static std::shared_ptr<UpdaterService> make(const platform::Bundle& bundle, Options options);
    static std::shared_ptr<UpdaterService> make(const platform::Bundle& bundle) { return make(bundle, Options()); }
    /// The application's service over the main bundle, made on first use.
    static UpdaterService& shared();
    /// The user driver the shared service shows its checks with; only before its first use.
    static void configureShared(std::shared_ptr<platform::UpdateUserDriver> userDriver);

    /// The updater; none when the build names no update feed.
    platform::Updater* controller() const { return controller_.get(); }
    ChangeObservers& observers() { return observers_; }

    /// The updater's automatic-check setting; false without an updater (writes are then dropped).
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool enabled);
    /// "getBetaUpdates"; a change restarts the update cycle so the next check uses it.
    bool betaUpdates() const;
    void setBetaUpdates(bool enabled);
    /// A check the user asked for; nothing without an updater.
    void checkForUpdates();

    /// {"beta"} while "getBetaUpdates" is on, else none; read afresh every time.
    std::set<std::string> allowedChannels() override;

private:
    explicit UpdaterService(platform::UserDefaults& defaults) : defaults_(&defaults) {}

    platform::UserDefaults* defaults_;
    std::shared_ptr<platform::Updater> controller_;
    ChangeObservers observers_;
};

} // namespace vellacord
