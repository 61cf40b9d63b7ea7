#include "updater/tests/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zoziz::updater::testing {

LoopbackServer::LoopbackServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { loop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);  // wakes accept
  thread_.join();
  ::close(listenFd_);
}

void LoopbackServer::serve(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[path] = std::move(reply);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackServer::hits(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

void LoopbackServer::loop() {
  while (!stopping_) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void LoopbackServer::answer(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
  std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
  Reply r;
  {
    std::lock_guard lock(mu_);
    ++hits_[path];
    auto it = replies_.find(path);
    r = it == replies_.end() ? Reply{404, "not found"} : it->second;
  }
  auto sendAll = [fd](const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
      ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
      if (n <= 0) return false;  // the client may hang up early, e.g. on a body it will not take
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  };
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
  if (r.stall || r.trickle.count() > 0) {
    if (!sendAll(out + "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n")) return;
    if (r.stall) {
      while (::recv(fd, buf, sizeof buf, 0) > 0) {
      }
      return;
    }
    for (char c : r.body) {
      std::this_thread::sleep_for(r.trickle);
      if (stopping_ || !sendAll(std::string(1, c))) return;
    }
    return;
  }
  if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
  if (r.chunked) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < r.body.size(); at += 1000) {
      std::string piece = r.body.substr(at, 1000);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      out += size + piece + "\r\n";
    }
    out += "0\r\n\r\n";
  } else if (r.untilClose) {
    out += "\r\n" + r.body;
  } else {
    out += "Content-Length: " + std::to_string(r.claimedLength.value_or(r.body.size())) + "\r\n\r\n" + r.body;
  }
  sendAll(out);
}

}  // namespace zoziz::updater::testing
