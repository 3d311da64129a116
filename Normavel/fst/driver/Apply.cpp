/*
 * Repairs the raw best-path bytes into valid UTF-8 and passes an absent result on as absent.
 */
#include "Normavel/fst/driver/Grammar.hpp"

#include "Platform/Text/UnicodeText.hpp"

namespace normavel::fst::driver {

std::optional<std::string> apply_fst(const Grammar& grammar, std::string_view text) {
    auto bytes = best_path_bytes(grammar, text);
    if (!bytes) return std::nullopt;
    return platform::validUtf8(*bytes);
}

} // namespace normavel::fst::driver
