#include "shell/http_bridge.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/http_policy.h"
#include "shell/tls_pin.h"

namespace zoziz::httpbridge {

namespace {

constexpr qint64 kPiece = 256 * 1024;
// How much of a body may wait unread in Qt before it holds the socket back.
constexpr qint64 kHold = 1024 * 1024;
constexpr int kDefaultMaxRedirects = 20;
// Lanes kept, with their kept-alive connections, for the requests to come.
constexpr std::size_t kIdleLanes = 4;
// How long a shutdown waits for the lanes.
constexpr int kShutdownMs = 2000;

}  // namespace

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

// A request as the page registered it.
struct Request {
  Head head;
  Danger danger;
  std::optional<Pin> pin;
  int maxRedirects = kDefaultMaxRedirects;
  int transferTimeout = 0;
};

namespace {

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

// The size of a head as it came, near enough: each field's line and the status line.
std::size_t headBytes(const QList<QNetworkReply::RawHeaderPair>& fields, const QByteArray& reason) {
  std::size_t bytes = static_cast<std::size_t>(reason.size()) + 15;
  for (const auto& [name, value] : fields) bytes += static_cast<std::size_t>(name.size() + value.size()) + 4;
  return bytes;
}

}  // namespace

// Qt's jar is not made for several threads: every manager gets a jar of its own that keeps its
// cookies in the one shared jar, under its lock.
struct SharedCookies {
  std::mutex mu;
  QNetworkCookieJar jar;
};

class LaneCookieJar : public QNetworkCookieJar {
 public:
  LaneCookieJar(std::shared_ptr<SharedCookies> shared, QObject* parent)
      : QNetworkCookieJar(parent), shared_(std::move(shared)) {}

  QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override {
    std::lock_guard lk(shared_->mu);
    return shared_->jar.cookiesForUrl(url);
  }
  bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override {
    std::lock_guard lk(shared_->mu);
    return shared_->jar.setCookiesFromUrl(cookies, url);
  }
  bool insertCookie(const QNetworkCookie& cookie) override {
    std::lock_guard lk(shared_->mu);
    return shared_->jar.insertCookie(cookie);
  }
  bool updateCookie(const QNetworkCookie& cookie) override {
    std::lock_guard lk(shared_->mu);
    return shared_->jar.updateCookie(cookie);
  }
  bool deleteCookie(const QNetworkCookie& cookie) override {
    std::lock_guard lk(shared_->mu);
    return shared_->jar.deleteCookie(cookie);
  }

 private:
  std::shared_ptr<SharedCookies> shared_;
};

namespace {

QNetworkAccessManager* newManager(QObject* parent, const std::shared_ptr<SharedCookies>& cookies) {
  auto* nam = new QNetworkAccessManager(parent);
  nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  nam->setCookieJar(new LaneCookieJar(cookies, nam));
  return nam;
}

}  // namespace

// One request at a time on a lane's thread, with the lane's network manager; every member runs
// on that thread. `ended` hands the lane back once the request is over: reusable unless the
// request ended before its head had come, when Qt's network thread may still be reading it.
class LaneWorker : public QObject {
 public:
  using Ended = std::function<void(std::uint32_t rid, bool reusable)>;

  LaneWorker(std::shared_ptr<SharedCookies> cookies, Ended ended)
      : cookies_(std::move(cookies)), ended_(std::move(ended)) {}

  ~LaneWorker() override {
    // The manager and its replies go with this object; nothing of theirs may call back now.
    for (auto& [rid, t] : transfers_)
      if (t.reply) t.reply->disconnect(this);
  }

  struct Transfer {
    Request request;
    std::optional<std::string> peerKey;  // the key the server showed, for a pinned request
    bool keyRefused = false;
    // A pinned request's own manager: a kept-alive connection would skip the handshake and with
    // it the key check.
    QPointer<QNetworkAccessManager> ownNam;
    int redirects = 0;
    QPointer<QNetworkReply> reply;
    std::optional<Reply> sendWaiter;
    std::optional<Reply> readWaiter;
    bool headIn = false;    // the current reply's head has come
    bool qtEnded = false;   // Qt ended the current reply itself, before its head
    bool headSent = false;  // the page has the head
    bool finished = false;
    bool cancelled = false;
    std::string bodyError;
  };

  void init() { nam_ = newManager(this, cookies_); }

  void start(std::uint32_t rid, Request request, Reply reply) {
    Transfer t;
    t.request = std::move(request);
    t.sendWaiter = std::move(reply);
    startAttempt(rid, transfers_.emplace(rid, std::move(t)).first->second);
  }

