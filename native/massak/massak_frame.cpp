#include "massak/massak_frame.h"

#include <cstdio>

namespace zoziz::massak {

namespace {

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

constexpr double kGramsPerUnit[] = {0.1, 1, 10, 100, 1000};

}  // namespace

std::uint16_t massakCrc(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : bytes) {
    std::uint16_t t = crc & 0xFF00;
    std::uint16_t a = 0;
    for (int k = 0; k < 8; ++k) {
      a = ((t ^ a) & 0x8000) ? static_cast<std::uint16_t>((a << 1) ^ 0x1021) : static_cast<std::uint16_t>(a << 1);
      t = static_cast<std::uint16_t>(t << 1);
    }
    crc = static_cast<std::uint16_t>(a ^ (crc << 8) ^ b);
  }
  return crc;
}

bool frameComplete(std::span<const std::uint8_t> buffer) {
  return buffer.size() >= 5 && buffer.size() >= std::size_t(le16(buffer, 3)) + 7;
}

ReplyResult parseReply(std::span<const std::uint8_t> b) {
  const std::string bad = "bad-reply";
  if (b.size() < 7) return bad;
  if (b[0] != 0xF8 || b[1] != 0x55 || b[2] != 0xCE) return bad;
  const std::size_t n = le16(b, 3);
  if (b.size() < n + 7) return bad;
  auto body = b.subspan(5, n);
  if (massakCrc(body) != le16(b, 5 + n)) return std::string("bad-crc");
  if (n == 0) return bad;
  switch (body[0]) {
    case 0x10: {
      if (n < 7) return bad;
      auto units = static_cast<std::int32_t>(static_cast<std::uint32_t>(body[1]) | (std::uint32_t(body[2]) << 8) |
                                             (std::uint32_t(body[3]) << 16) | (std::uint32_t(body[4]) << 24));
      std::uint8_t division = body[5];
      if (division >= 5) return "деление " + std::to_string(division);
      return WeightReading{static_cast<double>(units) * kGramsPerUnit[division], body[6] == 1};
    }
    case 0x28: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x", n >= 2 ? body[1] : 0);
      return "ошибка весов 0x" + std::string(hex);
    }
    case 0xF0: return std::string("nack");
    default: return bad;
  }
}

}  // namespace zoziz::massak
