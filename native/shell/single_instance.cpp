#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zoziz {

namespace {

std::string systemError(int err) { return std::strerror(err); }

}  // namespace

SingleInstance::SingleInstance(const QString& appId, const QString& dataDir, QObject* parent)
    : QObject(parent), lockPath_(QDir(dataDir).filePath(QStringLiteral("instance.lock"))) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  // One socket per data folder: a copy hands over only to the copy that owns its own folder.
  QString folder = QFileInfo(dataDir).canonicalFilePath();
  if (folder.isEmpty()) folder = QDir(dataDir).absolutePath();
  const QByteArray key = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  path_ = QDir(dir).filePath(appId + QLatin1Char('.') + QString::fromLatin1(key) + QStringLiteral(".instance"));
}

SingleInstance::~SingleInstance() {
  // The file stays: removing it while locked would let a later start lock a new file beside a
  // copy still holding the old one.
  if (lockFd_ >= 0) ::close(lockFd_);
}

SingleInstance::Start SingleInstance::claim(const std::function<void()>& onSecondStart,
                                            std::chrono::milliseconds wait) {
  report_.clear();
  const QByteArray lockFile = QFile::encodeName(lockPath_);
  if (lockFd_ < 0) lockFd_ = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    report_ = "cannot open the lock file " + lockFile.toStdString() + ": " + systemError(errno);
    return Start::Refused;
  }
  QDeadlineTimer deadline(wait);
  while (true) {
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
      noteOwner();
      listen(onSecondStart);
      return Start::Run;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      report_ = "cannot lock " + lockFile.toStdString() + ": " + systemError(errno);
      return Start::Refused;
    }
    // A copy that is alive holds the folder.
    switch (handOver()) {
      case HandOver::Answered:
        report_ =
            "another copy runs on this data folder (" + ownerText().toStdString() + "): its window was brought back";
        return Start::HandedOver;
      case HandOver::Unanswered:
        // Unless it ended meanwhile, it shows its window once its event loop runs.
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) continue;
        report_ = "another copy runs on this data folder (" + ownerText().toStdString() +
                  ") and has been asked to bring its window back";
        return Start::HandedOver;
      case HandOver::Unreachable: break;
    }
    // The owner is starting and not listening yet, or ending: ask again until it answers.
    if (deadline.hasExpired()) {
      report_ = "another copy holds the data folder and does not answer (" + ownerText().toStdString() + ", " +
                lockFile.toStdString() + ")";
      return Start::Refused;
    }
    QThread::msleep(100);
  }
}

// The owner's process id in the file, for the messages of later starts.
void SingleInstance::noteOwner() {
  const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
  if (::ftruncate(lockFd_, 0) != 0 || ::pwrite(lockFd_, text.constData(), text.size(), 0) < 0)
    std::fprintf(stderr, "the lock file %s cannot be written: %s\n", QFile::encodeName(lockPath_).constData(),
                 std::strerror(errno));
}

QString SingleInstance::ownerText() const {
  char buf[64] = {};
  const ssize_t n = ::pread(lockFd_, buf, sizeof buf - 1, 0);
  bool ok = false;
  const qint64 pid = n > 0 ? QByteArray(buf, static_cast<int>(n)).split('\n').value(0).trimmed().toLongLong(&ok) : 0;
  return ok && pid > 0 ? QStringLiteral("process %1").arg(pid) : QStringLiteral("process unknown");
}

SingleInstance::HandOver SingleInstance::handOver() {
  QLocalSocket socket;
  socket.connectToServer(path_);
  if (!socket.waitForConnected(1000)) return HandOver::Unreachable;
  socket.write("focus\n");
  socket.waitForBytesWritten(1000);
  // Wait for the running copy to take it, so the hand-over is done when we end.
  if (socket.waitForReadyRead(2000) && socket.readLine().startsWith("ok")) return HandOver::Answered;
  // Closed without an answer: the copy is ending (one being killed still lets a connection in
  // until its socket is gone). Only a copy still listening but busy takes the message later.
  if (socket.state() != QLocalSocket::ConnectedState) return HandOver::Unreachable;
  socket.abort();
  return HandOver::Unanswered;
}

void SingleInstance::listen(const std::function<void()>& onSecondStart) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  // Only the lock's owner listens, so a socket already there was left by a copy that ended.
  QLocalServer::removeServer(path_);
  if (!server_.listen(path_)) {
    // This copy still runs; later starts cannot reach it and say so.
    std::fprintf(stderr, "the single-instance socket %s cannot be opened: %s\n", QFile::encodeName(path_).constData(),
                 server_.errorString().toLocal8Bit().constData());
    return;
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
}

}  // namespace zoziz
