#include "updater/network_fetch.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QThread>
#include <QTimer>

#include <future>
#include <mutex>
#include <optional>

#include "updater/update_error.h"
#include "updater/updater_config.h"
#include "updater/url.h"

namespace zoziz::updater {
namespace {

std::string requestAddress(const Url& u) {
  const bool ipv6 = u.host.find(':') != std::string::npos;
  // Built from the parsed parts: a "#fragment" never reaches the request.
  return u.scheme + "://" + (ipv6 ? "[" + u.host + "]" : u.host) + ":" + std::to_string(u.port) + u.target;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string seconds(std::chrono::milliseconds ms) {
  const auto s = ms.count() / 1000;
  return s > 0 ? std::to_string(s) + " s" : std::to_string(ms.count()) + " ms";
}

// One download from its first address to its answer; lives on the fetcher's thread.
struct Download {
  Url url;
  std::size_t maxBytes = 0;
  int hops = 0;
  Bytes body;
  std::optional<std::string> failure;  // set when the download is cut short by us
  std::promise<Bytes> answer;
  bool answered = false;
  QPointer<QNetworkReply> reply;
  QTimer* deadline = nullptr;

  void fail(const std::string& why) { finish(UpdateError("update download failed: " + why + " (" + url.text + ")")); }
  void refuse(const std::string& message) { finish(UpdateError(message)); }
  void finish(const UpdateError& e) {
    if (answered) return;
    answered = true;
    answer.set_exception(std::make_exception_ptr(e));
  }
  void succeed() {
    if (answered) return;
    answered = true;
    answer.set_value(std::move(body));
  }
};

}  // namespace

// All members but the constructor run on the fetcher's thread.
class FetchWorker : public QObject {
 public:
  explicit FetchWorker(FetchPolicy policy) : policy_(policy) {}

  ~FetchWorker() override {
    for (auto& d : downloads_) d->refuse("update download failed: the register is ending");
  }

  void start(const std::shared_ptr<Download>& d) {
    if (!nam_) {
      nam_ = new QNetworkAccessManager(this);
      nam_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    downloads_.push_back(d);
    d->deadline = new QTimer(this);
    d->deadline->setSingleShot(true);
    connect(d->deadline, &QTimer::timeout, this, [this, d] {
      d->failure = "took longer than " + seconds(policy_.deadline);
      if (d->reply) d->reply->abort();
    });
    d->deadline->start(policy_.deadline);
    request(d);
  }

 private:
  void request(const std::shared_ptr<Download>& d) {
    if (auto allowed = checkUpdateUrl(d->url, policy_.loopbackHttp); !allowed)
      return done(d, [&] { d->refuse(allowed.refusal()); });
    QNetworkRequest req(QUrl(QString::fromStdString(requestAddress(d->url)), QUrl::StrictMode));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(static_cast<int>(policy_.transferTimeout.count()));
    req.setRawHeader("User-Agent", "zoziz/" ZOZIZ_UPDATER_CURRENT_VERSION);
    // The bytes as published: the signature is over them, and the caps count them.
    req.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = nam_->get(req);
    reply->setReadBufferSize(1 << 20);
    d->reply = reply;
    d->body.clear();
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, d, reply] { checkHead(d, reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, d, reply] { take(d, reply); });
    connect(reply, &QNetworkReply::finished, this, [this, d, reply] { finished(d, reply); });
  }

  static int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  }

  void tooLarge(const std::shared_ptr<Download>& d, QNetworkReply* reply) {
    d->failure = "larger than " + std::to_string(d->maxBytes) + " bytes";
    reply->abort();
  }

  void checkHead(const std::shared_ptr<Download>& d, QNetworkReply* reply) {
    const int status = statusOf(reply);
    if (status != 200) return;
    bool known = false;
    const qlonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > 0 && static_cast<unsigned long long>(length) > d->maxBytes) return tooLarge(d, reply);
    if (known && length > 0) d->body.reserve(static_cast<std::size_t>(length));
  }

