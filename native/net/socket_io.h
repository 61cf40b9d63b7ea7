#pragma once
// TCP plumbing shared by the device modules: connect with a deadline, send everything without
// ever raising SIGPIPE, socket time-outs, and the system's text of an errno.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/unique_fd.h"

namespace zoziz::netio {

using Millis = std::chrono::milliseconds;

// A peer that closes its end must never kill the register: ignore SIGPIPE for the whole
// process (idempotent; every device module calls it when its commands are built).
void ignoreSigpipe();

// The system's text for an errno value ("Connection refused").
std::string errorText(int err);

// A TCP connection to `addr` within `timeout`; on failure returns an empty fd and sets `err`
// (ETIMEDOUT when the deadline passed). The socket is blocking again when returned.
UniqueFd connectWithin(const sockaddr* addr, socklen_t len, Millis timeout, int& err);

// SO_SNDTIMEO / SO_RCVTIMEO. Returns false and sets `err` when the option cannot be set.
bool setIoTimeout(int fd, int option, Millis timeout, int& err);

// Sends all `len` bytes with MSG_NOSIGNAL, resuming after EINTR and partial sends.
// A send time-out shows as EAGAIN/EWOULDBLOCK in `err`.
bool sendAll(int fd, const std::uint8_t* data, std::size_t len, int& err);

// True for the errno values a socket with a time-out reports when the time ran out.
inline bool isTimeout(int err) { return err == ETIMEDOUT || err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace zoziz::netio
