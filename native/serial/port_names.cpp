#include "serial/port_names.h"

#include <cctype>

namespace zoziz {

namespace {

bool startsWithUpper(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

int smallDecimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 3) return -1;
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool isPortName(std::string_view text) {
  if (!startsWithUpper(text, "COM") && !startsWithUpper(text, "LPT")) return false;
  int n = smallDecimal(text.substr(3));
  return n >= 1 && n <= 255;
}

std::optional<std::string> portNameDevice(std::string_view text, std::string_view deviceDir) {
  if (!isPortName(text)) return std::nullopt;
  const char* base = startsWithUpper(text, "COM") ? "/ttyS" : "/lp";
  return std::string(deviceDir) + base + std::to_string(smallDecimal(text.substr(3)) - 1);
}

}  // namespace zoziz
