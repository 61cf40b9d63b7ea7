#pragma once
// One weight reading: connect, send the request, read one reply frame, close.

#include <cstdint>
#include <string>

#include "massak/massak_frame.h"

namespace zoziz::massak {

inline constexpr std::uint16_t kDefaultPort = 5001;

// "timeout" for a time-out or the would-block result of a socket with a time-out; otherwise
// the system's text.
std::string ioErrorText(int err);

// The reading, or throws CommandError with the answer's text.
WeightReading readMassakScale(const std::string& host, std::uint16_t port);

}  // namespace zoziz::massak
