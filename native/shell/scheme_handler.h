#pragma once
// Serves the embedded interface under zoziz://app/ (decompressed, with its MIME type).

#include <QWebEngineUrlSchemeHandler>

#include "shell/assets.h"

namespace zoziz {

class SchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  SchemeHandler(const AssetStore& assets, QObject* parent = nullptr)
      : QWebEngineUrlSchemeHandler(parent), assets_(assets) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Registers the scheme with the engine; must run before the application object exists.
  static void registerScheme();

 private:
  const AssetStore& assets_;
};

}  // namespace zoziz
