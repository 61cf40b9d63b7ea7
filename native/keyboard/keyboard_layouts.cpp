#include "keyboard/keyboard_layouts.h"

#include <vector>

namespace zoziz::keyboard {
namespace {

constexpr unsigned kMaxGroups = 4;

std::vector<std::string_view> splitCommas(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<unsigned> usGroup(std::string_view layouts, std::string_view variants) {
  const auto names = splitCommas(layouts);
  const auto vars = splitCommas(variants);
  std::optional<unsigned> withVariant;
  for (unsigned g = 0; g < names.size() && g < kMaxGroups; ++g) {
    if (trim(names[g]) != "us") continue;
    if (g >= vars.size() || trim(vars[g]).empty()) return g;
    if (!withVariant) withVariant = g;
  }
  return withVariant;
}

std::optional<LayoutList> withUsAdded(std::string_view layouts, std::string_view variants) {
  if (trim(layouts).empty()) return LayoutList{"us", "", 0};
  const auto names = splitCommas(layouts);
  if (names.size() >= kMaxGroups) return std::nullopt;
  LayoutList out{std::string(layouts) + ",us", "", static_cast<unsigned>(names.size())};
  // The variants stay aligned with their layouts; the new group has none.
  if (!trim(variants).empty()) {
    out.variants = std::string(variants);
    for (auto n = splitCommas(variants).size(); n <= names.size(); ++n) out.variants += ",";
  }
  return out;
}

}  // namespace zoziz::keyboard
