#include "scales/link.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "net/resolve.h"
#include "scales/frames.h"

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

ScaleLink::ScaleLink(const std::string& host, LinkTiming timing) : timing_(std::move(timing)) {
  const std::string trimmed(trimUnicode(host));
  scale_ = netio::resolveIpv4(trimmed, host, timing_.port, SOCK_DGRAM);

  fd_.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd_) failWithErrno(errno);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    int err = errno;
    fd_.reset();
    failWithErrno(err);
  }
}

ScaleLink::~ScaleLink() = default;

// A late reply to an earlier try must not be taken for the answer to this one.
void ScaleLink::drain() {
  if (!setNonBlocking(fd_.get(), true)) return;
  std::uint8_t sink[kReplyBuffer];
  while (recv(fd_.get(), sink, sizeof sink, 0) >= 0) {
  }
  setNonBlocking(fd_.get(), false);
}

bool ScaleLink::awaitReply(std::chrono::steady_clock::time_point deadline) {
  if (timing_.awaitReply) return timing_.awaitReply(fd_.get(), deadline);
  auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
  ts.tv_nsec = static_cast<long>(left.count() % 1'000'000) * 1000;
  pollfd p{fd_.get(), POLLIN, 0};
  int ready = ppoll(&p, 1, &ts, nullptr);
  if (ready < 0 && errno != EINTR) failWithErrno(errno);
  return ready != 0;  // EINTR: read nothing and look at the clock again
}

Bytes ScaleLink::exchange(const Bytes& frame) {
  using Clock = std::chrono::steady_clock;
  Bytes reply(kReplyBuffer);
  for (unsigned attempt = 0; attempt < timing_.tries; ++attempt) {
    drain();
    if (sendto(fd_.get(), frame.data(), frame.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&scale_),
               sizeof scale_) < 0)
      failWithErrno(errno);
    const auto deadline = Clock::now() + timing_.window;
    for (;;) {
      if (!awaitReply(deadline)) break;
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      ssize_t n =
          recvfrom(fd_.get(), reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 0) {
        int err = errno;
        if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) continue;
        if (err == ECONNREFUSED || err == ETIMEDOUT) break;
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
  if (auto accepted = judgeAck(exchange(frame)); !accepted) throw CommandError(accepted.refusal());
}

ProtocolKind ScaleLink::handshake(std::uint32_t password, const ScaleClock& now) {
  std::string failure;
  try {
    OpeningVerdict verdict = judgeOpening(exchange(openingFrameV2(password, now)));
    if (verdict.kind) return *verdict.kind;
    failure = verdict.failure;
  } catch (const CommandError& e) {
    failure = e.what();
  }
  // Scales without the tagged opening stay silent or refuse it; they take the plain one.
  if (failure != kTimeout && failure != kNak) throw CommandError(failure);
  sendExpectAck(openingFrameClassic(password, now));
  return ProtocolKind::Classic;
}

void ScaleLink::close(std::uint32_t password) noexcept {
  try {
    sendExpectAck(closingFrame(password));
  } catch (...) {
  }
}

}  // namespace zoziz::scales
