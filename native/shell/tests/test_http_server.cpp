#include "test_http_server.h"

#include <QTcpSocket>

namespace zoziz::testing {

QByteArray HttpRequest::header(const QByteArray& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      auto buffer = std::make_shared<QByteArray>();
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
        *buffer += s->readAll();
        const int end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        HttpRequest req;
        const auto lines = buffer->left(end).split('\n');
        const auto first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        qsizetype length = 0;
        for (int i = 1; i < lines.size(); ++i) {
          const int colon = lines[i].indexOf(':');
          if (colon < 0) continue;
          const QByteArray name = lines[i].left(colon).trimmed().toLower();
          const QByteArray value = lines[i].mid(colon + 1).trimmed();
          req.headers.append({name, value});
          if (name == "content-length") length = value.toLongLong();
        }
        if (buffer->size() < end + 4 + length) return;
        req.body = buffer->mid(end + 4, length);
        seen.append(req);
        const HttpResponse res = handler_(req);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(res.status) + " Status\r\n";
        for (const auto& [n, v] : res.headers) out += n + ": " + v + "\r\n";
        out += "Content-Length: " + QByteArray::number(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
        s->write(out);
        s->disconnectFromHost();
      });
    }
  });
}

QString TestHttpServer::base() const { return QString("http://127.0.0.1:%1").arg(server_.serverPort()); }

}  // namespace zoziz::testing
