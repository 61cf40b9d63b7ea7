#pragma once
// One running copy per data folder. The copy that holds the kernel's lock on "instance.lock" in
// the data folder owns it; the lock ends with its process however that ends (a crash, SIGKILL),
// so a later start takes it over whatever the clock did or the file's time stamp says. Written
// by hand rather than with QLockFile: that judges a left-over lock by the process id written in
// the file, which a process id used again fools, and keeps the file only as long as it can tell.
// The owner listens on a local socket named after its data folder, reachable only by the same
// user; a later start on the same folder hands over to it there and ends.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <string>

namespace zoziz {

class SingleInstance : public QObject {
 public:
  SingleInstance(const QString& appId, const QString& dataDir, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Start {
    Run,         // this copy owns the data folder and listens for later starts
    HandedOver,  // another copy runs on the folder and has been told to come forward: this copy ends
    Refused,     // the folder is held by a copy that never answered within `wait`, or cannot be locked
  };
  // `onSecondStart` runs on the window thread for every later start once this copy runs.
  Start claim(const std::function<void()>& onSecondStart, std::chrono::milliseconds wait = std::chrono::seconds(10));

  // What the last claim found, when it did not run this copy: for the standard error and the
  // warning box.
  const std::string& report() const { return report_; }

  QString socketPath() const { return path_; }
  QString lockPath() const { return lockPath_; }

 private:
  enum class HandOver { Answered, Unanswered, Unreachable };
  HandOver handOver();
  void listen(const std::function<void()>& onSecondStart);
  void noteOwner();
  QString ownerText() const;

  QString path_;
  QString lockPath_;
  int lockFd_ = -1;
  std::string report_;
  QLocalServer server_;
};

}  // namespace zoziz
