#pragma once
// Starting a downloaded installer program on Linux.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace zoziz::updater {

// The flag that runs the installer with its progress shown and no questions asked.
inline constexpr const char* kPassiveFlag = "--passive";

// Writes `package` as an executable into a fresh folder (mode 0700, made exclusively) under
// `root`, reads it back from there and hands the bytes to `recheck` (which throws to refuse
// them), then starts it detached in its own session with kPassiveFlag. Folders left there by
// earlier installers are removed first. Throws UpdateError; on failure the folder is removed.
void startInstaller(const std::filesystem::path& root, std::span<const std::uint8_t> package,
                    const std::function<void(std::span<const std::uint8_t>)>& recheck);

}  // namespace zoziz::updater
