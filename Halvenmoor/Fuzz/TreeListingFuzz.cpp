// Fuzz target: the hub's tree listing pages and their "Link" headers, as a hub or a mirror answers
// them. The input holds pages separated by NUL bytes; a page is header lines ("Name: value"), an
// empty line, and the JSON body (a page without an empty line is all body). Fetches take the
// pages in turn, round and round, so folders list themselves and pages link on for ever: the
// listing must end by its own limits (lowered here) before 200 fetches. It fails with the
// errors its reader names, or gives files whose paths, where the download's path check accepts
// them, stay inside the repository folder.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Halvenmoor/Download/HFTreeLister.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"

namespace {


std::vector<halvenmoor::HFTreeLister::Page> treeListingPages(std::string_view input) {
    std::vector<halvenmoor::HFTreeLister::Page> pages;
    std::size_t start = 0;
    while (start <= input.size()) {
        const auto end = std::min(input.find('\0', start), input.size());
        const auto page = input.substr(start, end - start);
        start = end + 1;
        platform::HTTPURLResponse response;
        response.statusCode = 200;
        std::string_view body = page;
        if (const auto blank = page.find("\n\n"); blank != std::string_view::npos) {
            body = page.substr(blank + 2);
            std::string_view headers = page.substr(0, blank);
            while (!headers.empty()) {
                const auto newline = std::min(headers.find('\n'), headers.size());
                const auto line = headers.substr(0, newline);
                headers = headers.substr(std::min(newline + 1, headers.size()));
                const auto colon = line.find(':');
                if (colon == std::string_view::npos) continue;
                auto value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                if (line.substr(0, colon) == "Status") {
                    response.statusCode = std::atoi(std::string(value).c_str());
                } else if (line.substr(0, colon) == "URL") {
                    response.url = std::string(value);
                } else {
                    response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
                }
            }
        }
        pages.emplace_back(std::string(body), std::move(response));
    }
    return pages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pages = treeListingPages(std::string_view(reinterpret_cast<const char*>(data), size));
    std::size_t fetches = 0;
    const halvenmoor::HFTreeLister::PageFetch fetch = [&](const std::string& url) {
        if (fetches == 200) throw std::logic_error("the listing did not end by its own limits");
        auto page = pages[fetches++ % pages.size()];
        if (page.second.url.empty()) page.second.url = url;
        return page;
    };
    const auto everything = [](const std::string&, bool) { return true; };
    std::vector<halvenmoor::RemoteFile> files;
    try {
        halvenmoor::HFTreeLister::ListingLimits limits;
        limits.maximumPages = 150;
        limits.maximumDepth = 12;
        limits.maximumEntries = 20'000;
        files = halvenmoor::HFTreeLister::listTree("owner/model", "main", "", everything, fetch, limits);
    } catch (const halvenmoor::DownloadError&) {
        return 0;
    } catch (const halvenmoor::ModelRegistry::Error&) {
        return 0;
    } catch (const nlohmann::json::parse_error&) {
        return 0;
    } catch (const nlohmann::json::out_of_range&) {
        // The parser's own refusal of a number beyond a double ("1e400"); callers take it as any
        // other failed listing.
        return 0;
    }
    const std::filesystem::path root = "/repository";
    for (const auto& file : files) {
        const auto local = halvenmoor::ModelHub::localPathInside(root, file.path);
        if (!local) continue;
        const auto inside = local->lexically_normal().lexically_relative(root);
        if (inside.empty() || *inside.begin() == "..") throw std::logic_error("a listed path leads out of the repository: " + file.path);
    }
    return 0;
}
