#pragma once
// A fake model hub on the loopback test server for the mirror, snapshot and loading tests: the
// listing of one repository and its files with the headers the hub sends on HEAD
// ("X-Repo-Commit", "X-Linked-Etag", "X-Linked-Size").

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Security/SHA256.hpp"
#include "QuorbelCore/Hub/HubApi.hpp"
#include "TestSupport/Http/HttpTestServer.hpp"

namespace quorbel::hubtest {

inline constexpr const char* fakeCommit = "0123456789abcdef0123456789abcdef01234567";

/// A resource with its type and extra headers.
inline testsupport::HttpResource hubResource(std::string body, std::string contentType, testsupport::HttpHeaders headers = {}) {
    testsupport::HttpResource resource;
    resource.body = std::move(body);
    resource.contentType = std::move(contentType);
    resource.headers = std::move(headers);
    return resource;
}

struct FakeHub {
    testsupport::HttpTestServer server;
    std::string repoId = "owner/name";

    std::string resolvePath(const std::string& name, const std::string& revision = "main") const {
        return "/" + repoId + "/resolve/" + revision + "/" + name;
    }
    void listing(const std::vector<std::string>& names, const std::string& revision = "main") {
        nlohmann::json siblings = nlohmann::json::array();
        for (const auto& name : names) siblings.push_back({{"rfilename", name}});
        server.setFile("/api/models/" + repoId + "/revision/" + revision,
                       hubResource(nlohmann::json{{"siblings", siblings}}.dump(), "application/json"));
    }
    /// A file with its hub headers; the entity tag is the body's SHA-256 unless given.
    void file(const std::string& name, const std::string& body, std::optional<std::string> etag = std::nullopt,
              const std::string& commit = fakeCommit) {
        const std::string tag = etag.value_or(platform::SHA256::hexString(platform::SHA256::hash(body)));
        server.setFile(resolvePath(name), hubResource(body, "application/octet-stream",
                                                      {{"X-Repo-Commit", commit}, {"X-Linked-Etag", "\"" + tag + "\""},
                                                       {"X-Linked-Size", std::to_string(body.size())}}));
    }
    /// A client of this hub that never goes offline by itself, mirroring below `base`.
    HubApi client(const std::filesystem::path& base, std::optional<bool> offline = false) const {
        return HubApi(base, std::nullopt, server.baseUrl(), false, offline);
    }
    std::size_t getCount(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& request : server.requestsFor(resolvePath(name)))
            if (request.method == "GET") ++count;
        return count;
    }
};

} // namespace quorbel::hubtest
