#include "http_fetch.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "update_error.h"
#include "updater_config.h"
#include "url.h"

namespace zoziz::updater {
namespace {

constexpr int kConnectTimeoutMs = 12000;
constexpr int kIoTimeoutSec = 30;
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr int kMaxRedirects = 5;

[[noreturn]] void fail(const Url& url, const std::string& why) {
  throw UpdateError("update download failed: " + why + " (" + url.text + ")");
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// SIGPIPE stays blocked on this thread while it writes, so a peer that hangs up mid-request
// cannot end the register; a signal left pending is consumed before unblocking.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SigpipeBlock() {
    sigset_t set, pending;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      timespec zero{};
      sigtimedwait(&set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_;
};

class Connection {
 public:
  explicit Connection(const Url& url) : url_(url) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string port = std::to_string(url.port);
    if (int rc = getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found); rc != 0)
      fail(url, std::string("cannot resolve host: ") + gai_strerror(rc));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    int lastErr = ECONNREFUSED;
    for (addrinfo* ai = found; ai && fd_ < 0; ai = ai->ai_next) lastErr = connectOne(ai);
    if (fd_ < 0) fail(url, std::strerror(lastErr));
    if (url.scheme == "https") startTls();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void writeAll(std::string_view data) {
    SigpipeBlock block;
    while (!data.empty()) {
      ssize_t n;
      if (ssl_) {
        ERR_clear_error();
        int w = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        n = w > 0 ? w : -1;
      } else {
        n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) fail(url_, "cannot send the request");
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // 0 at the end of the stream.
  std::size_t read(char* buf, std::size_t cap) {
    while (true) {
      if (ssl_) {
        ERR_clear_error();
        errno = 0;
        int r = SSL_read(ssl_, buf, static_cast<int>(std::min<std::size_t>(cap, 1 << 20)));
        if (r > 0) return static_cast<std::size_t>(r);
        int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_ZERO_RETURN) return 0;
        if (e == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)) fail(url_, "timed out");
        if (e == SSL_ERROR_SYSCALL && errno == 0) return 0;  // closed without close_notify
        fail(url_, "connection failed while reading");
      }
      ssize_t n = ::recv(fd_, buf, cap, 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) fail(url_, "timed out");
      fail(url_, std::strerror(errno));
    }
  }

 private:
  int connectOne(const addrinfo* ai) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) return errno;
    int err = 0;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        err = errno;
      } else {
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, kConnectTimeoutMs);
        socklen_t len = sizeof err;
        if (r == 0) err = ETIMEDOUT;
        else if (r < 0) err = errno;
        else ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    if (err != 0) {
      ::close(fd);
      return err;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval tv{kIoTimeoutSec, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    fd_ = fd;
    return 0;
  }

  void startTls() {
    ctxOwner_.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* ctx = ctxOwner_.get();
    if (!ctx) fail(url_, "TLS unavailable");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A body cut short is caught by its length, its chunking or, at the latest, its signature.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    sslOwner_.reset(SSL_new(ctx));
    ssl_ = sslOwner_.get();
    if (!ssl_) fail(url_, "TLS unavailable");
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool ipLiteral = X509_VERIFY_PARAM_set1_ip_asc(param, url_.host.c_str()) == 1;
    if (!ipLiteral) {
      SSL_set_tlsext_host_name(ssl_, url_.host.c_str());
      X509_VERIFY_PARAM_set1_host(param, url_.host.c_str(), 0);
    }
    SSL_set_fd(ssl_, fd_);
    SigpipeBlock block;
    if (SSL_connect(ssl_) != 1) {
      long verify = SSL_get_verify_result(ssl_);
      ERR_clear_error();
      if (verify != X509_V_OK)
        fail(url_, std::string("certificate not trusted: ") + X509_verify_cert_error_string(verify));
      fail(url_, "TLS handshake failed");
    }
  }

  // Members, not a destructor, own the resources: a constructor that fails still frees them.
  struct Socket {
    int fd = -1;
    ~Socket() {
      if (fd >= 0) ::close(fd);
    }
  };
  const Url& url_;
  Socket sock_;
  int& fd_ = sock_.fd;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctxOwner_{nullptr, SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> sslOwner_{nullptr, SSL_free};
  SSL* ssl_ = nullptr;
};

// Buffered reading of one response from a connection.
class ResponseReader {
 public:
  ResponseReader(Connection& c, const Url& url) : conn_(c), url_(url) {}

  std::string head() {
    while (true) {
      if (auto end = buf_.find("\r\n\r\n"); end != std::string::npos) {
        std::string h = buf_.substr(0, end);
        buf_.erase(0, end + 4);
        return h;
      }
      if (buf_.size() > kMaxHead) fail(url_, "response head too large");
      if (!more()) fail(url_, "connection closed before the response");
    }
  }

  Bytes body(const ResponseHead& h, std::size_t maxBytes) {
    Bytes out;
    if (h.chunked) {
      while (true) {
        std::string line = readLine();
        std::string_view size = trim(std::string_view(line).substr(0, line.find(';')));
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(size.data(), size.data() + size.size(), n, 16);
        if (size.empty() || ec != std::errc() || p != size.data() + size.size()) fail(url_, "bad chunked body");
        if (n == 0) break;
        if (n > maxBytes - out.size()) tooLarge(maxBytes);
        take(out, n);
        if (!readLine().empty()) fail(url_, "bad chunked body");
      }
      while (!readLine().empty()) {
      }  // trailers
      return out;
    }
    if (h.contentLength) {
      if (*h.contentLength > maxBytes) tooLarge(maxBytes);
      take(out, *h.contentLength);
      return out;
    }
    while (true) {
      if (buf_.size() > maxBytes - out.size()) tooLarge(maxBytes);
      out.insert(out.end(), buf_.begin(), buf_.end());
      buf_.clear();
      if (!more()) return out;
    }
  }

 private:
  [[noreturn]] void tooLarge(std::size_t maxBytes) {
    fail(url_, "larger than " + std::to_string(maxBytes) + " bytes");
  }

  bool more() {
    char chunk[64 * 1024];
    std::size_t n = conn_.read(chunk, sizeof chunk);
    buf_.append(chunk, n);
    return n > 0;
  }

  std::string readLine() {
    while (true) {
      if (auto nl = buf_.find("\r\n"); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        return line;
      }
      if (buf_.size() > kMaxHead) fail(url_, "bad chunked body");
      if (!more()) fail(url_, "connection closed early");
    }
  }

  void take(Bytes& out, std::uint64_t n) {
    out.reserve(out.size() + n);
    while (n > 0) {
      if (buf_.empty() && !more()) fail(url_, "connection closed early");
      std::size_t k = std::min<std::uint64_t>(n, buf_.size());
      out.insert(out.end(), buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(k));
      buf_.erase(0, k);
      n -= k;
    }
  }

  Connection& conn_;
  const Url& url_;
  std::string buf_;
};

}  // namespace

std::optional<ResponseHead> parseResponseHead(std::string_view head) {
  ResponseHead h;
  std::size_t eol = head.find("\r\n");
  std::string_view status = head.substr(0, eol);
  if (status.rfind("HTTP/1.", 0) != 0 || status.size() < 12 || status[8] != ' ') return std::nullopt;
  std::string_view code = status.substr(9, 3);
  auto [p, ec] = std::from_chars(code.data(), code.data() + 3, h.status);
  if (ec != std::errc() || p != code.data() + 3 || (status.size() > 12 && status[12] != ' ')) return std::nullopt;
  std::string_view rest = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string name = lower(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-length") {
      std::uint64_t n = 0;
      auto [q, e] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (value.empty() || e != std::errc() || q != value.data() + value.size()) return std::nullopt;
      if (h.contentLength && *h.contentLength != n) return std::nullopt;  // conflicting lengths
      h.contentLength = n;
    } else if (name == "transfer-encoding") {
      h.chunked = lower(value).find("chunked") != std::string::npos;
    } else if (name == "location") {
      h.location = std::string(value);
    }
  }
  return h;
}

