#pragma once
// The start-up check of the web engine runtime: what was found, and the warning box it leads to.

#include <cstdint>
#include <optional>
#include <string>

namespace zoziz {

struct RuntimeProbe {
  std::string folder;    // where the engine's helper process is looked for
  std::string fileName;  // the helper's file name
  bool fileExists = false;
  std::int32_t code = 0;               // the loader's result code; negative is a failure
  std::optional<std::string> version;  // the engine version the loader reported
};

struct WarningBox {
  std::string caption;
  std::string text;
};

// Nothing when the runtime answered with a version; the warning box otherwise.
std::optional<WarningBox> runtimeWarning(const RuntimeProbe& probe);

// "0x" and the code as eight upper-case hexadecimal digits (two's complement when negative).
std::string loaderCodeText(std::int32_t code);

}  // namespace zoziz
