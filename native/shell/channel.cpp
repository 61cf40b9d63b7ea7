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
  const int document = document_;
  // Answers may come from any thread; they are sent from the window thread, to the document
  // that asked.
  auto send = [self, id, document](bool ok, QString payload, bool binary) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, id, document, ok, payload = std::move(payload), binary] {
          if (self && self->document_ == document) emit self->answered(id, ok, payload, binary);
        },
        Qt::QueuedConnection);
  };
  auto ok = [send](Json v) {
    bool binary = false;
    QString payload = encodeAnswer(v, &binary);
    send(true, std::move(payload), binary);
  };
  auto fail = [send](std::string text) { send(false, QString::fromStdString(text), false); };
  dispatcher_.dispatch(name.toStdString(), args.toStdString(), Reply{ok, fail});
}

void Channel::emitEvent(int handler, const Json& payload) {
  emit emitted(handler, QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

}  // namespace zoziz
