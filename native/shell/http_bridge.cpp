#include "shell/http_bridge.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <optional>

#include "shell/http_policy.h"
#include "shell/tls_pin.h"

namespace zoziz {

namespace {

constexpr qint64 kPiece = 256 * 1024;
constexpr int kDefaultMaxRedirects = 20;

struct Head {
  std::string method;
  QUrl url;
  std::vector<std::pair<std::string, std::string>> headers;
  QByteArray body;
};

struct Danger {
  bool acceptInvalidHostnames = false;
};

// A payment terminal's key pin (HTTPS only): with `expect` the server must show that key before
// anything is sent; empty, the request only reports the key it saw.
struct Pin {
  std::string expect;
};

constexpr const char* kPinMismatch = "error sending request: server key does not match the pin";

bool isHttps(const QUrl& url) { return url.scheme().compare("https", Qt::CaseInsensitive) == 0; }

std::string networkErrorText(QNetworkReply::NetworkError e) {
  switch (e) {
    case QNetworkReply::ConnectionRefusedError: return "error sending request: connection refused";
    case QNetworkReply::RemoteHostClosedError: return "error sending request: connection closed";
    case QNetworkReply::HostNotFoundError: return "error sending request: host not found";
    case QNetworkReply::TimeoutError: return "error sending request: timed out";
    case QNetworkReply::OperationCanceledError: return "Request canceled";
    case QNetworkReply::SslHandshakeFailedError: return "error sending request: TLS handshake failed";
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError: return "error sending request: network unreachable";
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError: return "error sending request: proxy failed";
    default: return "error sending request";
  }
}

}  // namespace

// All members run on the bridge's thread.
class HttpWorker : public QObject {
 public:
  struct Request {
    Head head;
    Danger danger;
    std::optional<Pin> pin;
    std::optional<std::string> peerKey;  // the key the server showed, for a pinned request
    bool keyRefused = false;
    // A pinned request's own manager: a kept-alive connection would skip the handshake and with
    // it the key check.
    QPointer<QNetworkAccessManager> ownNam;
    int maxRedirects = kDefaultMaxRedirects;
    int redirects = 0;
    int transferTimeout = 0;
    QPointer<QNetworkReply> reply;
    std::optional<Reply> sendWaiter;
    std::optional<Reply> readWaiter;
    bool headSent = false;
    bool finished = false;
    bool cancelled = false;
    std::string bodyError;
  };

  QNetworkAccessManager* nam = nullptr;
  std::map<std::uint32_t, Request> requests;

  void init() {
    nam = new QNetworkAccessManager(this);
    nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  }

  void add(std::uint32_t rid, Request r) { requests.emplace(rid, std::move(r)); }

  void send(std::uint32_t rid, Reply reply) {
    auto it = requests.find(rid);
    if (it == requests.end() || it->second.sendWaiter || it->second.headSent) {
      reply.fail("invalid request id");
      return;
    }
    if (it->second.cancelled) {
      requests.erase(it);
      reply.fail("Request canceled");
      return;
    }
    it->second.sendWaiter = std::move(reply);
    start(rid, it->second);
  }

  static bool pinned(const Request& r) { return r.pin && isHttps(r.head.url); }

  // Whether the key a pinned request's server showed may be used; remembers it for the answer.
  static bool acceptKey(Request& r, const QSslCertificate& certificate) {
    const std::string key = http::keyPin(certificate);
    if (!r.pin->expect.empty() && (key.empty() || key != r.pin->expect)) {
      r.keyRefused = true;
      return false;
    }
    r.peerKey = key;
    return true;
  }

  static void releaseOwnNam(Request& r) {
    if (r.ownNam) r.ownNam->deleteLater();
    r.ownNam = nullptr;
  }

