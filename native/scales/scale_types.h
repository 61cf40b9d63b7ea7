#pragma once
// Values the label-scale commands receive from the page.

#include <array>
#include <cstdint>
#include <string>

namespace zoziz::scales {

// Local time of the register: year, month, day, hour, minute, second (not range-checked).
using ScaleClock = std::array<std::uint16_t, 6>;

// One catalogue record as the scale stores it.
struct ScalePlu {
  std::uint32_t lfCode = 0;
  std::uint64_t code = 0;
  std::string name;
  std::uint32_t price = 0;
  std::uint8_t dept = 0;
  std::uint8_t barcodeType = 0;
  std::uint16_t shelfDays = 0;
};

// Where one variable field of a label layout is drawn.
struct LabelField {
  std::uint8_t id = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint8_t font = 0;
  std::uint8_t flag = 0;
  std::uint8_t size = 0;
};

// Classic sessions send 261-byte frames, v2 sessions 265-byte frames.
enum class ProtocolKind { Classic, V2 };

}  // namespace zoziz::scales
