#include "net/socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>

#include <cerrno>
#include <mutex>

namespace zoziz::netio {

void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::string errorText(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return ::strerror_r(err, buf, sizeof buf);
}

static int remainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

UniqueFd connectWithin(const sockaddr* addr, socklen_t len, Millis timeout, int& err) {
  UniqueFd fd(::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    err = errno;
    return {};
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  if (::connect(fd.get(), addr, len) != 0) {
    // Interrupted, the connection still goes on in the background, as for EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR) {
      err = errno;
      return {};
    }
    for (;;) {
      pollfd p{fd.get(), POLLOUT, 0};
      int n = ::poll(&p, 1, remainingMs(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        return {};
      }
      if (n == 0) {
        err = ETIMEDOUT;
        return {};
      }
      break;
    }
    int soErr = 0;
    socklen_t soLen = sizeof soErr;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soErr, &soLen) != 0) soErr = errno;
    if (soErr != 0) {
      err = soErr;
      return {};
    }
  }
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    err = errno;
    return {};
  }
  err = 0;
  return fd;
}

bool setIoTimeout(int fd, int option, Millis timeout, int& err) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
    err = errno;
    return false;
  }
  return true;
}

bool sendAll(int fd, const std::uint8_t* data, std::size_t len, int& err) {
  while (len > 0) {
    ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace zoziz::netio
