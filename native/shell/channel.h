#pragma once
// The native end of the command channel, published to the page over QWebChannel as "zoziz".
// Calls are taken only from documents of our own origin.
//
// The web channel wraps every message in JSON once more and passes it between the engine's
// processes as JSON, which for a large value (the cached catalogue, tens of megabytes) costs
// seconds. Long strings therefore travel beside it as UTF-8 bytes, never escaped:
// - of an answer: parked here, with the answer's JSON, as the body of one request the page makes
//   to zoziz://app/; only the ticket and the strings' places cross the channel.
// - of a call's arguments: the page keeps them and the shell takes them, a piece at a time, with
//   script runs in the page (the engine here cannot read a request body; a listener of our own
//   would be reachable by other processes).

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/dispatcher.h"

namespace zoziz {

// A parked answer: its JSON, then its long strings, each as UTF-8, read as one body.
using ParkedBody = std::vector<std::string>;

// Reads a parked body's parts in turn, as one, without joining them (each may be tens of
// megabytes).
class ParkedBodyReader : public QIODevice {
  Q_OBJECT
 public:
  explicit ParkedBodyReader(ParkedBody parts, QObject* parent = nullptr);
  bool isSequential() const override { return false; }
  qint64 size() const override { return total_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  ParkedBody parts_;
  qint64 total_ = 0;
};

// A random one-time name for something the page (or a view of ours) reads from zoziz://app/.
QString randomTicket();

// Answers waiting for the page to read them, each under a random ticket and read at most once.
// Lives as a child of the web profile, where the scheme handler finds it.
class ParkedAnswers : public QObject {
  Q_OBJECT
 public:
  explicit ParkedAnswers(QObject* parent = nullptr) : QObject(parent) {}

  // The one of `owner` (created on first use).
  static ParkedAnswers& of(QObject& owner);

  QString park(ParkedBody body, int document);
  std::optional<ParkedBody> take(const QString& ticket);
  // Answers of older documents are never read: dropped.
  void dropBefore(int document);
  std::size_t size() const { return parked_.size(); }

 private:
  std::map<QString, std::pair<int, ParkedBody>> parked_;
};

// The path under zoziz://app/ of a parked answer, without the ticket.
inline constexpr const char* kParkedAnswerPath = "/.answer/";

// Strings of at least this many bytes (answers) or characters (arguments) travel beside the
// channel; so does an answer whose JSON is this long.
inline constexpr std::size_t kLongFrom = 64 * 1024;

// Moves the strings of `value` of at least kLongFrom bytes, one or two steps deep (a select's
// rows and columns), out of it, leaving null in their places; their paths go into `paths` and,
// given `lengths`, their lengths in UTF-16 units there. Strings that are not valid UTF-8 stay
// where they are.
std::vector<std::string> liftLongStrings(Json& value, Json& paths, std::vector<std::size_t>* lengths = nullptr);

// How many UTF-16 units the UTF-8 `text` decodes to; nullopt when it is not valid UTF-8.
std::optional<std::size_t> utf16Length(std::string_view text);

class Channel : public QObject {
  Q_OBJECT
 public:
  // How an answer's payload is to be read.
  enum Form { JsonText = 0, Base64 = 1, Parked = 2 };
  static constexpr std::size_t kParkFrom = kLongFrom;

  // Asks the page for the long strings it kept for call `id`: a list of byte arrays, in the
  // order of their paths, given to `done` (anything else is refused).
  using LongStringSource = std::function<void(int id, std::function<void(const QVariant&)> done)>;

  // `trusted` tells whether the document now in the view is one of ours. `parked` holds large
  // answers until the page reads them; without it every answer goes through the channel. On a
  // page, `longStrings` defaults to script runs in it.
  Channel(Dispatcher& dispatcher, std::function<bool()> trusted, QObject* parent = nullptr,
          ParkedAnswers* parked = nullptr, LongStringSource longStrings = {});

  Q_INVOKABLE void invoke(int id, const QString& name, const QString& args);
  // A call whose argument text holds null in the places `paths` (JSON) names: the page keeps
  // the long strings that go there until the shell takes them.
  Q_INVOKABLE void invokeWithLongStrings(int id, const QString& name, const QString& args, const QString& paths);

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
  void dispatch(int id, const QString& name, std::string args, LongStrings longStrings);

  Dispatcher& dispatcher_;
  std::function<bool()> trusted_;
  ParkedAnswers* parked_;
  LongStringSource longStrings_;
  int document_ = 0;  // window thread only
};

// The text of an answer, UTF-8: JSON, or for a binary value base64 (the page turns it into
// bytes; *binary set).
std::string encodeAnswer(const Json& value, bool* binary);

// A call's long strings as the page hands them over, a piece at a time: [string's index, piece,
// whether it was the last], the strings in order and each piece in order.
class LongStringPieces {
 public:
  enum Step { More, Done, Bad };
  Step add(const QVariant& piece);
  // The strings as UTF-8, for longStringsFrom.
  QVariantList strings() const;

 private:
  QList<QByteArray> parts_;
  bool done_ = false;
};

// The long strings of a call, from the page's list of byte arrays and their paths (JSON text);
// nullopt when they do not match.
std::optional<LongStrings> longStringsFrom(const QVariant& taken, const QString& paths);

}  // namespace zoziz