  void take(const std::shared_ptr<Download>& d, QNetworkReply* reply) {
    if (statusOf(reply) != 200 || d->failure) {
      reply->readAll();  // a redirect's or an error's own body is not kept
      return;
    }
    const QByteArray piece = reply->readAll();
    if (static_cast<std::size_t>(piece.size()) > d->maxBytes - d->body.size()) return tooLarge(d, reply);
    d->body.insert(d->body.end(), piece.begin(), piece.end());
  }

  void finished(const std::shared_ptr<Download>& d, QNetworkReply* reply) {
    reply->deleteLater();
    if (d->reply != reply) return;
    if (d->failure) return done(d, [&] { d->fail(*d->failure); });
    const auto code = reply->error();
    // Nothing here aborts but the deadline and the caps (above): a cancel is the transfer time-out.
    if (code == QNetworkReply::TimeoutError || code == QNetworkReply::OperationCanceledError)
      return done(d, [&] { d->fail("no data for " + seconds(policy_.transferTimeout)); });
    if (code != QNetworkReply::NoError && statusOf(reply) == 0) {
      if (code == QNetworkReply::SslHandshakeFailedError)
        return done(d, [&] { d->fail("certificate not trusted: " + reply->errorString().toStdString()); });
      return done(d, [&] { d->fail(reply->errorString().toStdString()); });
    }
    const int status = statusOf(reply);
    if (status < 100 || status > 599) return done(d, [&] { d->fail("malformed response"); });
    if (isRedirect(status)) {
      if (d->hops >= policy_.maxRedirects) return done(d, [&] { d->fail("too many redirects"); });
      auto next = resolveLocation(d->url, reply->rawHeader("Location").toStdString());
      if (!next) return done(d, [&] { d->fail("bad redirect"); });
      ++d->hops;
      d->url = std::move(*next);
      return request(d);
    }
    if (status != 200) return done(d, [&] { d->fail("status " + std::to_string(status)); });
    if (reply->error() != QNetworkReply::NoError)
      return done(d, [&] { d->fail("connection closed early: " + reply->errorString().toStdString()); });
    take(d, reply);
    if (d->failure) return done(d, [&] { d->fail(*d->failure); });
    done(d, [&] { d->succeed(); });
  }

  template <class F>
  void done(const std::shared_ptr<Download>& d, F&& answer) {
    answer();
    if (d->deadline) d->deadline->deleteLater();
    d->deadline = nullptr;
    std::erase(downloads_, d);
  }

  FetchPolicy policy_;
  QNetworkAccessManager* nam_ = nullptr;
  std::vector<std::shared_ptr<Download>> downloads_;
};

struct NetworkFetcher::Impl {
  FetchPolicy policy;
  std::once_flag started;
  QThread thread;
  FetchWorker* worker = nullptr;  // lives on `thread`

  void start() {
    std::call_once(started, [this] {
      worker = new FetchWorker(policy);
      worker->moveToThread(&thread);
      QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
      thread.setObjectName(QStringLiteral("zoziz-update-fetch"));
      thread.start();
    });
  }
};

NetworkFetcher::NetworkFetcher(FetchPolicy policy) : impl_(std::make_unique<Impl>()) { impl_->policy = policy; }

NetworkFetcher::~NetworkFetcher() {
  if (impl_->thread.isRunning()) {
    impl_->thread.quit();
    impl_->thread.wait();
  }
}

Bytes NetworkFetcher::get(const std::string& address, std::size_t maxBytes) {
  auto url = parseUrl(address);
  if (!url) throw UpdateError("invalid update address: " + address);
  impl_->start();
  auto d = std::make_shared<Download>();
  d->url = std::move(*url);
  d->maxBytes = maxBytes;
  auto answer = d->answer.get_future();
  FetchWorker* worker = impl_->worker;
  QMetaObject::invokeMethod(
      worker, [worker, d] { worker->start(d); }, Qt::QueuedConnection);
  return answer.get();
}

Fetcher networkFetcher(FetchPolicy policy) {
  auto fetcher = std::make_shared<NetworkFetcher>(policy);
  return [fetcher](const std::string& url, std::size_t maxBytes) { return fetcher->get(url, maxBytes); };
}

}  // namespace zoziz::updater
