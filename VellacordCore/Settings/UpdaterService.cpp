/*
 * Connects the user's update choices to the platform updater. make reads the feed address from the
 * bundle and, without one, returns a service whose controller_ stays null; the methods that reach
 * the updater test that pointer first. The updater gets the service as its delegate and can ask it
 * for the allowed channels. The beta choice is kept in the user defaults, so it can be read and
 * changed without an updater.
 */
#include "VellacordCore/Settings/UpdaterService.hpp"

#include <mutex>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Library/BetaUpdates.hpp"

namespace vellacord {
namespace {

std::mutex updaterSharedMutex;
std::shared_ptr<platform::UpdateUserDriver>& updaterSharedDriver() {
    static std::shared_ptr<platform::UpdateUserDriver> driver;
    return driver;
}

const platform::Logger& updaterServiceLogger() {
    static const platform::Logger instance("llc.kestravine.vellacord", "Updater");
    return instance;
}

} // namespace

std::shared_ptr<UpdaterService> UpdaterService::make(const platform::Bundle& bundle, Options options) {
    // The service and the updater options keep this store as a plain pointer, so it has to outlive
    // them.
    platform::UserDefaults& defaults = options.defaults ? *options.defaults : platform::UserDefaults::standard();
    std::shared_ptr<UpdaterService> service(new UpdaterService(defaults));
    const auto feed = bundle.stringForInfoDictionaryKey(feedURLKey);
    if (!feed || feed->empty()) return service;

    platform::UpdaterOptions updaterOptions;
    updaterOptions.feedURL = *feed;
    updaterOptions.currentVersion = bundle.shortVersionString().value_or("0");
    updaterOptions.settings = &defaults;
    updaterOptions.mainQueue = std::move(options.mainQueue);
    updaterOptions.background = std::move(options.background);
    updaterOptions.now = std::move(options.now);
    // The service must exist before its updater, because it is passed in as the delegate.
    service->controller_ = platform::Updater::create(std::move(updaterOptions), service, std::move(options.userDriver));
    // Set before start, so that the first feed request can already carry the header.
    if (const auto token = bundle.stringForInfoDictionaryKey(channelTokenKey); token && !token->empty())
        service->controller_->setHTTPHeaders({{std::string(channelHeader), *token}});
    try {
        service->controller_->start();
    } catch (const std::exception& error) {
        updaterServiceLogger().error("Vellacord updater failed to start: %s", error.what());
    }
    return service;
}

void UpdaterService::configureShared(std::shared_ptr<platform::UpdateUserDriver> userDriver) {
    std::lock_guard lock(updaterSharedMutex);
    updaterSharedDriver() = std::move(userDriver);
}

UpdaterService& UpdaterService::shared() {
    // Never destroyed: the updater's scheduled checks hold it only weakly.
    static const auto* instance = new std::shared_ptr<UpdaterService>([] {
        Options options;
        // Held while the service is made; the driver is copied, so a later configureShared does
        // not reach this instance.
        std::lock_guard lock(updaterSharedMutex);
        options.userDriver = updaterSharedDriver();
        return make(platform::Bundle::main(), std::move(options));
    }());
    return **instance;
}

bool UpdaterService::automaticallyChecks() const {
    return controller_ && controller_->automaticallyChecksForUpdates();
}

void UpdaterService::setAutomaticallyChecks(bool enabled) {
    if (controller_) controller_->setAutomaticallyChecksForUpdates(enabled);
    // Notifies even when the write was dropped, so observers can read back the false that still
    // holds.
    observers_.notify();
}

bool UpdaterService::betaUpdates() const { return defaults_->boolForKey(BetaUpdates::defaultsKey); }

void UpdaterService::setBetaUpdates(bool enabled) {
    // Stored before the cycle restarts, because allowedChannels reads the defaults when asked.
    defaults_->set(BetaUpdates::defaultsKey, enabled);
    if (controller_) controller_->resetUpdateCycleAfterShortDelay();
    observers_.notify();
}

void UpdaterService::checkForUpdates() {
    if (controller_) controller_->checkForUpdates();
}

std::set<std::string> UpdaterService::allowedChannels() { return BetaUpdates::allowedChannels(*defaults_); }

} // namespace vellacord
