#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "http_fetch.h"
#include "loopback_server.h"
#include "update_error.h"

namespace zoziz::updater {
namespace {

using testing::LoopbackServer;
using testing::Reply;

std::string fetchText(const std::string& url, std::size_t limit) {
  Bytes b = httpGet(url, limit);
  return {b.begin(), b.end()};
}

std::string fetchError(const std::string& url, std::size_t limit) {
  try {
    httpGet(url, limit);
  } catch (const UpdateError& e) {
    return e.what();
  }
  return "<fetched>";
}

TEST(HttpGet, ReadsBodiesHoweverTheyAreFramed) {
  LoopbackServer server;
  const std::string big(5000, 'b');
  server.serve("/length", Reply{200, "hello"});
  server.serve("/empty", Reply{200, ""});
  server.serve("/chunked", Reply{200, big, true});
  server.serve("/close", Reply{200, big, false, true});
  server.serve("/moved", Reply{302, "", false, false, std::nullopt, "/length"});
  server.serve("/moved-abs", Reply{301, "", false, false, std::nullopt, server.url("/chunked")});
  EXPECT_EQ(fetchText(server.url("/length"), 5), "hello");
  EXPECT_EQ(fetchText(server.url("/empty"), 5), "");
  EXPECT_EQ(fetchText(server.url("/chunked"), 5000), big);
  EXPECT_EQ(fetchText(server.url("/close"), 5000), big);
  EXPECT_EQ(fetchText(server.url("/moved"), 5), "hello");
  EXPECT_EQ(fetchText(server.url("/moved-abs"), 5000), big);
}

TEST(HttpGet, FailuresNameTheReasonAndTheAddress) {
  LoopbackServer server;
  const std::string big(5000, 'b');
  server.serve("/big", Reply{200, big});
  server.serve("/big-claim", Reply{200, "tiny", false, false, 1ull << 40});
  server.serve("/big-chunked", Reply{200, big, true});
  server.serve("/big-close", Reply{200, big, false, true});
  server.serve("/short", Reply{200, "abc", false, false, 10});
  server.serve("/loop", Reply{302, "", false, false, std::nullopt, "/loop"});
  server.serve("/off-loopback", Reply{302, "", false, false, std::nullopt, "http://10.77.0.1/x"});
  server.serve("/error", Reply{500, "oops"});

  struct Case {
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"/missing", "update download failed: status 404 (" + server.url("/missing") + ")"},
      {"/error", "update download failed: status 500 (" + server.url("/error") + ")"},
      {"/big", "update download failed: larger than 4999 bytes (" + server.url("/big") + ")"},
      {"/big-claim", "update download failed: larger than 4999 bytes (" + server.url("/big-claim") + ")"},
      {"/big-chunked", "update download failed: larger than 4999 bytes (" + server.url("/big-chunked") + ")"},
      {"/big-close", "update download failed: larger than 4999 bytes (" + server.url("/big-close") + ")"},
      {"/short", "update download failed: connection closed early (" + server.url("/short") + ")"},
      {"/off-loopback", "update address must use https: http://10.77.0.1/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetchError(server.url(c.path), 4999), c.want) << c.path;
  EXPECT_NE(fetchError(server.url("/loop"), 10).find("too many redirects"), std::string::npos);
  EXPECT_EQ(server.hits("/loop"), 6);

  EXPECT_EQ(fetchError("http://10.77.0.1/u.json", 10), "update address must use https: http://10.77.0.1/u.json");
  EXPECT_EQ(fetchError("nonsense", 10), "invalid update address: nonsense");
}

// A loopback port that was free a moment ago: bound, read back and released.
std::uint16_t unusedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(HttpGet, RefusedConnectionIsAnError) {
  const std::string url = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/u.json";
  EXPECT_EQ(fetchError(url, 10), "update download failed: Connection refused (" + url + ")");
}

// TLS against openssl's own test server on loopback: a certificate is checked against the
// trust store, and the address must be one the certificate names.
class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto d = dir_.path().string();
    ASSERT_EQ(std::system(("cd '" + d +
                           "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                           "-keyout key.pem -out cert.pem -days 2 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1")
                              .c_str()),
              0);
    testing::writeText(dir_.path() / "manifest.json", "{\"ok\":1}");
    for (int attempt = 0; attempt < 5 && server_ <= 0; ++attempt) startServer();
    ASSERT_GT(server_, 0);
  }
  void TearDown() override {
    ::unsetenv("SSL_CERT_FILE");
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }

  void startServer() {
    port_ = unusedLoopbackPort();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.path().c_str()) != 0) ::_exit(127);
      std::string accept = "127.0.0.1:" + std::to_string(port_);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert", "cert.pem", "-key",
               "key.pem", "-WWW", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready once it accepts.
    for (int i = 0; i < 100; ++i) {
      int probe = ::socket(AF_INET, SOCK_STREAM, 0);
      a.sin_port = htons(port_);
      bool up = ::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(probe);
      if (up) {
        server_ = pid;
        return;
      }
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;  // port taken meanwhile
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  std::string url(const std::string& host) { return "https://" + host + ":" + std::to_string(port_) + "/manifest.json"; }

  testing::ScratchDir dir_;
  pid_t server_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(HttpsTest, UntrustedCertificateIsRefused) {
  ::setenv("SSL_CERT_FILE", "/nonexistent", 1);  // this certificate is in no trust store
  EXPECT_EQ(fetchError(url("127.0.0.1"), 1000),
            "update download failed: certificate not trusted: self-signed certificate (" + url("127.0.0.1") + ")");
}

TEST_F(HttpsTest, TrustedCertificateForTheAddressIsFetched) {
  ::setenv("SSL_CERT_FILE", (dir_.path() / "cert.pem").c_str(), 1);
  EXPECT_EQ(fetchText(url("127.0.0.1"), 1000), "{\"ok\":1}");
  // The same server under a name its certificate does not carry.
  EXPECT_NE(fetchError(url("localhost"), 1000).find("certificate not trusted"), std::string::npos);
}

}  // namespace
}  // namespace zoziz::updater
