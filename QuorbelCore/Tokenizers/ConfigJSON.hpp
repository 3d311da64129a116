#pragma once
// Config from and to JSON. Two roads that differ on purpose: configFromJSONObject reads a parsed
// description file (true and false become integers 1 and 0, 3.0 becomes the integer 3), while
// structured decoding keeps booleans as booleans.

#include <nlohmann/json_fwd.hpp>

#include "QuorbelCore/Tokenizers/Config.hpp"

namespace quorbel {

/// A parsed description file as a Config.
Config configFromJSONObject(const nlohmann::json& json);

/// Structured decoding: null, integer, float, boolean, string, a [id, text] pair as a token, any
/// other list, an object; never fails.
Config decodeConfig(const nlohmann::json& json);
/// Structured encoding; a token is written as [id, text].
nlohmann::json encodeConfig(const Config& config);

} // namespace quorbel
