#pragma once
// Blobs travel as hexadecimal text: written lower-case, read in either case.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zoziz::vault {

std::string toHex(std::span<const std::uint8_t> bytes);

// Nothing for odd length or any character outside 0-9, a-f, A-F (no signs, blanks or "0x").
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text);

}  // namespace zoziz::vault
