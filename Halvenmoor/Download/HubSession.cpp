/*
 * Supplies the network side of the model code with its configuration, its shared session and its
 * error handling. The session is built from the configuration on first use, so the proxy settings
 * must be in place before then. The two error helpers rethrow a stored exception to learn its
 * type.
 */
#include "Halvenmoor/Download/HubSession.hpp"

#include "Halvenmoor/ModelHub/DomainError.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"

namespace halvenmoor::ModelHub {

// The static is filled on the first call, so later changes to the registry's proxies have no
// effect here.
const platform::URLSessionConfiguration& sessionURLConfiguration() {
    static const platform::URLSessionConfiguration configuration = [] {
        auto result = platform::URLSessionConfiguration::defaultConfiguration();
        // Exactly the proxies the registry accepted from the environment, and no others.
        platform::ProxySettings settings;
        if (const auto& proxies = sessionConfiguration().proxies) {
            if (proxies->http && proxies->http->enabled)
                settings.http = platform::ProxyEntry{proxies->http->host, proxies->http->port};
            if (proxies->https && proxies->https->enabled)
                settings.https = platform::ProxyEntry{proxies->https->host, proxies->https->port};
        }
        // Assigned even when neither proxy is enabled, replacing whatever the default
        // configuration held.
        result.proxies = settings;
        return result;
    }();
    return configuration;
}

platform::URLSession& session() {
    // Never destroyed: transfers may still be winding down while the process exits.
    static auto* shared = new std::shared_ptr<platform::URLSession>(platform::URLSession::create(sessionURLConfiguration()));
    return **shared;
}

} // namespace halvenmoor::ModelHub

namespace halvenmoor {

// `error` must hold an exception, because rethrow_exception does not accept null.
std::exception_ptr asDomainError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::URLError& urlError) {
        return std::make_exception_ptr(DomainError(std::string(ErrorDomain::url), urlError.code(), std::string(urlError.what())));
    } catch (...) {
        return error;
    }
}

// A null pointer skips the rethrow and also gives "unknown error".
std::string errorDescription(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
    }
    return "unknown error";
}

} // namespace halvenmoor