  void read(std::uint32_t rid, Reply reply) {
    auto it = transfers_.find(rid);
    if (it == transfers_.end() || !it->second.headSent || it->second.readWaiter) {
      reply.fail("invalid request id");
      return;
    }
    it->second.readWaiter = std::move(reply);
    serveRead(rid);
  }

  void cancel(std::uint32_t rid) {
    auto it = transfers_.find(rid);
    if (it == transfers_.end()) return;
    auto& t = it->second;
    t.cancelled = true;
    if (!t.headSent) {
      fail(rid, "Request canceled");
      return;
    }
    t.bodyError = "Request canceled";
    t.finished = true;
    if (t.reply) {
      t.reply->disconnect(this);
      t.reply->abort();
    }
    serveRead(rid);
    if (transfers_.count(rid) && !transfers_[rid].readWaiter) dispose(rid);
  }

 private:
  static bool pinned(const Transfer& t) { return t.request.pin && isHttps(t.request.head.url); }

  // Whether the key a pinned request's server showed may be used; remembers it for the answer.
  static bool acceptKey(Transfer& t, const QSslCertificate& certificate) {
    const std::string key = http::keyPin(certificate);
    if (!t.request.pin->expect.empty() && (key.empty() || key != t.request.pin->expect)) {
      t.keyRefused = true;
      return false;
    }
    t.peerKey = key;
    return true;
  }

  static void releaseOwnNam(Transfer& t) {
    if (t.ownNam) t.ownNam->deleteLater();
    t.ownNam = nullptr;
  }

