#include "scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "web_page.h"

namespace zoziz {

void SchemeHandler::registerScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: Web Locks and crypto.subtle need a secure context; CorsEnabled: module scripts.
  // Not a local scheme: a local page could not load its own scripts from it.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!isOwnOrigin(url) || (job->requestMethod() != "GET" && job->requestMethod() != "HEAD")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  auto asset = assets_.lookup(url.path(QUrl::FullyDecoded).toStdString());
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
