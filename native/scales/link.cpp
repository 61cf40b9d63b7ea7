#include "link.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "frames.h"

namespace zoziz::scales {
namespace {

inline constexpr std::size_t kReplyBuffer = 512;

[[noreturn]] void failWithErrno(int err) { throw CommandError(std::system_category().message(err)); }

bool setNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

ScaleLink::ScaleLink(const std::string& host, LinkTiming timing) : timing_(timing) {
  const std::string trimmed(trimUnicode(host));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(trimmed.c_str(), std::to_string(timing_.port).c_str(), &hints, &found);
  if (rc != 0) {
    std::string why = rc == EAI_SYSTEM ? std::system_category().message(errno) : gai_strerror(rc);
    throw CommandError(host + ": " + why);
  }
  bool haveV4 = false;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(&scale_, ai->ai_addr, sizeof(sockaddr_in));
      haveV4 = true;
      break;
    }
  }
  freeaddrinfo(found);
  if (!haveV4) throw CommandError(host + ": нет IPv4-адреса");

  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) failWithErrno(errno);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    failWithErrno(err);
  }
}

ScaleLink::~ScaleLink() {
  if (fd_ >= 0) ::close(fd_);
}

// A late reply to an earlier try must not be taken for the answer to this one.
void ScaleLink::drain() {
  if (!setNonBlocking(fd_, true)) return;
  std::uint8_t sink[kReplyBuffer];
  while (recv(fd_, sink, sizeof sink, 0) >= 0) {
  }
  setNonBlocking(fd_, false);
}

Bytes ScaleLink::exchange(const Bytes& frame) {
  using Clock = std::chrono::steady_clock;
  Bytes reply(kReplyBuffer);
  for (unsigned attempt = 0; attempt < timing_.tries; ++attempt) {
    drain();
    if (sendto(fd_, frame.data(), frame.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&scale_),
               sizeof scale_) < 0)
      failWithErrno(errno);
    const auto deadline = Clock::now() + timing_.window;
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      timeval tv{};
      tv.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
      tv.tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000);
      if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) failWithErrno(errno);
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      ssize_t n = recvfrom(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 0) {
        int err = errno;
        if (err == EINTR) continue;
        if (err == ECONNREFUSED || err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT) break;
        failWithErrno(err);
      }
      if (n == 0) continue;
      // Another device on the network may answer too; only the scale's address counts.
      if (from.sin_family != AF_INET || from.sin_addr.s_addr != scale_.sin_addr.s_addr) continue;
      reply.resize(static_cast<std::size_t>(n));
      return reply;
    }
  }
  throw CommandError(kTimeout);
}

void ScaleLink::sendExpectAck(const Bytes& frame) {
  if (auto failure = ackFailure(exchange(frame))) throw CommandError(*failure);
}

ProtocolKind ScaleLink::handshake(std::uint32_t password, const ScaleClock& now) {
  std::string failure;
  try {
    OpeningVerdict verdict = judgeOpening(exchange(opening_frame_v2(password, now)));
    if (verdict.kind) return *verdict.kind;
    failure = verdict.failure;
  } catch (const CommandError& e) {
    failure = e.what();
  }
  // Scales without the tagged opening stay silent or refuse it; they take the plain one.
  if (failure != kTimeout && failure != kNak) throw CommandError(failure);
  sendExpectAck(opening_frame_classic(password, now));
  return ProtocolKind::Classic;
}

void ScaleLink::close(std::uint32_t password) noexcept {
  try {
    sendExpectAck(closing_frame(password));
  } catch (...) {
  }
}

}  // namespace zoziz::scales
