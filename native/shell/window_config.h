#pragma once
// The one window of the register: the label its hooks and events find it by, its size and
// whether it starts full screen.

namespace zoziz::config {

inline constexpr const char* kMainWindow = "main";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;
inline constexpr int kMinWindowWidth = 1024;
inline constexpr int kMinWindowHeight = 640;
inline constexpr bool kFullscreen = true;

}  // namespace zoziz::config
