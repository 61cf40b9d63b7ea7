#include "channel.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>

namespace zoziz {

QString encodeAnswer(const Json& value, bool* binary) {
  if (value.is_binary()) {
    *binary = true;
    const auto& b = value.get_binary();
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())).toBase64());
  }
  *binary = false;
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Channel::Channel(Dispatcher& dispatcher, std::function<bool()> trusted, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), trusted_(std::move(trusted)) {}

void Channel::invoke(int id, const QString& name, const QString& args) {
  // A document from anywhere else never reaches a command.
  if (!trusted_()) return;
  QPointer<Channel> self(this);
  // Answers may come from any thread; they are sent from the window thread.
  auto ok = [self, id](Json v) {
    bool binary = false;
    QString payload = encodeAnswer(v, &binary);
    QMetaObject::invokeMethod(
        self.data(), [self, id, payload, binary] { if (self) emit self->answered(id, true, payload, binary); },
        Qt::QueuedConnection);
  };
  auto fail = [self, id](std::string text) {
    QString payload = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        self.data(), [self, id, payload] { if (self) emit self->answered(id, false, payload, false); },
        Qt::QueuedConnection);
  };
  dispatcher_.dispatch(name.toStdString(), args.toStdString(), Reply{ok, fail});
}

void Channel::emitEvent(int handler, const Json& payload) {
  emit emitted(handler, QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

}  // namespace zoziz
