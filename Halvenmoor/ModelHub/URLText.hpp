#pragma once
// The registry's and the proxies' address check: the network layer's URL parser in its strict
// form (platform::URLComponents::parse with URLSyntax::strict), under the name this library's
// callers use.

#include <optional>
#include <string_view>

#include "Platform/Net/URLRequest.hpp"

namespace halvenmoor {

using URLParts = platform::URLComponents;

/// The parts of `text`, or nothing when it is not a well-formed absolute URL with a host.
inline std::optional<URLParts> parseURL(std::string_view text) {
    return platform::URLComponents::parse(text, platform::URLSyntax::strict);
}

} // namespace halvenmoor
