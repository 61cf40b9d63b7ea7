#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the bridge's tests: one request per connection, plain
// or over TLS with a key the test made.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>

namespace zoziz::testing {

struct HttpRequest {
  QByteArray method;
  QByteArray target;
  QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
  QByteArray body;
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
};

struct HttpResponse {
  enum class Shape {
    Whole,   // the head and the whole body
    Silent,  // nothing at all, the connection held open
    Stall,   // the head and the body, then nothing more of the longer body the head announced
  };
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  Shape shape = Shape::Whole;
};

// A throw-away self-signed key for "localhost", made with openssl in a private folder.
struct TestTlsKey {
  QSslCertificate certificate;
  QSslKey key;
  std::string pin;  // SHA-256 of the SubjectPublicKeyInfo as openssl writes it, base64
};
TestTlsKey makeTestTlsKey(const QString& commonName, QSsl::KeyAlgorithm algorithm = QSsl::Ec);

class TestHttpServer : public QObject {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  explicit TestHttpServer(Handler handler, const TestTlsKey* tls = nullptr);
  ~TestHttpServer() override;
  QString base() const;  // "http://127.0.0.1:<port>" or "https://..."
  quint16 port() const;
  QList<HttpRequest> seen;
  // Bytes that arrived over TLS after the handshake, whether or not they made a request.
  qint64 bytesAfterHandshake = 0;

 private:
  void serve(QTcpSocket* socket);
  std::unique_ptr<QTcpServer> server_;
  Handler handler_;
  bool tls_ = false;
};

}  // namespace zoziz::testing
