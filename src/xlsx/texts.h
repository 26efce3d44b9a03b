// The workbook library's own words: the ZIP container's errors, which the container and
// every inflater give alike.
#pragma once

#include <string_view>

namespace xlsx {

inline constexpr std::string_view kNotZip = "zip: not a valid zip file";
inline constexpr std::string_view kBadMethod = "zip: unsupported compression algorithm";
inline constexpr std::string_view kChecksum = "zip: checksum error";
inline constexpr std::string_view kCorrupt = "zip: corrupt compressed data";

}  // namespace xlsx
