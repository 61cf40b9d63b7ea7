#pragma once
// Windows port names on Linux: COMn is the serial port /dev/ttyS{n-1}, LPTn the parallel port
// /dev/lp{n-1}, so settings written on either system keep working.

#include <optional>
#include <string>
#include <string_view>

namespace zoziz {

// "COM" or "LPT" in any case followed by 1-3 digits whose value is 1..255.
bool isPortName(std::string_view text);

// The device file of a port name under `deviceDir`; nullopt when `text` is no port name.
std::optional<std::string> portNameDevice(std::string_view text, std::string_view deviceDir = "/dev");

// 1-3 ASCII digits: their value, or -1.
int smallDecimal(std::string_view digits);

}  // namespace zoziz
