#pragma once
// The fixed values of the Whisper pipeline: the language table, default sizes and texts, the
// remote-configuration defaults and the built-in device and model table. Tables are built once,
// on first use, and never change.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrivox/Models/ModelSupport.hpp"

namespace ostrivox {

namespace Constants {

/// Language name (lower case, English) to Whisper language code: 112 names, 100 codes.
const std::map<std::string, std::string>& languages();
/// The 112 (name, code) pairs in the order the table is built.
const std::vector<std::pair<std::string, std::string>>& languageTable();
const std::set<std::string>& languageCodes();

inline constexpr const char* defaultLanguageCode = "en";
/// One 30-second window at 16 kHz.
inline constexpr std::int64_t defaultWindowSamples = 480000;
inline constexpr std::int64_t maxTokenContext = 224;
/// 30 s at 44.1 kHz.
inline constexpr std::uint32_t defaultAudioReadFrameSize = 1323000;
/// " ' “ ¡ ¿ ( [ { -
inline constexpr std::string_view defaultPrependPunctuations = "\"'\u201C\u00A1\u00BF([{-";
/// " ' . 。 , ， ! ！ ? ？ : ： ” ) ] } 、
inline constexpr std::string_view defaultAppendPunctuations =
    "\"'.\u3002,\uFF0C!\uFF01?\uFF1F:\uFF1A\u201D)]}\u3001";
inline constexpr const char* defaultRemoteConfigName = "config.json";
/// The model hub the repositories and their configuration come from: the hub client's default
/// endpoint, so HF_ENDPOINT moves it too.
std::string defaultRemoteEndpoint();

/// The built-in device and model table ("ostrivox-coreml-fallback", version "0.4").
const ModelSupportConfig& fallbackModelSupportConfig();
/// Every model name of the built-in table: 22, first occurrences in entry order.
const std::vector<std::string>& knownModels();

} // namespace Constants

/// The delimiters of special tokens: "<", "|" and ">".
inline constexpr std::string_view specialTokenCharacters = "<|>";

/// The text without special-token delimiters at either end ("<|en|>" to "en").
std::string trimmingSpecialTokenCharacters(std::string_view text);

} // namespace ostrivox
