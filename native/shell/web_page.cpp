#include "shell/web_page.h"

#include <cstdio>

namespace zoziz {

bool isOwnOrigin(const QUrl& url) {
  return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost);
}

bool navigationAllowed(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
  if (type == QWebEnginePage::NavigationTypeReload || type == QWebEnginePage::NavigationTypeBackForward) return false;
  if (isOwnOrigin(url)) return true;
  // Frames inside our document may hold generated content of the same document.
  if (!isMainFrame && (url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("blob") ||
                       url.scheme() == QLatin1String("data")))
    return true;
  return false;
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  return navigationAllowed(url, type, isMainFrame);
}

void WebPage::triggerAction(WebAction action, bool checked) {
  switch (action) {
    case Back:
    case Forward:
    case Reload:
    case ReloadAndBypassCache:
    case OpenLinkInNewWindow:
    case OpenLinkInNewTab:
    case OpenLinkInNewBackgroundTab:
    case DownloadLinkToDisk:
    case ViewSource: return;
    default: QWebEnginePage::triggerAction(action, checked);
  }
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                       const QString&) {
  // The page's console is shown only on request (ZOZIZ_CONSOLE): it may name addresses.
  (void)level;
  if (qEnvironmentVariableIsSet("ZOZIZ_CONSOLE")) std::fprintf(stderr, "[page] %s\n", message.toUtf8().constData());
}

}  // namespace zoziz
