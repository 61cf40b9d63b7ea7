#pragma once
// White space as the device commands trim it from hosts, paths and hints: ASCII only.

#include <string_view>

namespace zoziz {

inline std::string_view trimAscii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto b = text.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(kSpace);
  return text.substr(b, e - b + 1);
}

}  // namespace zoziz
