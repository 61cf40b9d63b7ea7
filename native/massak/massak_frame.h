#pragma once
// The Massa-K network protocol: one fixed weight request and the reply frame
// F8 55 CE | body length (LE16) | body | checksum of the body (LE16).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace zoziz::massak {

inline constexpr std::array<std::uint8_t, 8> kWeightRequest = {0xF8, 0x55, 0xCE, 0x01, 0x00, 0xA0, 0xA0, 0x00};
// A reply that has not formed a frame within this many bytes is garbage.
inline constexpr std::size_t kMaxReplyBytes = 4096;

struct WeightReading {
  double grams;
  bool stable;
  bool operator==(const WeightReading&) const = default;
};

std::uint16_t massakCrc(std::span<const std::uint8_t> bytes);

// True once `buffer` holds a whole frame as its length field announces (header not checked).
bool frameComplete(std::span<const std::uint8_t> buffer);

// The reading, or the error text the command answers ("bad-reply", "bad-crc", "nack",
// "деление {code}", "ошибка весов 0x{code}").
using ReplyResult = std::variant<WeightReading, std::string>;
ReplyResult parseReply(std::span<const std::uint8_t> buffer);

}  // namespace zoziz::massak
