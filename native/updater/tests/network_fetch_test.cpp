#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "updater/network_fetch.h"
#include "updater/tests/fixtures.h"
#include "updater/tests/loopback_server.h"
#include "updater/update_error.h"

namespace zoziz::updater {
namespace {

using testing::LoopbackServer;
using testing::Reply;

// Qt Network wants an application object; the fetcher runs its own event loop on its thread.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "updater_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
};
const auto* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

const FetchPolicy kTestPolicy{.loopbackHttp = true};

std::string fetchText(NetworkFetcher& f, const std::string& url, std::size_t limit) {
  Bytes b = f.get(url, limit);
  return {b.begin(), b.end()};
}

std::string fetchError(NetworkFetcher& f, const std::string& url, std::size_t limit) {
  try {
    f.get(url, limit);
  } catch (const UpdateError& e) {
    return e.what();
  }
  return "<fetched>";
}

TEST(NetworkFetch, ReadsBodiesHoweverTheyAreFramed) {
  LoopbackServer server;
  NetworkFetcher fetcher(kTestPolicy);
  const std::string big(5000, 'b');
  server.serve("/length", Reply{200, "hello"});
  server.serve("/empty", Reply{200, ""});
  server.serve("/chunked", Reply{200, big, true});
  server.serve("/close", Reply{200, big, false, true});
  server.serve("/moved", Reply{302, "", false, false, std::nullopt, "/length"});
  server.serve("/moved-abs", Reply{301, "", false, false, std::nullopt, server.url("/chunked")});
  server.serve("/moved-frag", Reply{307, "", false, false, std::nullopt, "/length#part"});
  EXPECT_EQ(fetchText(fetcher, server.url("/length"), 5), "hello");
  EXPECT_EQ(fetchText(fetcher, server.url("/empty"), 5), "");
  EXPECT_EQ(fetchText(fetcher, server.url("/chunked"), 5000), big);
  EXPECT_EQ(fetchText(fetcher, server.url("/close"), 5000), big);
  EXPECT_EQ(fetchText(fetcher, server.url("/moved"), 5), "hello");
  EXPECT_EQ(fetchText(fetcher, server.url("/moved-abs"), 5000), big);
  // A fragment, in the first address or a redirect's, never reaches the request.
  EXPECT_EQ(fetchText(fetcher, server.url("/moved-frag"), 5), "hello");
  EXPECT_EQ(fetchText(fetcher, server.url("/length#top"), 5), "hello");
  EXPECT_EQ(server.hits("/length"), 4);
}

TEST(NetworkFetch, FailuresNameTheReasonAndTheAddress) {
  LoopbackServer server;
  NetworkFetcher fetcher(kTestPolicy);
  const std::string big(5000, 'b');
  server.serve("/big", Reply{200, big});
  server.serve("/big-claim", Reply{200, "tiny", false, false, 1ull << 40});
  server.serve("/big-chunked", Reply{200, big, true});
  server.serve("/big-close", Reply{200, big, false, true});
  server.serve("/short", Reply{200, "abc", false, false, 10});
  server.serve("/loop", Reply{302, "", false, false, std::nullopt, "/loop"});
  server.serve("/off-loopback", Reply{302, "", false, false, std::nullopt, "http://10.77.0.1/x"});
  server.serve("/error", Reply{500, "oops"});
  server.serve("/negative", Reply{-12, "oops"});

  struct Case {
    std::string path;
    std::string want;  // the start of the message
  };
  const std::vector<Case> cases = {
      {"/missing", "update download failed: status 404 (" + server.url("/missing") + ")"},
      {"/error", "update download failed: status 500 (" + server.url("/error") + ")"},
      {"/big", "update download failed: larger than 4999 bytes (" + server.url("/big") + ")"},
      {"/big-claim", "update download failed: larger than 4999 bytes (" + server.url("/big-claim") + ")"},
      {"/big-chunked", "update download failed: larger than 4999 bytes (" + server.url("/big-chunked") + ")"},
      {"/big-close", "update download failed: larger than 4999 bytes (" + server.url("/big-close") + ")"},
      {"/short", "update download failed: connection closed early"},
      {"/negative", "update download failed: malformed response"},
      {"/off-loopback", "update address must use https: http://10.77.0.1/x"},
      {"/loop", "update download failed: too many redirects"},
  };
  for (const auto& c : cases) {
    const std::string e = fetchError(fetcher, server.url(c.path), 4999);
    EXPECT_EQ(e.rfind(c.want, 0), 0u) << c.path << ": " << e;
  }
  EXPECT_EQ(server.hits("/loop"), 6);

  EXPECT_EQ(fetchError(fetcher, "http://10.77.0.1/u.json", 10),
            "update address must use https: http://10.77.0.1/u.json");
  EXPECT_EQ(fetchError(fetcher, "nonsense", 10), "invalid update address: nonsense");
}

TEST(NetworkFetch, PlainHttpToLoopbackOnlyWhereTheTestsAllowIt) {
  LoopbackServer server;
  server.serve("/u.json", Reply{200, "{}"});
  NetworkFetcher shipped;  // the register's own policy
  EXPECT_EQ(fetchError(shipped, server.url("/u.json"), 10), "update address must use https: " + server.url("/u.json"));
  EXPECT_EQ(server.hits("/u.json"), 0);
}

TEST(NetworkFetch, SilentAndTricklingServersAreCutOff) {
  LoopbackServer server;
  server.serve("/silent", Reply{.status = 200, .body = "never sent", .stall = true});
  server.serve("/trickle",
               Reply{.status = 200, .body = std::string(1000, 't'), .trickle = std::chrono::milliseconds(20)});
  NetworkFetcher impatient(FetchPolicy{.transferTimeout = std::chrono::milliseconds(300), .loopbackHttp = true});
  EXPECT_EQ(fetchError(impatient, server.url("/silent"), 100),
            "update download failed: no data for 300 ms (" + server.url("/silent") + ")");
  // Every byte comes well within the transfer time-out, the whole never within the deadline.
  NetworkFetcher bounded(FetchPolicy{
      .transferTimeout = std::chrono::seconds(10), .deadline = std::chrono::milliseconds(500), .loopbackHttp = true});
  EXPECT_EQ(fetchError(bounded, server.url("/trickle"), 1000),
            "update download failed: took longer than 500 ms (" + server.url("/trickle") + ")");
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

TEST(NetworkFetch, RefusedConnectionIsAnError) {
  NetworkFetcher fetcher(kTestPolicy);
  const std::string url = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/u.json";
  EXPECT_EQ(fetchError(fetcher, url, 10), "update download failed: Connection refused (" + url + ")");
}

// An https peer on loopback, on a thread of its own: every request gets `body`.
class TlsPeer : public QTcpServer {
 public:
  TlsPeer(const QString& cert, const QString& key, std::string body) : body_(std::move(body)) {
    QFile certFile(cert), keyFile(key);
    certFile.open(QIODevice::ReadOnly);
    keyFile.open(QIODevice::ReadOnly);
    cert_ = QSslCertificate(&certFile);
    key_ = QSslKey(&keyFile, QSsl::Ec);
  }

 protected:
  void incomingConnection(qintptr fd) override {
    auto* s = new QSslSocket(this);
    s->setSocketDescriptor(fd);
    s->setLocalCertificate(cert_);
    s->setPrivateKey(key_);
    auto request = std::make_shared<QByteArray>();
    connect(s, &QSslSocket::readyRead, s, [this, s, request] {
      *request += s->readAll();
      if (!request->contains("\r\n\r\n")) return;
      s->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
               QByteArray::number(qsizetype(body_.size())) + "\r\n\r\n" + QByteArray::fromStdString(body_));
      s->disconnectFromHost();
    });
    connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QSslSocket::errorOccurred, s, [s] { s->deleteLater(); });
    s->startServerEncryption();
  }

