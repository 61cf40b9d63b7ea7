#include "printing/print_job.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "net/ascii_text.h"
#include "net/resolve.h"
#include "net/socket_io.h"
#include "printing/job_pacing.h"
#include "printing/printer_path.h"

namespace zoziz {

printing::PrinterTarget Decode<printing::PrinterTarget>::from(const Json& v) {
  using namespace printing;
  auto kind = field<std::string>(v, "kind");
  if (kind == "none") return NoPrinter{};
  if (kind == "network") return NetworkPrinter{field<std::string>(v, "host"), field<std::uint16_t>(v, "port")};
  if (kind == "system") return SystemPrinter{field<std::string>(v, "name")};
  if (kind == "path") return PathPrinter{field<std::string>(v, "path")};
  throw DecodeError("unknown variant `" + kind + "`, expected one of `none`, `network`, `system`, `path`");
}

}  // namespace zoziz

namespace zoziz::printing {

namespace {

using Clock = std::chrono::steady_clock;
using netio::errorText;

constexpr auto kConnectTimeout = std::chrono::milliseconds(4000);
// How often the send queue is looked at while the printer acknowledges the last bytes.
constexpr auto kAckPoll = std::chrono::milliseconds(2);

[[noreturn]] void fail(const std::string& text) { throw CommandError(text); }

// Hands the job over whole, or paced by the schedule, through one hand-over action.
// `finish` runs after the last byte was handed over (before the final pacing wait).
template <class HandOver>
void deliver(std::span<const std::uint8_t> data, std::optional<std::uint32_t> pace, Clock::time_point t0,
             HandOver handOver, const std::function<void()>& finish = {}) {
  if (pace && *pace > 0) {
    runPaced(data, *pace, t0, handOver, finish);
  } else {
    handOver(data);
    if (finish) finish();
  }
}

int msUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads and drops whatever the printer has sent (status bytes): 0 while more may come, -1 once
// the printer has closed its side, else the errno of a broken connection.
int discardIncoming(int fd) {
  char sink[512];
  for (;;) {
    ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (got > 0) continue;
    if (got == 0) return -1;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
  }
}

// A plain close while the printer's status bytes lie unread makes the kernel reset the
// connection, and a reset may lose what the printer has not printed yet (the cut). So the job
// ends once the printer has acknowledged every byte (the send queue is empty), with what it sent
// meanwhile read and dropped; the close that follows is then an orderly one. The printer closing
// its side is never waited for. Returns 0, or the errno of the failure (ETIMEDOUT when the printer
// took no further byte within `timeout`).
int awaitAcknowledged(int fd, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  int last = -1;
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return errno;
    const int incoming = discardIncoming(fd);
    if (incoming > 0) return incoming;
    if (queued == 0) return 0;
    if (queued != last) deadline = Clock::now() + timeout;  // progress: the time-out is per send
    last = queued;
    if (Clock::now() >= deadline) return ETIMEDOUT;
    // Once the printer's side is closed there is nothing to read; only the acknowledgements come.
    pollfd p{fd, static_cast<short>(incoming < 0 ? 0 : POLLIN), 0};
    int n = ::poll(&p, 1, std::min(msUntil(deadline), static_cast<int>(kAckPoll.count())));
    if (n < 0 && errno != EINTR) return errno;
    if (n > 0 && (p.revents & POLLERR)) {
      int soErr = 0;
      socklen_t len = sizeof soErr;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
      return soErr ? soErr : EPIPE;
    }
  }
}

void printToNetwork(const NetworkPrinter& t, std::span<const std::uint8_t> data, std::optional<std::uint32_t> pace,
                    std::chrono::milliseconds sendTimeout) {
  const std::string where = t.host + ":" + std::to_string(t.port);
  std::vector<netio::SocketAddress> found;
  try {
    found = netio::resolveHost(t.host, t.port, SOCK_STREAM);
  } catch (const netio::ResolveError& e) {
    fail("Адрес принтера " + where + ": " + e.what());
  }
  if (found.empty()) fail("Адрес принтера " + where + " не найден");

  int err = 0;
  UniqueFd fd = netio::connectWithin(found.front().get(), found.front().length, kConnectTimeout, err);
  if (!fd) fail("Принтер " + where + " не отвечает: " + errorText(err));
  if (!netio::setIoTimeout(fd.get(), SO_SNDTIMEO, sendTimeout, err)) fail(errorText(err));

  auto send = [&](std::span<const std::uint8_t> piece) {
    if (!netio::sendAll(fd.get(), piece.data(), piece.size(), err))
      fail(errorText(netio::isTimeout(err) ? ETIMEDOUT : err));
    return true;
  };
  deliver(data, pace, Clock::now(), send, [&] {
    if (int e = awaitAcknowledged(fd.get(), sendTimeout)) fail(errorText(e));
  });
}

void printToSystem(const SystemPrinter& t, std::span<const std::uint8_t> data, std::optional<std::uint32_t> pace,
                   Spooler& spooler) {
  std::vector<std::string> names;
  try {
    names = spooler.printers();
  } catch (const SpoolerError&) {
    // A spooler that cannot list printers has none this job could go to.
  }
  bool found = false;
  for (const auto& n : names) found = found || n == t.name;  // byte for byte: CUPS itself ignores case
  if (!found) fail("Принтер «" + t.name + "» не найден в системе");

  auto submit = [&](std::span<const std::uint8_t> piece) {
    if (auto taken = spooler.submit(t.name, kSpoolerDocumentName, piece); !taken)
      fail("Печать на «" + t.name + "»: " + taken.refusal());
    return true;
  };
  deliver(data, pace, Clock::now(), submit);
}

void printToPath(const PathPrinter& t, std::span<const std::uint8_t> data, std::optional<std::uint32_t> pace,
                 const std::string& deviceDir, std::chrono::milliseconds sendTimeout) {
  const std::string trimmed(trimAscii(t.path));
  const std::string notAPort =
      "«" + trimmed + "» — не порт принтера (COM3, LPT1, \\\\компьютер\\принтер, /dev/usb/lp0)";
  auto device = classifyPrinterPath(trimmed, deviceDir);
  if (!device) fail(notAPort);
  // Windows printer shares have no counterpart here.
  if (device->kind == PrinterDevice::Kind::Share)
    fail("Не удалось открыть " + device->path + ": " + errorText(ENOTSUP));

  // Only character devices are ever opened: a regular file or a FIFO at a device path is
  // refused before it is touched.
  struct stat st {};
  if (::stat(device->path.c_str(), &st) != 0) fail("Не удалось открыть " + device->path + ": " + errorText(errno));
  if (!S_ISCHR(st.st_mode)) fail(notAPort);
  // Non-blocking only for the open itself: a serial port without carrier would otherwise hold
  // the open (and the print lane) forever.
  UniqueFd fd(::open(device->path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) fail("Не удалось открыть " + device->path + ": " + errorText(errno));
  if (::fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode)) fail(notAPort);

  // The device stays non-blocking: a printer out of paper that takes no byte for the send
  // time-out fails the job instead of holding the print lane for ever.
  auto write = [&](std::span<const std::uint8_t> piece) {
    std::size_t off = 0;
    auto deadline = Clock::now() + sendTimeout;
    while (off < piece.size()) {
      ssize_t n = ::write(fd.get(), piece.data() + off, piece.size() - off);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
        deadline = Clock::now() + sendTimeout;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail(errorText(errno));
      pollfd p{fd.get(), POLLOUT, 0};
      int r = ::poll(&p, 1, msUntil(deadline));
      if (r == 0) fail(errorText(ETIMEDOUT));
      if (r < 0 && errno != EINTR) fail(errorText(errno));
      if (r > 0 && (p.revents & POLLERR)) fail(errorText(EIO));
    }
    return true;
  };
  deliver(data, pace, Clock::now(), write);
}

}  // namespace

Result<> checkJobSize(std::size_t length) {
  if (length <= kMaxPrintJobBytes) return {};
  return Refusal{"Слишком большое задание печати: " + std::to_string(length) + " байт"};
}

void printToTarget(const PrinterTarget& target, std::span<const std::uint8_t> data, std::optional<std::uint32_t> pace,
                   PrintEnv& env) {
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, NoPrinter>) fail("Принтер не настроен");
        else if constexpr (std::is_same_v<T, NetworkPrinter>) printToNetwork(t, data, pace, env.sendTimeout);
        else if constexpr (std::is_same_v<T, SystemPrinter>) printToSystem(t, data, pace, env.spooler);
        else printToPath(t, data, pace, env.deviceDir, env.sendTimeout);
      },
      target);
}

}  // namespace zoziz::printing
