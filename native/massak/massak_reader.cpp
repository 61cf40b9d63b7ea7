#include "massak/massak_reader.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "core/command.h"
#include "net/ascii_text.h"
#include "net/resolve.h"
#include "net/socket_io.h"

namespace zoziz::massak {

namespace {

constexpr auto kTimeout = std::chrono::milliseconds(800);
constexpr std::size_t kReadChunk = 256;

[[noreturn]] void fail(const std::string& text) { throw CommandError(text); }

}  // namespace

std::string ioErrorText(int err) { return netio::isTimeout(err) ? "timeout" : netio::errorText(err); }

WeightReading readMassakScale(const std::string& host, std::uint16_t port) {
  sockaddr_in addr = netio::resolveIpv4(std::string(trimAscii(host)), host, port, SOCK_STREAM);
  int err = 0;
  UniqueFd fd = netio::connectWithin(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, kTimeout, err);
  if (!fd) fail(ioErrorText(err));
  if (!netio::setIoTimeout(fd.get(), SO_RCVTIMEO, kTimeout, err) ||
      !netio::setIoTimeout(fd.get(), SO_SNDTIMEO, kTimeout, err))
    fail(netio::errorText(err));
  int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!netio::sendAll(fd.get(), kWeightRequest.data(), kWeightRequest.size(), err)) fail(ioErrorText(err));

  std::vector<std::uint8_t> reply;
  for (;;) {
    std::uint8_t chunk[kReadChunk];
    ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(ioErrorText(errno));
    if (n == 0) break;
    reply.insert(reply.end(), chunk, chunk + n);
    if (frameComplete(reply)) break;
    if (reply.size() > kMaxReplyBytes) fail("bad-reply");
  }
  fd.reset();

  auto result = parseReply(reply);
  if (auto* text = std::get_if<std::string>(&result)) fail(*text);
  return std::get<WeightReading>(result);
}

}  // namespace zoziz::massak
