#include "scales/tests/scale_simulator.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zoziz::scales::testing {
namespace {

std::uint32_t le(const Bytes& b, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

std::uint64_t fromBcd(const Bytes& b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 100 + (b[at + i] >> 4) * 10 + (b[at + i] & 0x0F);
  return v;
}

std::uint16_t sum(const Bytes& b, std::size_t n) {
  std::uint32_t s = 0;
  for (std::size_t i = 0; i < n; ++i) s += b[i];
  return static_cast<std::uint16_t>(s);
}

int bindUdp(const std::string& address, std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("simulator socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    throw std::runtime_error("simulator cannot bind " + address + ":" + std::to_string(port) + ": " +
                             std::strerror(errno));
  }
  return fd;
}

}  // namespace

FrameInfo inspectFrame(const Bytes& d) {
  FrameInfo info;
  if (d.size() == 265 && d[0] == 0xD2) {
    info.v2 = true;
    info.parameter = le(d, 3, 4);
    info.data.assign(d.begin() + 7, d.begin() + 263);
    info.checksumOk = le(d, 263, 2) == sum(d, 263);
    switch (le(d, 1, 2)) {
      case 1: info.role = FrameRole::Clear; break;
      case 2: info.role = FrameRole::Records; break;
      case 4: info.role = FrameRole::Hotkeys; break;
      case 0x1E: info.role = FrameRole::LabelHeader; break;
      case 0x20: info.role = FrameRole::LabelChunk; break;
      default: break;
    }
    return info;
  }
  if (d.size() != 261 && d.size() != 265) return info;
  info.parameter = le(d, 1, 2);
  info.data.assign(d.begin() + 3, d.begin() + 259);
  info.checksumOk = le(d, 259, 2) == sum(d, 259);
  const std::uint8_t command = d[0];
  if (command == 0x0E && info.parameter == 1)
    info.role = d.size() == 265 ? FrameRole::TaggedOpening : FrameRole::PlainOpening;
  else if (d.size() != 261) info.role = FrameRole::Unknown;
  else if (command == 0x0E && info.parameter == 2) info.role = FrameRole::Closing;
  else if (command == 0x0E && info.parameter == 4) info.role = FrameRole::Clear;
  else if (command == 0x0B) info.role = FrameRole::Records;
  else if (command == 0x02) info.role = FrameRole::Hotkeys;
  else if (command == 0x90) info.role = FrameRole::LabelHeader;
  else if (command == 0x91) info.role = FrameRole::LabelChunk;
  return info;
}

ScaleSimulator::ScaleSimulator(Options options) : options_(std::move(options)) {
  fd_ = bindUdp(options_.address, options_.port);
  foreignFd_ = bindUdp(options_.foreignAddress, 0);
  otherPortFd_ = bindUdp(options_.address, 0);
  thread_ = std::thread([this] { loop(); });
}

ScaleSimulator::~ScaleSimulator() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
  ::close(foreignFd_);
  ::close(otherPortFd_);
}

void ScaleSimulator::reply(int fd, std::uint8_t byte, std::uint32_t toAddr, std::uint16_t toPort,
                           std::chrono::milliseconds delay) {
  pending_.push_back({std::chrono::steady_clock::now() + delay, fd, Bytes{byte}, toAddr, toPort});
}