 private:
  std::string body_;
  QSslCertificate cert_;
  QSslKey key_;
};

// TLS against a loopback peer: a certificate is checked against the trust store, and the
// address must be one the certificate names.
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
    peer_ = new TlsPeer(QString::fromStdString(d + "/cert.pem"), QString::fromStdString(d + "/key.pem"), "{\"ok\":1}");
    ASSERT_TRUE(peer_->listen(QHostAddress::LocalHost));
    port_ = peer_->serverPort();
    peer_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, peer_, &QObject::deleteLater);
    thread_.start();
  }
  void TearDown() override {
    thread_.quit();
    thread_.wait();
  }

  std::string url(const std::string& host) {
    return "https://" + host + ":" + std::to_string(port_) + "/manifest.json";
  }

  // This process's trust store, with the test's certificate added.
  void trustTheTestCertificate() {
    auto config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QString::fromStdString((dir_.path() / "cert.pem").string()));
    QSslConfiguration::setDefaultConfiguration(config);
  }

  testing::ScratchDir dir_;
  QThread thread_;
  TlsPeer* peer_ = nullptr;  // lives on thread_
  std::uint16_t port_ = 0;
};

TEST_F(HttpsTest, UntrustedCertificateIsRefused) {
  NetworkFetcher fetcher;
  EXPECT_EQ(fetchError(fetcher, url("127.0.0.1"), 1000).rfind("update download failed: certificate not trusted: ", 0),
            0u)
      << fetchError(fetcher, url("127.0.0.1"), 1000);
}

TEST_F(HttpsTest, TrustedCertificateForTheAddressIsFetched) {
  trustTheTestCertificate();
  NetworkFetcher fetcher;
  EXPECT_EQ(fetchText(fetcher, url("127.0.0.1"), 1000), "{\"ok\":1}");
  // The same server under a name its certificate does not carry.
  EXPECT_NE(fetchError(fetcher, url("localhost"), 1000).find("certificate not trusted"), std::string::npos);
}

}  // namespace
}  // namespace zoziz::updater
