#pragma once
// A model repository served by the loopback test server the way the model hub serves one:
// tree listings per folder (paged) and files under "resolve/<revision>". The registry points at
// it while the object lives; access tokens and offline mode are cleared.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

namespace halvenmoor::testing {

class FakeHub {
public:
    explicit FakeHub(std::string repo, std::string revision = "main")
        : repo_(std::move(repo)), revision_(std::move(revision)) {
        environment_.unset("HF_TOKEN").unset("HUGGING_FACE_HUB_TOKEN").unset("HUGGINGFACEHUB_API_TOKEN");
        ModelRegistry::setBaseURL(server.baseUrl());
        ModelHub::setOfflineMode(false);
    }
    ~FakeHub() {
        ModelHub::setOfflineMode(false);
        ModelRegistry::setBaseURL(std::nullopt);
    }

    testsupport::HttpTestServer server;

    /// A file of the repository; `listedSize` is what the listing publishes (default: its length,
    /// none: no "size" key).
    void addFile(const std::string& path, const std::string& content,
                 std::optional<std::optional<std::int64_t>> listedSize = std::nullopt) {
        files_[path] = {content, listedSize ? *listedSize : std::optional<std::int64_t>(content.size())};
        server.setFile(filePath(path), content);
    }
    /// The named files of a folder the test wrote, under the same relative paths.
    void addFilesFrom(const std::filesystem::path& folder, const std::vector<std::string>& names) {
        for (const auto& name : names) {
            std::ifstream input(folder / name, std::ios::binary);
            addFile(name, {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()});
        }
    }
    /// How many file downloads (not listings) the server has answered since its requests were
    /// last cleared.
    std::size_t fileRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path.find("/resolve/") != std::string::npos;
        return count;
    }
    /// Registers the listings of every folder, `pageSize` entries a page.
    void publish(std::size_t pageSize = 100) {
        std::map<std::string, std::vector<std::string>> folders;
        std::map<std::string, std::set<std::string>> directories;
        folders[""];
        for (const auto& [path, file] : files_) {
            nlohmann::json entry{{"type", "file"}, {"path", path}};
            if (file.second) entry["size"] = *file.second;
            folders[parentOf(path)].push_back(entry.dump());
            for (auto folder = parentOf(path); !folder.empty(); folder = parentOf(folder))
                directories[parentOf(folder)].insert(folder);
        }
        for (const auto& [parent, children] : directories)
            for (const auto& child : children)
                folders[parent].push_back(nlohmann::json{{"type", "directory"}, {"path", child}}.dump());
        for (auto& [folder, items] : folders) server.setPagedJsonListing(listingPath(folder), items, pageSize);
    }

    std::string filePath(const std::string& path) const { return "/" + repo_ + "/resolve/" + revision_ + "/" + path; }
    std::string listingPath(const std::string& folder) const {
        return "/api/models/" + repo_ + "/tree/" + revision_ + (folder.empty() ? "" : "/" + folder);
    }
    testsupport::ScopedEnvironment& environment() { return environment_; }

private:
    static std::string parentOf(const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }

    std::string repo_;
    std::string revision_;
    std::map<std::string, std::pair<std::string, std::optional<std::int64_t>>> files_;
    testsupport::ScopedEnvironment environment_;
};

/// Bytes that look like nothing in particular.
inline std::string bodyOfSize(std::size_t size, char seed = 'a') {
    std::string body(size, '\0');
    for (std::size_t index = 0; index < size; ++index) body[index] = static_cast<char>(seed + index % 23);
    return body;
}

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace halvenmoor::testing
