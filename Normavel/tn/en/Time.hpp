#pragma once
// Written-to-spoken clock times ("5:30 pm" → "five thirty PM", "17:00" → "seventeen o'clock").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en::time {

/// One written item as a spoken time; absent unless it has a colon or an am/pm marker.
std::optional<std::string> parse(std::string_view text);

} // namespace normavel::tn::en::time