  void start(std::uint32_t rid, Request& r) {
    QNetworkRequest req(r.head.url);
    QNetworkAccessManager* via = nam;
    releaseOwnNam(r);
    if (pinned(r)) {
      r.peerKey.reset();
      r.ownNam = new QNetworkAccessManager(this);
      r.ownNam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
      via = r.ownNam;
    }
    // Terminals speak HTTP/1.1; a pinned request keeps to the one path whose key check is proven.
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, !pinned(r));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (r.transferTimeout > 0) req.setTransferTimeout(r.transferTimeout);
    for (const auto& [n, v] : r.head.headers)
      req.setRawHeader(QByteArray::fromStdString(n), QByteArray::fromStdString(v));
    QNetworkReply* reply = via->sendCustomRequest(req, QByteArray::fromStdString(r.head.method), r.head.body);
    reply->setReadBufferSize(4 * 1024 * 1024);
    r.reply = reply;
    connect(reply, &QNetworkReply::sslErrors, this, [this, rid, reply](const QList<QSslError>& errors) {
      auto it = requests.find(rid);
      if (it == requests.end()) return;
      Request& r = it->second;
      const bool lanAddress = http::hostNameCheckRelaxable(r.head.url.host().toStdString());
      if (pinned(r)) {
        // The pin stands in for the chain and the name, but only on the shop's own network.
        if (acceptKey(r, reply->sslConfiguration().peerCertificate()) && lanAddress) reply->ignoreSslErrors(errors);
        return;
      }
      QList<QSslError> ignorable;
      const bool relax = r.danger.acceptInvalidHostnames && lanAddress;
      for (const auto& e : errors)
        if (relax && e.error() == QSslError::HostNameMismatch) ignorable.push_back(e);
      // Only a name mismatch on a LAN address may pass; any other fault fails the request.
      if (ignorable.size() == errors.size()) reply->ignoreSslErrors(ignorable);
    });
    // After the handshake and before the request goes out: a wrong key never sees a header.
    connect(reply, &QNetworkReply::encrypted, this, [this, rid, reply] {
      auto it = requests.find(rid);
      if (it == requests.end() || it->second.reply != reply || !pinned(it->second)) return;
      if (!acceptKey(it->second, reply->sslConfiguration().peerCertificate())) reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, rid, reply] { onHead(rid, reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, rid, reply] {
      onHead(rid, reply);
      serveRead(rid);
    });
    connect(reply, &QNetworkReply::finished, this, [this, rid, reply] { onFinished(rid, reply); });
  }

  void onHead(std::uint32_t rid, QNetworkReply* reply) {
    auto it = requests.find(rid);
    if (it == requests.end() || it->second.reply != reply || it->second.headSent) return;
    auto& r = it->second;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) return;
    const int status = statusAttr.toInt();
    const QByteArray location = reply->rawHeader("location");
    const std::string nextMethod = http::redirectMethod(status, r.head.method);
    if (pinned(r) && !r.peerKey) {
      // No handshake was seen for this request: its answer is not the pinned server's to give.
      r.keyRefused = true;
      fail(rid, kPinMismatch);
      return;
    }
    if (!nextMethod.empty() && !location.isEmpty() && r.maxRedirects > 0) {
      redirect(rid, r, reply, status, nextMethod, location);
      return;
    }
    r.headSent = true;
    Json headers = Json::array();
    for (const auto& [n, v] : reply->rawHeaderPairs()) headers.push_back({n.toLower().toStdString(), v.toStdString()});
    Json head = {{"status", status},
                 {"statusText", reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString()},
                 {"url", reply->url().toString(QUrl::FullyEncoded).toStdString()},
                 {"headers", std::move(headers)},
                 {"rid", rid}};
    if (pinned(r)) head["pin"] = *r.peerKey;
    if (auto w = std::exchange(r.sendWaiter, std::nullopt)) w->ok(std::move(head));
  }

  void redirect(std::uint32_t rid, Request& r, QNetworkReply* reply, int status, const std::string& method,
                const QByteArray& location) {
    const QUrl from = reply->url();
    const QUrl to = from.resolved(QUrl::fromEncoded(location));
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    Result<> allowed;
    if (++r.redirects > r.maxRedirects) allowed = Refusal{"error following redirect: too many redirects"};
    if (allowed) allowed = http::checkRedirect(from.scheme().toStdString(), to.scheme().toStdString());
    if (allowed) allowed = http::checkUrl(to.toString(QUrl::FullyEncoded).toStdString());
    if (!allowed) {
      fail(rid, allowed.refusal());
      return;
    }
    const bool same =
        http::sameOrigin({from.scheme().toStdString(), from.host().toStdString(), from.port(defaultPort(from))},
                         {to.scheme().toStdString(), to.host().toStdString(), to.port(defaultPort(to))});
    if (!same) {
      auto& h = r.head.headers;
      h.erase(std::remove_if(h.begin(), h.end(), [](const auto& p) { return http::isCredentialHeader(p.first); }),
              h.end());
    }
    if (!http::redirectKeepsBody(status)) {
      r.head.body.clear();
      auto& h = r.head.headers;
      h.erase(std::remove_if(h.begin(), h.end(),
                             [](const auto& p) {
                               auto l = QByteArray::fromStdString(p.first).toLower();
                               return l == "content-type";
                             }),
              h.end());
    }
    r.head.method = method;
    r.head.url = to;
    start(rid, r);
  }

  static int defaultPort(const QUrl& u) { return u.scheme().toLower() == "https" ? 443 : 80; }

