// The Massa-K simulator as a program, for the interface's end-to-end tests: every connection
// gets one weight reply until standard input closes. Prints the port it listens on.
//   zoziz_massak_sim TENTHS_OF_GRAM STABLE(0|1)
#include <cstdint>
#include <iostream>
#include <string>

#include "massak/tests/massak_simulator.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: zoziz_massak_sim TENTHS_OF_GRAM STABLE\n";
    return 2;
  }
  const auto tenths = static_cast<std::uint32_t>(std::stoul(argv[1]));
  const std::uint8_t stable = std::string(argv[2]) == "1" ? 1 : 0;
  const zoziz::testing::MassakSimulator::Bytes body = {0x10,
                                                       std::uint8_t(tenths & 0xFF),
                                                       std::uint8_t((tenths >> 8) & 0xFF),
                                                       std::uint8_t((tenths >> 16) & 0xFF),
                                                       std::uint8_t(tenths >> 24),
                                                       0x00,
                                                       stable};
  zoziz::testing::MassakSimulator scale({{zoziz::testing::MassakSimulator::frame(body)}});
  if (!scale.ok()) return 1;
  std::cout << scale.port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
