#pragma once
#include <cstdint>

namespace zoziz::serial {
// Raw 8N1 without flow control at any baud rate (not only the classic ones). Returns 0 or errno.
int configureRawLine(int fd, std::uint32_t baud);
}  // namespace zoziz::serial
