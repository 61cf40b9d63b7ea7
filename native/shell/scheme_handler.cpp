#include "shell/scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/asset_rules.h"
#include "shell/channel.h"
#include "shell/page_print.h"
#include "shell/web_page.h"

namespace zoziz {

void SchemeHandler::registerScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: Web Locks and crypto.subtle need a secure context; CorsEnabled: module scripts.
  // Not a local scheme: a local page could not load its own scripts from it.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!isOwnOrigin(url) || (job->requestMethod() != "GET" && job->requestMethod() != "HEAD")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QString path = url.path(QUrl::FullyDecoded);
  if (path.startsWith(QLatin1String(kParkedAnswerPath))) {
    // A large answer of the channel, read once; the web profile (our parent) holds them.
    std::optional<ParkedBody> body;
    if (parent() && job->requestMethod() == "GET")
      body = ParkedAnswers::of(*parent()).take(path.mid(int(qstrlen(kParkedAnswerPath))));
    if (!body) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* reader = new ParkedBodyReader(std::move(*body), job);
    reader->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/plain;charset=utf-8"), reader);
    return;
  }
  if (path.startsWith(QLatin1String(kPrintDocumentPath))) {
    // A document the shell prints in a hidden view, read once, under its own strict policy.
    std::optional<QByteArray> html;
    if (parent() && job->requestMethod() == "GET")
      html = PrintDocuments::of(*parent()).take(path.mid(int(qstrlen(kPrintDocumentPath))));
    if (!html) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray::fromStdString(withCspMeta(html->toStdString(), kPrintDocumentCsp)));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    return;
  }
  auto asset = assets_.lookup(path.toStdString());
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray::fromStdString(asset->body));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray(asset->mime.c_str()), buffer);
}

}  // namespace zoziz