Bytes httpGet(const std::string& address, std::size_t maxBytes) {
  auto url = parseUrl(address);
  if (!url) throw UpdateError("invalid update address: " + address);
  for (int hop = 0;; ++hop) {
    if (auto refusal = refusalOf(*url)) throw UpdateError(*refusal);
    Connection conn(*url);
    bool ipv6 = url->host.find(':') != std::string::npos;
    std::string host = ipv6 ? "[" + url->host + "]" : url->host;
    bool defaultPort = url->port == (url->scheme == "https" ? 443 : 80);
    conn.writeAll("GET " + url->target + " HTTP/1.1\r\nHost: " + host +
                  (defaultPort ? "" : ":" + std::to_string(url->port)) +
                  "\r\nUser-Agent: zoziz/" ZOZIZ_UPDATER_CURRENT_VERSION
                  "\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
    ResponseReader reader(conn, *url);
    auto head = parseResponseHead(reader.head());
    if (!head) fail(*url, "malformed response");
    if (head->status == 301 || head->status == 302 || head->status == 303 || head->status == 307 ||
        head->status == 308) {
      if (hop >= kMaxRedirects) fail(*url, "too many redirects");
      auto next = resolveLocation(*url, head->location);
      if (!next) fail(*url, "bad redirect");
      url = std::move(next);
      continue;
    }
    if (head->status != 200) fail(*url, "status " + std::to_string(head->status));
    return reader.body(*head, maxBytes);
  }
}

}  // namespace zoziz::updater