  static std::string headFailureText(const Request& r, QNetworkReply::NetworkError e) {
    if (r.keyRefused) return kPinMismatch;
    // Qt ends a transfer that outlived its time-out as cancelled; only the page's cancel is one.
    if (e == QNetworkReply::OperationCanceledError && !r.cancelled && r.transferTimeout > 0)
      return networkErrorText(QNetworkReply::TimeoutError);
    return networkErrorText(e);
  }

  void onFinished(std::uint32_t rid, QNetworkReply* reply) {
    auto it = requests.find(rid);
    if (it == requests.end() || it->second.reply != reply) return;
    onHead(rid, reply);
    it = requests.find(rid);
    if (it == requests.end() || it->second.reply != reply) return;
    auto& r = it->second;
    if (!r.headSent) {
      fail(rid, headFailureText(r, reply->error()));
      return;
    }
    r.finished = true;
    const bool statusKnown = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // An HTTP error status is an answer, not a failure; a broken transfer is.
    if (reply->error() != QNetworkReply::NoError &&
        (!statusKnown || reply->error() < QNetworkReply::ContentAccessDenied))
      r.bodyError = r.cancelled ? "Request canceled" : "error decoding response body";
    serveRead(rid);
  }

  void read(std::uint32_t rid, Reply reply) {
    auto it = requests.find(rid);
    if (it == requests.end() || !it->second.headSent || it->second.readWaiter) {
      reply.fail("invalid request id");
      return;
    }
    it->second.readWaiter = std::move(reply);
    serveRead(rid);
  }

  void serveRead(std::uint32_t rid) {
    auto it = requests.find(rid);
    if (it == requests.end() || !it->second.readWaiter) return;
    auto& r = it->second;
    QNetworkReply* reply = r.reply;
    if (reply && reply->bytesAvailable() > 0) {
      const QByteArray piece = reply->read(kPiece);
      Bytes out(piece.begin(), piece.end());
      out.push_back(0);
      std::exchange(r.readWaiter, std::nullopt)->ok(Json::binary(std::move(out)));
      return;
    }
    if (!r.finished) return;
    auto waiter = *std::exchange(r.readWaiter, std::nullopt);
    const std::string error = r.bodyError;
    dispose(rid);
    if (!error.empty()) waiter.fail(error);
    else waiter.ok(Json::binary(Bytes{1}));
  }

  void cancel(std::uint32_t rid) {
    auto it = requests.find(rid);
    if (it == requests.end()) return;
    auto& r = it->second;
    r.cancelled = true;
    if (!r.reply) {
      if (r.sendWaiter) fail(rid, "Request canceled");
      return;  // not sent yet: fetch_send refuses it
    }
    if (!r.headSent) {
      fail(rid, "Request canceled");
      return;
    }
    r.bodyError = "Request canceled";
    r.finished = true;
    if (r.reply) {
      r.reply->disconnect(this);
      r.reply->abort();
    }
    serveRead(rid);
    if (requests.count(rid) && !requests[rid].readWaiter) dispose(rid);
  }

  void fail(std::uint32_t rid, const std::string& text) {
    auto it = requests.find(rid);
    if (it == requests.end()) return;
    auto send = std::exchange(it->second.sendWaiter, std::nullopt);
    auto read = std::exchange(it->second.readWaiter, std::nullopt);
    dispose(rid);
    if (send) send->fail(text);
    if (read) read->fail(text);
  }

  void dispose(std::uint32_t rid) {
    auto it = requests.find(rid);
    if (it == requests.end()) return;
    if (QNetworkReply* reply = it->second.reply) {
      reply->disconnect(this);
      if (reply->isRunning()) reply->abort();
      reply->deleteLater();
    }
    releaseOwnNam(it->second);
    requests.erase(it);
  }
};

