#include "serial/serial_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/command.h"
#include "net/socket_io.h"
#include "serial/port_info.h"
#include "serial/port_names.h"
#include "serial/tty_line.h"

namespace zoziz::serial {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWriteTimeout = std::chrono::milliseconds(800);

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// All bytes within 800 ms in total, or the errno of the failure (ETIMEDOUT when time ran out).
int writeAll(int fd, std::span<const std::uint8_t> data) {
  auto deadline = Clock::now() + kWriteTimeout;
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return errno;
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, msLeft(deadline));
    if (r == 0) return ETIMEDOUT;
    if (r < 0 && errno != EINTR) return errno;
    if (r > 0 && (p.revents & (POLLERR | POLLHUP))) return EIO;
  }
  return 0;
}

// Waits until the driver has sent what it buffered: the time those bytes take on the line
// at this baud rate, plus the write time-out.
int flush(int fd, std::uint32_t baud, std::size_t bytes) {
  auto onTheLine = std::chrono::microseconds(baud ? bytes * 10'000'000ull / baud : 0);
  auto deadline = Clock::now() + kWriteTimeout + onTheLine;
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0) return errno;
    if (queued == 0) return 0;
    if (Clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int writeAndFlush(int fd, std::uint32_t baud, std::span<const std::uint8_t> data) {
  if (int err = writeAll(fd, data)) return err;
  return flush(fd, baud, data.size());
}

}  // namespace

SerialService::SerialService(ListNames listNames, std::string deviceDir)
    : listNames_(std::move(listNames)), deviceDir_(std::move(deviceDir)) {}

std::optional<std::string> SerialService::heldPort() const {
  std::lock_guard lk(mu_);
  if (!slot_) return std::nullopt;
  return slot_->name;
}

template <class F>
void SerialService::guarded(F&& body) {
  std::lock_guard lk(mu_);
  if (poisoned_) throw CommandError(kPoisoned);
  try {
    body();
  } catch (const CommandError&) {
    throw;
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

UniqueFd SerialService::open(const std::string& name, std::uint32_t baud) {
  const std::string path = portNameDevice(name, deviceDir_).value_or(name);
  int err = 0;
  UniqueFd fd;
  // Only terminal character devices are opened: a name naming a file is refused untouched.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    err = errno;
  } else if (!S_ISCHR(st.st_mode)) {
    err = ENOTTY;
  } else {
    fd.reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) err = errno;
    else if (!::isatty(fd.get())) err = ENOTTY;
    else err = configureRawLine(fd.get(), baud);
  }
  if (err == 0) {
    ++opens_;
    return fd;
  }

  std::string tail = "в системе нет ни одного COM-порта";
  try {
    auto names = listNames_();
    std::erase_if(names, isHiddenPortName);
    if (!names.empty()) {
      tail = "есть: ";
      for (std::size_t i = 0; i < names.size(); ++i) tail += (i ? ", " : "") + names[i];
    }
  } catch (const std::exception&) {
    // No list to offer: keep the "no ports" tail.
  }
  throw CommandError("Порт " + name + ": " + netio::errorText(err) + " (" + tail + ")");
}

void SerialService::write(const std::string& name, std::uint32_t baud, std::span<const std::uint8_t> data) {
  {
    std::unique_lock gate(gateMu_);
    gateCv_.wait(gate, [&] { return closesWaiting_ == 0; });
  }
  guarded([&] {
    if (!slot_ || slot_->name != name || slot_->baud != baud) {
      slot_.reset();
      slot_ = Slot{name, baud, open(name, baud)};
    }
    if (writeAndFlush(slot_->fd.get(), baud, data) == 0) return;

    // Whatever went wrong, a fresh open usually cures it (a re-plugged USB adapter).
    slot_.reset();
    UniqueFd again = open(name, baud);
    if (int err = writeAndFlush(again.get(), baud, data))
      throw CommandError("Порт " + name + ": " + netio::errorText(err));
    slot_ = Slot{name, baud, std::move(again)};
  });
}

void SerialService::close() {
  {
    std::lock_guard gate(gateMu_);
    ++closesWaiting_;
  }
  struct Done {
    SerialService& s;
    ~Done() {
      std::lock_guard gate(s.gateMu_);
      if (--s.closesWaiting_ == 0) s.gateCv_.notify_all();
    }
  } done{*this};
  guarded([&] { slot_.reset(); });
}

SerialService& processSerialService() {
  static SerialService service([] {
    std::vector<std::string> names;
    for (auto& p : listPorts()) names.push_back(p.name);
    return names;
  });
  return service;
}

}  // namespace zoziz::serial