void ScaleSimulator::answer(const Bytes& in, std::uint32_t addr, std::uint16_t port, bool& acked) {
  if (options_.silent) return;
  const FrameInfo info = inspectFrame(in);
  auto send = [&](Bytes bytes) {
    pending_.push_back({std::chrono::steady_clock::now(), fd_, std::move(bytes), addr, port});
  };
  if (info.role == FrameRole::TaggedOpening) {
    const std::string_view good = "RONGTA_PV2.0", bad = "RONGTA_PV1.0";
    switch (options_.opening) {
      case OpeningStyle::Classic: send({0x02}); break;
      case OpeningStyle::V2:
      case OpeningStyle::V2WrongTag: {
        // Sized up front: GCC 12 misreads a range insert after a short initializer list as an overread.
        auto tag = options_.opening == OpeningStyle::V2 ? good : bad;
        Bytes r(tag.size() + 4, 0x00);
        r[0] = 0x0E;
        r[1] = 0x01;
        std::copy(tag.begin(), tag.end(), r.begin() + 3);
        send(r);
        break;
      }
      case OpeningStyle::PlainOnly: break;
      case OpeningStyle::Refuse: send({0x55}); break;
      case OpeningStyle::Byte: send({options_.openingByte}); break;
    }
    return;
  }
  if (info.role == FrameRole::PlainOpening) {
    send(Bytes(1, options_.opening == OpeningStyle::Refuse ? 0x55 : 0x02));
    return;
  }
  if (info.role == FrameRole::Closing) {
    send({0x02});
    return;
  }
  FrameAction action;
  if (auto it = options_.actions.find(commandFrames_); it != options_.actions.end()) action = it->second;
  ++commandFrames_;
  acked = true;
  switch (action.kind) {
    case FrameAction::Ack: send({0x02}); break;
    case FrameAction::Nak:
      acked = false;
      send({0x55});
      break;
    case FrameAction::Silent: acked = false; break;
    case FrameAction::Late: reply(fd_, 0x02, addr, port, action.delay); break;
    case FrameAction::Byte:
      acked = action.byte == 0x02;
      send({action.byte});
      break;
    case FrameAction::ForeignFirst:
      reply(foreignFd_, 0x55, addr, port);
      send({0x02});
      break;
    case FrameAction::ForeignOnly:
      acked = false;
      reply(foreignFd_, 0x02, addr, port);
      break;
    case FrameAction::OtherPort: reply(otherPortFd_, 0x02, addr, port); break;
  }
}

void ScaleSimulator::loop() {
  std::uint8_t buf[2048];
  while (!stop_) {
    int timeout = 20;
    {
      std::lock_guard lock(mu_);
      auto now = std::chrono::steady_clock::now();
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->due <= now) {
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_addr.s_addr = it->toAddr;
          to.sin_port = it->toPort;
          sendto(it->fd, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
          it = pending_.erase(it);
        } else {
          auto ms = std::chrono::ceil<std::chrono::milliseconds>(it->due - now).count();
          timeout = std::min<int>(timeout, static_cast<int>(ms));
          ++it;
        }
      }
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    std::lock_guard lock(mu_);
    Datagram d{Bytes(buf, buf + n), std::chrono::steady_clock::now(), ntohs(from.sin_port), false};
    const std::size_t queued = pending_.size();
    answer(d.bytes, from.sin_addr.s_addr, from.sin_port, d.acked);
    for (std::size_t i = queued; i < pending_.size(); ++i)
      d.replyDelays.push_back(std::chrono::ceil<std::chrono::milliseconds>(pending_[i].due - d.at));
    received_.push_back(std::move(d));
    arrived_.notify_all();
  }
}

std::vector<Datagram> ScaleSimulator::datagrams() const {
  std::lock_guard lock(mu_);
  return received_;
}

std::size_t ScaleSimulator::count(FrameRole role) const {
  auto all = datagrams();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [role](const Datagram& d) { return inspectFrame(d.bytes).role == role; }));
}

bool ScaleSimulator::waitFor(FrameRole role, std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return arrived_.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(), [role](const Datagram& d) {
             return inspectFrame(d.bytes).role == role;
           })) >= n;
  });
}

std::vector<std::chrono::milliseconds> ScaleSimulator::repliesTo(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  if (!arrived_.wait_for(lock, limit, [&] { return received_.size() >= n; })) return {};
  return received_[n - 1].replyDelays;
}

LinkTiming::ReplyWait ScaleSimulator::replyWait(std::chrono::milliseconds window) const {
  // A new try has a new deadline; the waits within one try each take the next reply.
  struct Try {
    std::size_t sent = 0, waits = 0;
    std::chrono::steady_clock::time_point deadline{};
  };
  auto at = std::make_shared<Try>();
  return [this, window, at](int fd, std::chrono::steady_clock::time_point deadline) {
    if (at->sent == 0 || deadline != at->deadline) {
      ++at->sent;
      at->waits = 0;
      at->deadline = deadline;
    }
    auto delays = repliesTo(at->sent);
    auto inWindow = static_cast<std::size_t>(
        std::count_if(delays.begin(), delays.end(), [&](std::chrono::milliseconds d) { return d < window; }));
    if (at->waits++ >= inWindow) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 20'000) > 0;  // the limit only keeps a broken run from hanging
  };
}

