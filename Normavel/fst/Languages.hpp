#pragma once
// Written text to spoken text with the bundled grammars, for seven languages.

#include <optional>
#include <string>
#include <string_view>

namespace normavel::fst {

namespace de { std::string normalize(std::string_view text); }
namespace en { std::string normalize(std::string_view text); }
namespace es { std::string normalize(std::string_view text); }
namespace fr { std::string normalize(std::string_view text); }
namespace hi { std::string normalize(std::string_view text); }
namespace ja { std::string normalize(std::string_view text); }
namespace zh { std::string normalize(std::string_view text); }

/// The normaliser of a language code ("en", "zh", "ja", "fr", "es", "de", "hi"); absent for any
/// other code.
std::optional<std::string> normalize_language(std::string_view code, std::string_view text);

} // namespace normavel::fst
