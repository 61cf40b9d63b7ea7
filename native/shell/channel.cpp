#include "channel.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace zoziz {

ParkedAnswers& ParkedAnswers::of(QObject& owner) {
  if (auto* found = owner.findChild<ParkedAnswers*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
  return *new ParkedAnswers(&owner);
}

QString ParkedAnswers::park(QByteArray body, int document) {
  // 128 random bits: a ticket cannot be guessed by anything else that can make a request.
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QString ticket =
      QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
  parked_[ticket] = {document, std::move(body)};
  return ticket;
}

std::optional<QByteArray> ParkedAnswers::take(const QString& ticket) {
  auto it = parked_.find(ticket);
  if (it == parked_.end()) return std::nullopt;
  QByteArray body = std::move(it->second.second);
  parked_.erase(it);
  return body;
}

void ParkedAnswers::dropBefore(int document) {
  for (auto it = parked_.begin(); it != parked_.end();) {
    if (it->second.first < document) it = parked_.erase(it);
    else ++it;
  }
}

std::string encodeAnswer(const Json& value, bool* binary) {
  if (value.is_binary()) {
    *binary = true;
    const auto& b = value.get_binary();
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())).toBase64().toStdString();
  }
  *binary = false;
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Channel::Channel(Dispatcher& dispatcher, std::function<bool()> trusted, QObject* parent, ParkedAnswers* parked)
    : QObject(parent), dispatcher_(dispatcher), trusted_(std::move(trusted)), parked_(parked) {
  // On a page, large answers wait beside its profile, where the scheme handler serves them.
  if (auto* page = qobject_cast<QWebEnginePage*>(parent); !parked_ && page && page->profile())
    parked_ = &ParkedAnswers::of(*page->profile());
}

void Channel::newDocument() {
  ++document_;
  if (parked_) parked_->dropBefore(document_);
}

void Channel::invoke(int id, const QString& name, const QString& args) {
  // A document from anywhere else never reaches a command.
  if (!trusted_()) return;
  QPointer<Channel> self(this);
  QPointer<ParkedAnswers> parked(parked_);
  const int document = document_;
  // Answers may come from any thread; they are sent from the window thread, to the document
  // that asked. The text is made where the answer comes from; a large one is parked as it is.
  auto send = [self, parked, id, document](bool ok, std::string payload, int form) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, parked, id, document, ok, payload = std::move(payload), form]() mutable {
          if (!self || self->document_ != document) return;
          if (ok && form == JsonText && parked && payload.size() >= kParkFrom) {
            const QString ticket = parked->park(QByteArray::fromStdString(payload), document);
            emit self->answered(id, true, ticket, Parked);
            return;
          }
          emit self->answered(id, ok, QString::fromStdString(payload), form);
        },
        Qt::QueuedConnection);
  };
  auto ok = [send](const Json& v) {
    bool binary = false;
    std::string payload = encodeAnswer(v, &binary);
    send(true, std::move(payload), binary ? Base64 : JsonText);
  };
  auto fail = [send](std::string text) { send(false, std::move(text), JsonText); };
  dispatcher_.dispatch(name.toStdString(), args.toStdString(), Reply{ok, fail});
}

void Channel::emitEvent(int handler, const Json& payload) {
  emit emitted(handler, QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

}  // namespace zoziz
