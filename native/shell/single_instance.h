#pragma once
// One running copy per user and data folder. A lock file in the data folder decides which copy
// owns it; the owner listens on a local socket keyed on the application identifier, reachable
// only by the same user, and a later start hands over to it there and ends.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace zoziz {

class SingleInstance : public QObject {
 public:
  SingleInstance(const QString& appId, const QString& dataDir, QObject* parent = nullptr);

  enum class Start {
    Run,         // this copy owns the data folder and listens for later starts
    HandedOver,  // another copy runs and has been told to come forward: this copy ends
    Busy,        // another copy holds the data folder but never answered within `wait`
  };
  // `onSecondStart` runs on the window thread for every later start once this copy runs.
  Start claim(const std::function<void()>& onSecondStart, std::chrono::milliseconds wait = std::chrono::seconds(10));

  QString socketPath() const { return path_; }

 private:
  bool handOver();
  void listen(const std::function<void()>& onSecondStart);

  QString path_;
  QLockFile lock_;
  QLocalServer server_;
};

}  // namespace zoziz
