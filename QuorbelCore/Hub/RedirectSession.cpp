#include "QuorbelCore/Hub/RedirectSession.hpp"

namespace quorbel {

std::optional<platform::URLRequest> RedirectDelegate::willPerformHTTPRedirection(
    platform::URLSessionDataTask& task, const platform::HTTPURLResponse& redirectResponse, platform::URLRequest) {
    if (redirectResponse.statusCode < 300 || redirectResponse.statusCode > 399) return std::nullopt;
    const auto location = redirectResponse.value("Location");
    if (!location || location->empty()) return std::nullopt;
    for (const char c : *location)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    // An absolute address, or one that names a host of its own ("//host/…"), is left unfollowed.
    if (platform::URLComponents::parse(*location) || location->starts_with("//")) return std::nullopt;
    if (location->find(':') < location->find_first_of("/?#")) return std::nullopt;

    const auto& original = task.originalRequest();
    const auto base = platform::URLComponents::parse(original.url);
    if (!base) return std::nullopt;
    const auto reference = std::string_view(*location).substr(0, location->find('#'));
    const auto question = reference.find('?');
    const auto path = reference.substr(0, question);
    // A relative path that does not start at the root has no place on a URL with a host.
    if (!path.empty() && path.front() != '/') return std::nullopt;
    std::string target = base->scheme + "://" + platform::hostForURL(base->host);
    if (base->port) target += ":" + std::to_string(*base->port);
    target += path;
    if (question != std::string_view::npos) target += reference.substr(question);
    if (!platform::URLComponents::parse(target)) return std::nullopt;

    platform::URLRequest next(target, 60);
    next.headers = original.headers;
    // The original method stays: a metadata request must not turn into a download of the file.
    next.httpMethod = original.httpMethod;
    next.setValue(target, "Location");
    return next;
}

RedirectSessionActor& RedirectSessionActor::shared() {
    static auto* actor = new RedirectSessionActor();
    return *actor;
}

std::shared_ptr<platform::URLSession> RedirectSessionActor::session() {
    std::lock_guard lock(mutex_);
    if (!urlSession_)
        urlSession_ = platform::URLSession::create(platform::URLSessionConfiguration::defaultConfiguration(),
                                                   std::make_shared<RedirectDelegate>());
    return urlSession_;
}

} // namespace quorbel
