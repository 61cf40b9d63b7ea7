#pragma once
// Semantic versions (2.0.0 precedence): the manifest's version against the running one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoziz::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
};

std::optional<Version> parseVersion(std::string_view text);

// <0, 0, >0 as a is older than, as old as, newer than b.
int compareVersions(const Version& a, const Version& b);

}  // namespace zoziz::updater
