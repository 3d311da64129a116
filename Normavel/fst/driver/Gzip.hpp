#pragma once
// One gzip member in memory, both ways (zlib): the grammars are stored compressed.

#include <optional>
#include <string>
#include <string_view>

namespace normavel::fst::driver {

/// The content of one complete gzip member (header, deflate data, CRC-32 and length checked);
/// absent when the member is damaged, cut short or followed by other bytes.
std::optional<std::string> gunzip_member(std::string_view member);

/// One gzip member holding `content`, with `file_name` in its header, no time stamp and the
/// Unix system byte, so the same content always gives the same bytes.
std::string gzip_member(std::string_view content, const std::string& file_name);

} // namespace normavel::fst::driver
