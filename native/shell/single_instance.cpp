#include "shell/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace zoziz {

SingleInstance::SingleInstance(const QString& appId, const QString& dataDir, QObject* parent)
    : QObject(parent), lock_(QDir(dataDir).filePath(QStringLiteral("instance.lock"))) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  path_ = QDir(dir).filePath(appId + ".instance");
  // A lock is stale only when the copy that took it is gone, however long it has run.
  lock_.setStaleLockTime(0);
}

SingleInstance::Start SingleInstance::claim(const std::function<void()>& onSecondStart,
                                            std::chrono::milliseconds wait) {
  QDeadlineTimer deadline(wait);
  while (true) {
    if (handOver()) return Start::HandedOver;
    // A copy that crashed leaves its lock behind; QLockFile takes it over when its process is gone.
    if (lock_.tryLock(100)) {
      listen(onSecondStart);
      return Start::Run;
    }
    // The owner is starting and not listening yet: ask again until it answers.
    if (deadline.hasExpired()) return Start::Busy;
  }
}

bool SingleInstance::handOver() {
  QLocalSocket socket;
  socket.connectToServer(path_);
  if (!socket.waitForConnected(1000)) return false;
  socket.write("focus\n");
  socket.waitForBytesWritten(1000);
  // Wait for the running copy to take it, so the hand-over is done when we end.
  socket.waitForReadyRead(2000);
  socket.disconnectFromServer();
  return true;
}

void SingleInstance::listen(const std::function<void()>& onSecondStart) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  // Only the lock's owner listens, so a socket already there was left by a copy that ended.
  QLocalServer::removeServer(path_);
  if (!server_.listen(path_)) return;  // this copy still runs; later starts find it busy
  connect(&server_, &QLocalServer::newConnection, this, [this, onSecondStart] {
    while (QLocalSocket* s = server_.nextPendingConnection()) {
      connect(s, &QLocalSocket::readyRead, s, [s, onSecondStart] {
        if (!s->canReadLine()) return;
        s->readAll();  // the second start's command line is ignored
        onSecondStart();
        s->write("ok\n");
        s->flush();
        s->disconnectFromServer();
      });
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}

}  // namespace zoziz