  // Qt passes a reply's read-buffer size on to its transfer only once the transfer has begun,
  // which for a request handed over with data (every request here, an empty body included) is a
  // turn of this thread's event loop after it was made: a size set at once is lost.
  static void holdBack(QNetworkReply* reply) {
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kHold); }, Qt::QueuedConnection);
  }

  void startAttempt(std::uint32_t rid, Transfer& t) {
    const Head& head = t.request.head;
    QNetworkRequest req(head.url);
    QNetworkAccessManager* via = nam_;
    releaseOwnNam(t);
    if (pinned(t)) {
      t.peerKey.reset();
      t.ownNam = newManager(this, cookies_);
      via = t.ownNam;
    }
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (t.request.transferTimeout > 0) req.setTransferTimeout(t.request.transferTimeout);
    for (const auto& [n, v] : head.headers)
      req.setRawHeader(QByteArray::fromStdString(n), QByteArray::fromStdString(v));
    QNetworkReply* reply = via->sendCustomRequest(req, QByteArray::fromStdString(head.method), head.body);
    holdBack(reply);
    t.reply = reply;
    t.headIn = false;
    t.qtEnded = false;
    connect(reply, &QNetworkReply::sslErrors, this, [this, rid, reply](const QList<QSslError>& errors) {
      auto it = transfers_.find(rid);
      if (it == transfers_.end()) return;
      Transfer& t = it->second;
      const bool lanAddress = http::hostNameCheckRelaxable(t.request.head.url.host().toStdString());
      if (pinned(t)) {
        // The pin stands in for the chain and the name, but only on the shop's own network.
        if (acceptKey(t, reply->sslConfiguration().peerCertificate()) && lanAddress) reply->ignoreSslErrors(errors);
        return;
      }
      QList<QSslError> ignorable;
      const bool relax = t.request.danger.acceptInvalidHostnames && lanAddress;
      for (const auto& e : errors)
        if (relax && e.error() == QSslError::HostNameMismatch) ignorable.push_back(e);
      // Only a name mismatch on a LAN address may pass; any other fault fails the request.
      if (ignorable.size() == errors.size()) reply->ignoreSslErrors(ignorable);
    });
    // After the handshake and before the request goes out: a wrong key never sees a header.
    connect(reply, &QNetworkReply::encrypted, this, [this, rid, reply] {
      auto it = transfers_.find(rid);
      if (it == transfers_.end() || it->second.reply != reply || !pinned(it->second)) return;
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
    auto it = transfers_.find(rid);
    if (it == transfers_.end() || it->second.reply != reply || it->second.headSent) return;
    auto& t = it->second;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) return;
    t.headIn = true;
    const int status = statusAttr.toInt();
    const QByteArray reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toUtf8();
    const auto fields = reply->rawHeaderPairs();
    if (headBytes(fields, reason) > http::kHeadBytesLimit) {
      fail(rid, http::kHeadTooLarge);
      return;
    }
    const QByteArray location = reply->rawHeader("location");
    const std::string nextMethod = http::redirectMethod(status, t.request.head.method);
    if (pinned(t) && !t.peerKey) {
      // No handshake was seen for this request: its answer is not the pinned server's to give.
      t.keyRefused = true;
      fail(rid, kPinMismatch);
      return;
    }
    if (!nextMethod.empty() && !location.isEmpty() && t.request.maxRedirects > 0) {
      redirect(rid, t, reply, status, nextMethod, location);
      return;
    }
    t.headSent = true;
    Json headers = Json::array();
    for (const auto& [n, v] : fields) headers.push_back({n.toLower().toStdString(), v.toStdString()});
    Json answer = {{"status", status},
                   {"statusText", reason.toStdString()},
                   {"url", reply->url().toString(QUrl::FullyEncoded).toStdString()},
                   {"headers", std::move(headers)},
                   {"rid", rid}};
    if (pinned(t)) answer["pin"] = *t.peerKey;
    if (auto w = std::exchange(t.sendWaiter, std::nullopt)) w->ok(std::move(answer));
  }

  void redirect(std::uint32_t rid, Transfer& t, QNetworkReply* reply, int status, const std::string& method,
                const QByteArray& location) {
    const QUrl from = reply->url();
    const QUrl to = from.resolved(QUrl::fromEncoded(location));
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    Result<> allowed;
    if (++t.redirects > t.request.maxRedirects) allowed = Refusal{"error following redirect: too many redirects"};
    if (allowed) allowed = http::checkRedirect(from.scheme().toStdString(), to.scheme().toStdString());
    if (allowed) allowed = http::checkUrl(to.toString(QUrl::FullyEncoded).toStdString());
    if (!allowed) {
      fail(rid, allowed.refusal());
      return;
    }
    Head& head = t.request.head;
    const bool same =
        http::sameOrigin({from.scheme().toStdString(), from.host().toStdString(), from.port(defaultPort(from))},
                         {to.scheme().toStdString(), to.host().toStdString(), to.port(defaultPort(to))});
    auto drop = [&head](auto&& unwanted) {
      head.headers.erase(
          std::remove_if(head.headers.begin(), head.headers.end(), [&](const auto& p) { return unwanted(p.first); }),
          head.headers.end());
    };
    if (!same) drop([](const std::string& name) { return http::isCredentialHeader(name); });
    if (!http::redirectKeepsBody(status)) {
      head.body.clear();
      drop([](const std::string& name) { return QByteArray::fromStdString(name).toLower() == "content-type"; });
    }
    head.method = method;
    head.url = to;
    startAttempt(rid, t);
  }

  static int defaultPort(const QUrl& u) { return u.scheme().toLower() == "https" ? 443 : 80; }

  static std::string headFailureText(const Transfer& t, QNetworkReply::NetworkError e) {
    if (t.keyRefused) return kPinMismatch;
    // Qt ends a transfer that outlived its time-out as cancelled; only the page's cancel is one.
    if (e == QNetworkReply::OperationCanceledError && !t.cancelled && t.request.transferTimeout > 0)
      return networkErrorText(QNetworkReply::TimeoutError);
    return networkErrorText(e);
  }

  void onFinished(std::uint32_t rid, QNetworkReply* reply) {
    auto it = transfers_.find(rid);
    if (it == transfers_.end() || it->second.reply != reply) return;
    onHead(rid, reply);
    it = transfers_.find(rid);
    if (it == transfers_.end() || it->second.reply != reply) return;
    auto& t = it->second;
    if (!t.headSent) {
      // A failure Qt reached by itself (refused, unreachable, a bad handshake) leaves its network
      // thread free; a time-out is an abort, which a head still coming in does not stop.
      t.qtEnded = reply->error() != QNetworkReply::OperationCanceledError;
      fail(rid, headFailureText(t, reply->error()));
      return;
    }
    t.finished = true;
    const bool statusKnown = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // An HTTP error status is an answer, not a failure; a broken transfer is.
    if (reply->error() != QNetworkReply::NoError &&
        (!statusKnown || reply->error() < QNetworkReply::ContentAccessDenied))
      t.bodyError = t.cancelled ? "Request canceled" : "error decoding response body";
    serveRead(rid);
  }

  void serveRead(std::uint32_t rid) {
    auto it = transfers_.find(rid);
    if (it == transfers_.end() || !it->second.readWaiter) return;
    auto& t = it->second;
    QNetworkReply* reply = t.reply;
    if (reply && reply->bytesAvailable() > 0) {
      const QByteArray piece = reply->read(kPiece);
      Bytes out(piece.begin(), piece.end());
      out.push_back(0);
      std::exchange(t.readWaiter, std::nullopt)->ok(Json::binary(std::move(out)));
      return;
    }
    if (!t.finished) return;
    auto waiter = *std::exchange(t.readWaiter, std::nullopt);
    const std::string error = t.bodyError;
    dispose(rid);
    if (!error.empty()) waiter.fail(error);
    else waiter.ok(Json::binary(Bytes{1}));
  }

  void fail(std::uint32_t rid, const std::string& text) {
    auto it = transfers_.find(rid);
    if (it == transfers_.end()) return;
    auto send = std::exchange(it->second.sendWaiter, std::nullopt);
    auto read = std::exchange(it->second.readWaiter, std::nullopt);
    dispose(rid);
    if (send) send->fail(text);
    if (read) read->fail(text);
  }

  void dispose(std::uint32_t rid) {
    auto it = transfers_.find(rid);
    if (it == transfers_.end()) return;
    Transfer& t = it->second;
    const bool reusable = t.headIn || t.qtEnded;
    if (QNetworkReply* reply = t.reply) {
      reply->disconnect(this);
      if (reply->isRunning()) reply->abort();
      reply->deleteLater();
    }
    releaseOwnNam(t);
    transfers_.erase(it);
    ended_(rid, reusable);
  }

  std::shared_ptr<SharedCookies> cookies_;
  Ended ended_;
  QNetworkAccessManager* nam_ = nullptr;
  std::map<std::uint32_t, Transfer> transfers_;
};

