#pragma once
// One running copy per user: a local socket keyed on the application identifier, reachable only
// by the same user. A second start hands over to the running copy and ends.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

namespace zoziz {

class SingleInstance : public QObject {
 public:
  explicit SingleInstance(const QString& appId, QObject* parent = nullptr);

  // True when another copy runs and has been told to come forward: this copy should end.
  bool handOver();
  // Becomes the running copy; `onSecondStart` runs on the window thread for every later start.
  bool listen(std::function<void()> onSecondStart);

  QString socketPath() const { return path_; }

 private:
  QString path_;
  QLocalServer server_;
};

}  // namespace zoziz
