#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the bridge's tests: one request per connection.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpServer>

#include <functional>

namespace zoziz::testing {

struct HttpRequest {
  QByteArray method;
  QByteArray target;
  QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
  QByteArray body;
  QByteArray header(const QByteArray& name) const;
};

struct HttpResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
};

class TestHttpServer : public QObject {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  explicit TestHttpServer(Handler handler);
  QString base() const;  // "http://127.0.0.1:<port>"
  QList<HttpRequest> seen;

 private:
  QTcpServer server_;
  Handler handler_;
};

}  // namespace zoziz::testing