// A thread with its worker; jobs run there in the order they were posted.
class Lane {
 public:
  Lane(std::shared_ptr<SharedCookies> cookies, std::function<void(Lane*, std::uint32_t, bool)> ended) {
    worker_ = new LaneWorker(std::move(cookies), [this, ended = std::move(ended)](std::uint32_t rid, bool reusable) {
      ended(this, rid, reusable);
    });
    thread_.setObjectName("zoziz-http");
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    post([w = worker_] { w->init(); });
  }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  template <class F>
  void post(F&& job) {
    QMetaObject::invokeMethod(worker_, std::forward<F>(job), Qt::QueuedConnection);
  }
  LaneWorker* worker() const { return worker_; }
  // After every job posted before it: a job posted earlier is never dropped unanswered.
  void stop() {
    stopped_ = true;
    post([] { QThread::currentThread()->quit(); });
  }
  bool stopped() const { return stopped_; }
  // Done to its end: the worker and its manager deleted too (isFinished() is already true while
  // they are being deleted, which may wait for Qt's network thread).
  bool done() { return thread_.wait(QDeadlineTimer(0)); }
  bool wait(QDeadlineTimer deadline) { return thread_.wait(deadline); }

 private:
  QThread thread_;
  LaneWorker* worker_;
  bool stopped_ = false;
};

// Which lane carries which request; called from the dispatcher's queue and from the lanes.
class HttpHub : public std::enable_shared_from_this<HttpHub> {
 public:
  void add(std::uint32_t rid, Request request) {
    std::lock_guard lk(mu_);
    entries_[rid].waiting = std::move(request);
  }

  void send(std::uint32_t rid, Reply reply) {
    std::lock_guard lk(mu_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.lane) {
      reply.fail("invalid request id");
      return;
    }
    if (it->second.cancelled || stopped_) {
      entries_.erase(it);
      reply.fail("Request canceled");
      return;
    }
    Lane* lane = takeLane();
    it->second.lane = lane;
    Request request = std::move(*it->second.waiting);
    it->second.waiting.reset();
    lane->post([w = lane->worker(), rid, request = std::move(request), reply = std::move(reply)]() mutable {
      w->start(rid, std::move(request), std::move(reply));
    });
  }

  void read(std::uint32_t rid, Reply reply) {
    std::lock_guard lk(mu_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || !it->second.lane) {
      reply.fail("invalid request id");
      return;
    }
    it->second.lane->post(
        [w = it->second.lane->worker(), rid, reply = std::move(reply)]() mutable { w->read(rid, std::move(reply)); });
  }

