#pragma once
// What this process holds now, for benchmarks and tests that watch threads and descriptors.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zoziz::testing {

inline int countThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

inline int countFds() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace zoziz::testing
