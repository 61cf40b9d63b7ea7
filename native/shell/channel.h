#pragma once
// The native end of the command channel, published to the page over QWebChannel as "zoziz".
// Calls are taken only from documents of our own origin.
//
// The web channel wraps every message in JSON once more and passes it between the engine's
// processes as JSON, which for a large answer (the cached catalogue, tens of megabytes) costs
// seconds. A large answer is therefore parked here and the page reads it as the body of a
// request to zoziz://app/ (one copy, decoded once by the engine); only its ticket crosses the
// channel.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

#include "dispatcher.h"

namespace zoziz {

// Answers waiting for the page to read them, each under a random ticket and read at most once.
// Lives as a child of the web profile, where the scheme handler finds it.
class ParkedAnswers : public QObject {
  Q_OBJECT
 public:
  explicit ParkedAnswers(QObject* parent = nullptr) : QObject(parent) {}

  // The one of `owner` (created on first use).
  static ParkedAnswers& of(QObject& owner);

  QString park(QByteArray body, int document);
  std::optional<QByteArray> take(const QString& ticket);
  // Answers of older documents are never read: dropped.
  void dropBefore(int document);
  std::size_t size() const { return parked_.size(); }

 private:
  std::map<QString, std::pair<int, QByteArray>> parked_;
};

// The path under zoziz://app/ of a parked answer, without the ticket.
inline constexpr const char* kParkedAnswerPath = "/.answer/";

class Channel : public QObject {
  Q_OBJECT
 public:
  // How an answer's payload is to be read.
  enum Form { JsonText = 0, Base64 = 1, Parked = 2 };
  // Answers from this size on are parked.
  static constexpr std::size_t kParkFrom = 64 * 1024;

  // `trusted` tells whether the document now in the view is one of ours. `parked` holds large
  // answers until the page reads them; without it every answer goes through the channel.
  Channel(Dispatcher& dispatcher, std::function<bool()> trusted, QObject* parent = nullptr,
          ParkedAnswers* parked = nullptr);

  Q_INVOKABLE void invoke(int id, const QString& name, const QString& args);

  // Delivers an event to a page callback registered through plugin:event|listen.
  void emitEvent(int handler, const Json& payload);

  // A new document starts: answers still owed to the old one are dropped, since the new
  // document numbers its calls afresh and would take them for its own.
  void newDocument();

 signals:
  // `payload` by `form`: JSON text, base64 text of bytes, or the ticket of a parked answer.
  // An error's payload is its text.
  void answered(int id, bool ok, const QString& payload, int form);
  void emitted(int handler, const QString& payload);

 private:
  Dispatcher& dispatcher_;
  std::function<bool()> trusted_;
  ParkedAnswers* parked_;
  int document_ = 0;  // window thread only
};

// The text of an answer, UTF-8: JSON, or for a binary value base64 (the page turns it into
// bytes; *binary set).
std::string encodeAnswer(const Json& value, bool* binary);

}  // namespace zoziz