namespace {

template <class F>
void onThread(HttpWorker* w, F&& f) {
  QMetaObject::invokeMethod(w, std::forward<F>(f), Qt::QueuedConnection);
}

// `{expect: <key>}` or `{record: true}`; a pin meant but unreadable must not turn into no pin.
Pin decodePin(const Json& v) {
  constexpr const char* kShape = "invalid value for `pin`, expected {expect: <key>} or {record: true}";
  if (!v.is_object()) throw DecodeError(kShape);
  if (auto expect = v.find("expect"); expect != v.end() && !expect->is_null()) {
    if (!expect->is_string() || expect->get<std::string>().empty()) throw DecodeError(kShape);
    return {expect->get<std::string>()};
  }
  if (auto record = v.find("record"); record != v.end() && *record == true) return {};
  throw DecodeError(kShape);
}

// clientConfig of fetch, checked before anything is sent.
HttpWorker::Request decodeRequest(const Args& args) {
  auto found = args.object().find("clientConfig");
  if (found == args.object().end())
    args.fail("clientConfig", "command " + args.command() + " missing required key clientConfig");
  const Json& cfg = *found;
  HttpWorker::Request r;
  auto field = [&](const char* key) -> const Json* {
    auto it = cfg.find(key);
    return it == cfg.end() || it->is_null() ? nullptr : &*it;
  };
  if (!cfg.is_object()) args.fail("clientConfig", "invalid type: " + describeJson(cfg) + ", expected a map");
  try {
    r.head.method = zoziz::field<std::string>(cfg, "method");
    const auto url = zoziz::field<std::string>(cfg, "url");
    if (auto allowed = http::checkUrl(url); !allowed) throw CommandError(allowed.refusal());
    r.head.url = QUrl(QString::fromStdString(url), QUrl::StrictMode);
    if (!r.head.url.isValid() || r.head.url.host().isEmpty()) throw CommandError("invalid url");
    if (const Json* h = field("headers")) {
      for (const auto& pair : Decode<std::vector<std::vector<std::string>>>::from(*h)) {
        if (pair.size() != 2)
          throw DecodeError("invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
        if (auto allowed = http::checkHeader(pair[0], pair[1]); !allowed) throw CommandError(allowed.refusal());
        if (!http::isBridgeOwnedHeader(pair[0])) r.head.headers.emplace_back(pair[0], pair[1]);
      }
    }
    if (const Json* d = field("data")) {
      auto bytes = Decode<Bytes>::from(*d);
      r.head.body = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    // Both are held as int by Qt: a larger value would wrap to "no redirects" and "no time-out".
    auto upToIntMax = [](const Json& v) {
      auto n = Decode<std::uint32_t>::from(v);
      if (n > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) throwInvalidValue(v, "at most 2147483647");
      return static_cast<int>(n);
    };
    if (const Json* m = field("maxRedirections")) r.maxRedirects = upToIntMax(*m);
    if (const Json* t = field("connectTimeout")) r.transferTimeout = upToIntMax(*t);
    if (const Json* p = field("pin")) r.pin = decodePin(*p);
    if (const Json* d = field("danger")) {
      r.danger.acceptInvalidHostnames = optionalField<bool>(*d, "acceptInvalidHostnames").value_or(false);
    }
  } catch (const DecodeError& e) {
    args.fail("clientConfig", e.what());
  }
  if (r.head.method.empty()) throw CommandError("invalid HTTP method");
  for (char c : r.head.method)
    if (!std::isalpha(static_cast<unsigned char>(c))) throw CommandError("invalid HTTP method");
  std::transform(r.head.method.begin(), r.head.method.end(), r.head.method.begin(), ::toupper);
  return r;
}

}  // namespace

HttpBridge::HttpBridge() : worker_(new HttpWorker) {
  thread_.setObjectName("zoziz-http");
  worker_->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_.start();
  onThread(worker_, [w = worker_] { w->init(); });
}

HttpBridge::~HttpBridge() { shutdown(); }

void HttpBridge::shutdown() {
  if (!thread_.isRunning()) return;
  thread_.quit();
  thread_.wait(2000);
}

void HttpBridge::registerWith(Dispatcher& d) {
  d.addBuiltin(
      "plugin:http|fetch",
      [this](const Args& args, Reply reply) {
        auto request = decodeRequest(args);
        const std::uint32_t rid = nextRid_++;
        onThread(worker_,
                 [w = worker_, rid, request = std::move(request)]() mutable { w->add(rid, std::move(request)); });
        reply.ok(rid);
      },
      &d.ordered());
  d.addBuiltin(
      "plugin:http|fetch_send",
      [this](const Args& args, Reply reply) {
        const auto rid = args.required<std::uint32_t>("rid");
        onThread(worker_, [w = worker_, rid, reply] { w->send(rid, reply); });
      },
      &d.ordered());
  d.addBuiltin(
      "plugin:http|fetch_read_body",
      [this](const Args& args, Reply reply) {
        const auto rid = args.required<std::uint32_t>("rid");
        onThread(worker_, [w = worker_, rid, reply] { w->read(rid, reply); });
      },
      &d.ordered());
  for (const char* name : {"plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
    d.addBuiltin(
        name,
        [this](const Args& args, Reply reply) {
          const auto rid = args.required<std::uint32_t>("rid");
          onThread(worker_, [w = worker_, rid] { w->cancel(rid); });
          reply.ok(nullptr);
        },
        &d.ordered());
  }
}

}  // namespace zoziz
