// Fuzz target: the settings file ("settings.json") as another program or an old version may
// have left it. A store on it serves every key through each typed reader without failing, and a
// change made then reaches the file and reads back in a new store.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/FuzzCorpus.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto folder = testsupport::fuzzScratchFolder() / "settings";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = folder / "settings.json";
    testsupport::writeFuzzFile(file, bytes);

    std::vector<std::string> keys = {"speechChoice", "absent"};
    if (const auto parsed = nlohmann::json::parse(bytes, nullptr, false); parsed.is_object())
        for (const auto& [key, value] : parsed.items()) keys.push_back(key);

    {
        platform::UserDefaults store(file);
        store.registerDefaults({{"absent", 2.5}});
        for (const auto& key : keys) {
            (void)store.objectForKey(key);
            (void)store.boolForKey(key);
            (void)store.integerForKey(key);
            (void)store.doubleForKey(key);
            (void)store.stringForKey(key);
            (void)store.stringArrayForKey(key);
            (void)store.dataForKey(key);
        }
        if (!store.set("fuzzWritten", std::int64_t{7}))
            throw std::logic_error("a change did not reach the file: " + store.lastWriteError().value_or(""));
    }
    platform::UserDefaults reread(file);
    if (reread.integerForKey("fuzzWritten") != 7) throw std::logic_error("a change did not read back");
    return 0;
}
