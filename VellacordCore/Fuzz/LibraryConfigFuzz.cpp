// Fuzz target: "library.json". Decoding fails with platform::JsonError or gives a configuration
// that encodes and decodes to itself; loading the same bytes from a file never fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <sys/stat.h>

#include "Platform/Foundation/Json.hpp"
#include "TestSupport/FuzzCorpus.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<vellacord::LibraryConfig> config;
    try {
        config.emplace(vellacord::LibraryConfig::decode(bytes));
    } catch (const platform::JsonError&) {
    }
    if (config && !(vellacord::LibraryConfig::decode(config->encoded()) == *config))
        throw std::logic_error("library.json changed on writing and reading back");
    const auto file = testsupport::fuzzScratchFolder() / "library.json";
    testsupport::writeFuzzFile(file, bytes);
    ::chmod(file.c_str(), 0600);
    (void)vellacord::LibraryConfig::load(file);
    return 0;
}
