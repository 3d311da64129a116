#pragma once
// Resolving a URL reference found in a response (a "Link" target, say) against the URL it came
// from, as a browser would: absolute references stand as they are, others take the missing parts
// of the base.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The absolute URL `reference` designates when read relative to `base`: an absolute URL as it
/// stands; "//host/p" with the base's scheme; "/p" on the base's origin; "?q" on the base's path;
/// any other path beside the base's last segment, with "." and ".." segments removed. A fragment
/// is dropped. Nothing when `base` is not an absolute URL, the reference holds spaces or control
/// characters, or the result does not parse.
std::optional<std::string> resolveURLReference(std::string_view base, std::string_view reference);

} // namespace platform
