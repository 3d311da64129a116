// Fuzz target: the body of the hub's revision listing ("siblings" with their "rfilename"), as a
// hub or a mirror answers it. Reading fails with HubClientError or gives names that the snapshot
// globs can match, and every name the download path check lets through stays inside the
// repository folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "QuorbelCore/Hub/HubApi.hpp"
#include "QuorbelCore/Hub/HubClientError.hpp"
#include "QuorbelCore/Hub/LocalMirror.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    try {
        names = quorbel::HubApi::listedFilenames(body);
    } catch (const quorbel::Hub::HubClientError&) {
        return 0;
    }
    for (const char* glob : {"*.json", "*.mlmodelc/*", "tokenizer*", "*"}) (void)quorbel::matching(names, glob);
    const std::filesystem::path root = "/repository";
    for (const auto& name : names) {
        try {
            quorbel::checkRelativeFilename(name);
        } catch (const quorbel::EnvironmentError&) {
            continue;
        }
        const auto local = (root / name).lexically_normal();
        const auto inside = local.lexically_relative(root);
        if (inside.empty() || *inside.begin() == "..") throw std::logic_error("a listed name leads out of the repository: " + name);
    }
    return 0;
}
