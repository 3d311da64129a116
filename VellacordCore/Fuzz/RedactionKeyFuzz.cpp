// Fuzz target: a redaction key file ("….key.json") saved beside a redacted copy. Reading fails
// with platform::JsonError or gives a key that writes and reads back as itself and hands out
// codes for new identifiers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Redaction/RedactionKey.hpp"
#include "VellacordCore/Review/IdentifierKind.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<vellacord::RedactionKey> read;
    try {
        read.emplace(vellacord::RedactionKey::decode(bytes));
    } catch (const platform::JsonError&) {
        return 0;
    }
    auto& key = *read;
    {
        if (!(vellacord::RedactionKey::decode(key.encoded()) == key))
            throw std::logic_error("a redaction key changed on writing and reading back");
        (void)key.reverse();
        // A new identifier gets a code that no identifier of the file has. (The file may hold the
        // probe already: then it keeps the code the file gives it, whatever that is.)
        for (const auto kind : vellacord::IdentifierKinds::allCases) {
            const auto before = key.reverse();
            const auto known = key.codes.size();
            const auto code = key.code("Fuzz Newcomer Zq", kind);
            if (key.codes.size() > known && before.count(code))
                throw std::logic_error("a new identifier was given a code already in use: " + code);
        }
    }
    return 0;
}
