#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace zoziz {

SingleInstance::SingleInstance(const QString& appId, QObject* parent) : QObject(parent) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  path_ = QDir(dir).filePath(appId + ".instance");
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

bool SingleInstance::listen(std::function<void()> onSecondStart) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(path_)) {
    // A socket left by a copy that crashed: nobody answered on it, so take it over.
    QLocalServer::removeServer(path_);
    if (!server_.listen(path_)) return false;
  }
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
  return true;
}

}  // namespace zoziz
