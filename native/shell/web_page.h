#pragma once
// The page of window "main": navigation stays on our own scheme; no new windows; no reloads or
// history jumps by the engine (they would lose the open cart). The interface's own restart
// (location.reload() from its script) arrives as a client redirect and goes ahead.

#include <QUrl>
#include <QWebEnginePage>

namespace zoziz {

inline constexpr const char* kScheme = "zoziz";
inline constexpr const char* kHost = "app";

// True for addresses of the embedded interface.
bool isOwnOrigin(const QUrl& url);

// Whether a navigation may go ahead. Pure, for tests.
bool navigationAllowed(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);

class WebPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

  void triggerAction(WebAction action, bool checked = false) override;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override;
};

}  // namespace zoziz