std::size_t ScaleSimulator::badChecksums() const {
  auto all = datagrams();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [](const Datagram& d) { return !inspectFrame(d.bytes).checksumOk; }));
}

void ScaleSimulator::clear() {
  std::lock_guard lock(mu_);
  received_.clear();
  commandFrames_ = 0;
}

std::vector<Datagram> ScaleSimulator::acceptedCommandFrames() const {
  std::vector<Datagram> out;
  const Bytes* previous = nullptr;
  auto all = datagrams();
  for (const auto& d : all) {
    bool repeat = previous != nullptr && *previous == d.bytes;
    previous = &d.bytes;
    if (d.acked && !repeat) out.push_back(d);
  }
  return out;
}

std::vector<ReceivedRecord> ScaleSimulator::records() const {
  std::vector<ReceivedRecord> out;
  for (const auto& d : acceptedCommandFrames()) {
    FrameInfo f = inspectFrame(d.bytes);
    if (f.role != FrameRole::Records) continue;
    const std::size_t size = f.v2 ? 124 : 64, per = f.v2 ? 2 : 4;
    for (std::size_t k = 0; k < per; ++k) {
      Bytes r(f.data.begin() + static_cast<std::ptrdiff_t>(k * size),
              f.data.begin() + static_cast<std::ptrdiff_t>((k + 1) * size));
      ReceivedRecord rec;
      rec.name.assign(r.begin(), r.begin() + 36);
      if (f.v2) {
        if (r[85] != 0x04) continue;  // blank filler
        rec.lfCode = static_cast<std::uint32_t>(fromBcd(r, 72, 3));
        rec.code = fromBcd(r, 75, 5);
        rec.barcodeType = r[80];
        rec.price = static_cast<std::uint32_t>(fromBcd(r, 81, 4));
        rec.dept = static_cast<std::uint32_t>(fromBcd(r, 86, 1));
        rec.shelfDays = static_cast<std::uint16_t>(le(r, 90, 2));
      } else {
        if (r[47] != 0x04) continue;
        rec.lfCode = static_cast<std::uint32_t>(fromBcd(r, 36, 3));
        rec.dept = static_cast<std::uint32_t>(fromBcd(r, 41, 1));
        rec.barcodeType = r[42];
        rec.price = static_cast<std::uint32_t>(fromBcd(r, 43, 4));
        rec.shelfDays = static_cast<std::uint16_t>(le(r, 48, 2));
        rec.code = fromBcd(r, 59, 5);
      }
      out.push_back(rec);
    }
  }
  return out;
}

std::vector<std::uint32_t> ScaleSimulator::hotkeys() const {
  std::map<std::uint32_t, Bytes> byFrame;
  for (const auto& d : acceptedCommandFrames()) {
    FrameInfo f = inspectFrame(d.bytes);
    if (f.role == FrameRole::Hotkeys) byFrame[f.parameter] = f.data;
  }
  std::vector<std::uint32_t> keys;
  for (const auto& [param, data] : byFrame)
    for (std::size_t k = 0; k < 84; ++k) keys.push_back(static_cast<std::uint32_t>(fromBcd(data, 3 * k, 3)));
  return keys;
}

ReceivedLabel ScaleSimulator::label() const {
  ReceivedLabel out;
  for (const auto& d : acceptedCommandFrames()) {
    FrameInfo f = inspectFrame(d.bytes);
    if (f.role == FrameRole::LabelHeader) {
      out.header.assign(f.data.begin(), f.data.begin() + 248);
    } else if (f.role == FrameRole::LabelChunk) {
      out.chunkParameters.push_back(f.parameter);
      std::size_t chunk = f.parameter >> 8;
      if (out.stream.size() < (chunk + 1) * 256) out.stream.resize((chunk + 1) * 256);
      std::copy(f.data.begin(), f.data.end(), out.stream.begin() + static_cast<std::ptrdiff_t>(chunk * 256));
    }
  }
  return out;
}

}  // namespace zoziz::scales::testing