  void cancel(std::uint32_t rid) {
    std::lock_guard lk(mu_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return;
    if (!it->second.lane) {
      // Not sent yet: fetch_send refuses it, and its body goes now.
      it->second.cancelled = true;
      it->second.waiting.reset();
      return;
    }
    it->second.lane->post([w = it->second.lane->worker(), rid] { w->cancel(rid); });
  }

  void shutdown() {
    std::vector<std::unique_ptr<Lane>> lanes;
    {
      std::lock_guard lk(mu_);
      stopped_ = true;
      idle_.clear();
      for (auto& l : lanes_)
        if (!l->stopped()) l->stop();
      lanes = std::move(lanes_);
    }
    const QDeadlineTimer deadline(kShutdownMs);
    for (auto& l : lanes) {
      // A lane whose manager still waits for Qt's network thread (a peer flooding it with a head)
      // is left to end with the process: its thread may not be destroyed while it runs.
      if (!l->wait(deadline)) (void)l.release();
    }
  }

  std::function<void(Lane*, std::uint32_t, bool)> endedCallback() {
    return [hub = weak_from_this()](Lane* lane, std::uint32_t rid, bool reusable) {
      if (auto h = hub.lock()) h->ended(lane, rid, reusable);
    };
  }

 private:
  struct Entry {
    std::optional<Request> waiting;
    bool cancelled = false;
    Lane* lane = nullptr;
  };

  void ended(Lane* lane, std::uint32_t rid, bool reusable) {
    std::lock_guard lk(mu_);
    if (auto it = entries_.find(rid); it != entries_.end() && it->second.lane == lane) entries_.erase(it);
    if (lane->stopped()) return;
    if (reusable && !stopped_ && idle_.size() < kIdleLanes) idle_.push_back(lane);
    else lane->stop();
  }

  // Under the lock.
  Lane* takeLane() {
    lanes_.erase(std::remove_if(lanes_.begin(), lanes_.end(),
                                [](const std::unique_ptr<Lane>& l) { return l->stopped() && l->done(); }),
                 lanes_.end());
    if (!idle_.empty()) {
      Lane* lane = idle_.back();
      idle_.pop_back();
      return lane;
    }
    lanes_.push_back(std::make_unique<Lane>(cookies_, endedCallback()));
    return lanes_.back().get();
  }

  std::mutex mu_;
  std::map<std::uint32_t, Entry> entries_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<Lane*> idle_;
  std::shared_ptr<SharedCookies> cookies_ = std::make_shared<SharedCookies>();
  bool stopped_ = false;
};

namespace {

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

// The body as the page sent it: compact bytes, or a list of numbers.
QByteArray decodeBody(const Json& v) {
  if (v.is_binary()) {
    const auto& b = v.get_binary();
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
  }
  const Bytes bytes = Decode<Bytes>::from(v);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// clientConfig of fetch, checked before anything is sent.
Request decodeRequest(const Args& args) {
  auto found = args.object().find("clientConfig");
  if (found == args.object().end())
    args.fail("clientConfig", "command " + args.command() + " missing required key clientConfig");
  const Json& cfg = *found;
  Request r;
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
    if (const Json* d = field("data")) r.head.body = decodeBody(*d);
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
}  // namespace zoziz::httpbridge

namespace zoziz {

using httpbridge::decodeRequest;
using httpbridge::HttpHub;
using httpbridge::Request;

HttpBridge::HttpBridge() : hub_(std::make_shared<HttpHub>()) {}

HttpBridge::~HttpBridge() { shutdown(); }

void HttpBridge::shutdown() {
  if (hub_) hub_->shutdown();
}

void HttpBridge::registerWith(Dispatcher& d) {
  std::shared_ptr<HttpHub> hub = hub_;
  d.addBuiltin(
      "plugin:http|fetch",
      [this, hub](const Args& args, Reply reply) {
        Request request = decodeRequest(args);
        const std::uint32_t rid = nextRid_++;
        hub->add(rid, std::move(request));
        reply.ok(rid);
      },
      &d.ordered(), BuiltinArgs::CompactBytes);
  d.addBuiltin(
      "plugin:http|fetch_send",
      [hub](const Args& args, Reply reply) { hub->send(args.required<std::uint32_t>("rid"), std::move(reply)); },
      &d.ordered());
  d.addBuiltin(
      "plugin:http|fetch_read_body",
      [hub](const Args& args, Reply reply) { hub->read(args.required<std::uint32_t>("rid"), std::move(reply)); },
      &d.ordered());
  for (const char* name : {"plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
    d.addBuiltin(
        name,
        [hub](const Args& args, Reply reply) {
          hub->cancel(args.required<std::uint32_t>("rid"));
          reply.ok(nullptr);
        },
        &d.ordered());
  }
}

}  // namespace zoziz
