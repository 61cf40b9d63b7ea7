#pragma once
// Parses the argument text of one call. The JSON library keeps the last of two equal object
// keys silently; a call must not carry two values for one argument, so a repeated key is an error.

#include <optional>
#include <string>

#include "command.h"

namespace zoziz {

struct StrictJsonResult {
  Json value;
  // Set when the text is not JSON, or an object repeats a key.
  std::optional<std::string> error;
  // The top-level key under which the fault sits (empty for a fault outside any argument).
  std::string topKey;
};

StrictJsonResult parseStrictJson(const std::string& text);

}  // namespace zoziz
