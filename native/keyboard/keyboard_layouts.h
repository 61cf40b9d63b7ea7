#pragma once
// Which keyboard group holds US English, read from the X server's configured layout names.
#include <optional>
#include <string>
#include <string_view>

namespace zoziz::keyboard {

// `layouts` and `variants` are the comma-separated lists the X server keeps ("kz,ru,us" and
// ",,"). The group of the plain "us" layout, else of the first "us" with a variant; nothing when
// no group has it or it lies beyond the groups a keymap can hold (4).
std::optional<unsigned> usGroup(std::string_view layouts, std::string_view variants);

// The configured groups with a plain "us" added after the others, which keep their places.
struct LayoutList {
  std::string layouts, variants;
  unsigned usGroup = 0;
};
// Nothing when every group a keymap can hold is taken.
std::optional<LayoutList> withUsAdded(std::string_view layouts, std::string_view variants);

}  // namespace zoziz::keyboard
