#include "shell/channel.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zoziz {

ParkedAnswers& ParkedAnswers::of(QObject& owner) {
  if (auto* found = owner.findChild<ParkedAnswers*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
  return *new ParkedAnswers(&owner);
}

ParkedBodyReader::ParkedBodyReader(ParkedBody parts, QObject* parent) : QIODevice(parent), parts_(std::move(parts)) {
  for (const auto& p : parts_) total_ += static_cast<qint64>(p.size());
}

qint64 ParkedBodyReader::readData(char* data, qint64 maxSize) {
  qint64 at = pos();
  qint64 done = 0;
  for (const auto& p : parts_) {
    const auto n = static_cast<qint64>(p.size());
    if (at >= n) {
      at -= n;
      continue;
    }
    const qint64 take = std::min(n - at, maxSize - done);
    std::memcpy(data + done, p.data() + at, static_cast<std::size_t>(take));
    done += take;
    at = 0;
    if (done == maxSize) break;
  }
  return done;
}

QString randomTicket() {
  // 128 random bits: a ticket cannot be guessed by anything else that can make a request.
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QString ParkedAnswers::park(ParkedBody body, int document) {
  QString ticket = randomTicket();
  parked_[ticket] = {document, std::move(body)};
  return ticket;
}

std::optional<ParkedBody> ParkedAnswers::take(const QString& ticket) {
  auto it = parked_.find(ticket);
  if (it == parked_.end()) return std::nullopt;
  ParkedBody body = std::move(it->second.second);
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
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()))
        .toBase64()
        .toStdString();
  }
  *binary = false;
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::size_t> utf16Length(std::string_view text) {
  std::size_t units = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
      // Runs of ASCII (most of a JSON text) eight bytes at a time.
      std::uint64_t word;
      while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0)) {
        p += 8;
        units += 8;
      }
      if (p < end && *p < 0x80) {
        ++p;
        ++units;
      }
      continue;
    }
    std::size_t n;
    unsigned min;
    if ((c & 0xE0) == 0xC0) {
      n = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (static_cast<std::size_t>(end - p) <= n) return std::nullopt;
    unsigned cp = c & (0x3Fu >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      if ((p[k] & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (p[k] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    units += cp >= 0x10000 ? 2 : 1;
    p += n + 1;
  }
  return units;
}

namespace {

// The long string's length in UTF-16 units; nullopt when it is short or not valid UTF-8 (the page
// slices the decoded body by these lengths).
std::optional<std::size_t> longUnits(const Json& v) {
  if (!v.is_string() || v.get_ref<const std::string&>().size() < kLongFrom) return std::nullopt;
  return utf16Length(v.get_ref<const std::string&>());
}

void liftOne(Json& v, Json path, std::size_t units, Json& paths, std::vector<std::string>& out,
             std::vector<std::size_t>* lengths) {
  out.push_back(std::move(v.get_ref<std::string&>()));
  v = nullptr;
  paths.push_back(std::move(path));
  if (lengths) lengths->push_back(units);
}

// Steps into arrays and objects until `depth` more steps are left.
void liftWithin(Json& v, const Json& path, int depth, Json& paths, std::vector<std::string>& out,
                std::vector<std::size_t>* lengths) {
  if (depth == 0) return;
  auto visit = [&](Json& element, Json step) {
    if (auto units = longUnits(element)) {
      Json at = path;
      at.push_back(std::move(step));
      liftOne(element, std::move(at), *units, paths, out, lengths);
    } else if (depth > 1 && (element.is_array() || element.is_object())) {
      Json at = path;
      at.push_back(std::move(step));
      liftWithin(element, at, depth - 1, paths, out, lengths);
    }
  };
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) visit(v[i], i);
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) visit(it.value(), it.key());
  }
}

}  // namespace

std::vector<std::string> liftLongStrings(Json& value, Json& paths, std::vector<std::size_t>* lengths) {
  std::vector<std::string> out;
  paths = Json::array();
  if (auto units = longUnits(value)) liftOne(value, Json::array(), *units, paths, out, lengths);
  else liftWithin(value, Json::array(), 2, paths, out, lengths);
  return out;
}

LongStringPieces::Step LongStringPieces::add(const QVariant& piece) {
  if (done_ || piece.typeId() != QMetaType::QVariantList) return Bad;
  const QVariantList parts = piece.toList();
  if (parts.size() != 3 || parts[1].typeId() != QMetaType::QString) return Bad;
  bool isNumber = false;
  const int index = parts[0].toInt(&isNumber);
  if (!isNumber || index < 0 || index > parts_.size() || (index < parts_.size() - 1)) return Bad;
  if (index == parts_.size()) parts_.append(QByteArray());
  parts_[index] += parts[1].toString().toUtf8();
  if (!parts[2].toBool()) return More;
  done_ = true;
  return Done;
}

QVariantList LongStringPieces::strings() const {
  QVariantList out;
  out.reserve(parts_.size());
  for (const auto& part : parts_) out.append(part);
  return out;
}

namespace {

// Takes call `id`'s long strings from the page a piece at a time, each piece a script run of its
// own, so the page has its thread between them; gives them to `done` (nothing it accepts when a
// piece is not what was asked for).
void takePieces(const QPointer<QWebEnginePage>& p, int id, const std::shared_ptr<LongStringPieces>& pieces,
                const std::function<void(const QVariant&)>& done) {
  if (!p) return;
  p->runJavaScript(QStringLiteral("window.__ZOZIZ__.takeLongStringPiece(%1)").arg(id), QWebEngineScript::MainWorld,
                   [p, id, pieces, done](const QVariant& piece) {
                     switch (pieces->add(piece)) {
                       case LongStringPieces::More: takePieces(p, id, pieces, done); return;
                       case LongStringPieces::Done: done(pieces->strings()); return;
                       case LongStringPieces::Bad: done(QVariant()); return;
                     }
                   });
}

}  // namespace

std::optional<LongStrings> longStringsFrom(const QVariant& taken, const QString& pathsText) {
  const Json paths = Json::parse(pathsText.toStdString(), nullptr, false);
  if (!paths.is_array() || taken.typeId() != QMetaType::QVariantList) return std::nullopt;
  const QVariantList list = taken.toList();
  if (static_cast<std::size_t>(list.size()) != paths.size()) return std::nullopt;
  LongStrings out;
  out.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const QVariant& part = list[static_cast<qsizetype>(i)];
    if (part.typeId() != QMetaType::QByteArray && part.typeId() != QMetaType::QString) return std::nullopt;
    const QByteArray bytes = part.typeId() == QMetaType::QString ? part.toString().toUtf8() : part.toByteArray();
    out.push_back({paths[i], std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))});
  }
  return out;
}

Channel::Channel(Dispatcher& dispatcher, std::function<bool()> trusted, QObject* parent, ParkedAnswers* parked,
                 LongStringSource longStrings)
    : QObject(parent),
      dispatcher_(dispatcher),
      trusted_(std::move(trusted)),
      parked_(parked),
      longStrings_(std::move(longStrings)) {
  auto* page = qobject_cast<QWebEnginePage*>(parent);
  if (!page) return;
  // On a page, large answers wait beside its profile, where the scheme handler serves them.
  if (!parked_ && page->profile()) parked_ = &ParkedAnswers::of(*page->profile());
  if (!longStrings_) {
    QPointer<QWebEnginePage> p(page);
    longStrings_ = [p](int id, const std::function<void(const QVariant&)>& done) {
      takePieces(p, id, std::make_shared<LongStringPieces>(), done);
    };
  }
}

void Channel::newDocument() {
  ++document_;
  if (parked_) parked_->dropBefore(document_);
}

void Channel::invoke(int id, const QString& name, const QString& args) {
  // A document from anywhere else never reaches a command.
  if (!trusted_()) return;
  dispatch(id, name, args.toStdString(), {});
}

void Channel::invokeWithLongStrings(int id, const QString& name, const QString& args, const QString& paths) {
  if (!trusted_()) return;
  if (!longStrings_) {
    emit answered(id, false, QStringLiteral("long arguments cannot be taken here"), JsonText);
    return;
  }
  QPointer<Channel> self(this);
  const int document = document_;
  longStrings_(id, [self, document, id, name, args = args.toStdString(), paths](const QVariant& taken) mutable {
    // The strings of an older document, or of one from elsewhere, never reach a command.
    if (!self || self->document_ != document || !self->trusted_()) return;
    auto longs = longStringsFrom(taken, paths);
    if (!longs) {
      emit self->answered(id, false, QStringLiteral("the call's long arguments could not be taken"), JsonText);
      return;
    }
    self->dispatch(id, name, std::move(args), std::move(*longs));
  });
}

void Channel::dispatch(int id, const QString& name, std::string args, LongStrings longStrings) {
  QPointer<Channel> self(this);
  QPointer<ParkedAnswers> parked(parked_);
  const int document = document_;
  // Answers may come from any thread; they are sent from the window thread, to the document
  // that asked. The text is made where the answer comes from.
  auto send = [self, id, document](bool ok, std::string payload, int form) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, id, document, ok, payload = std::move(payload), form] {
          if (!self || self->document_ != document) return;
          emit self->answered(id, ok, QString::fromStdString(payload), form);
        },
        Qt::QueuedConnection);
  };
  // A large answer is parked as one body: its JSON, then its long strings, each as UTF-8; the
  // channel carries the ticket, the lengths and the strings' places.
  auto sendParked = [self, parked, id, document](ParkedBody body, Json place) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, parked, id, document, body = std::move(body), place = std::move(place)]() mutable {
          if (!self || self->document_ != document) return;
          if (!parked) {
            emit self->answered(id, false, QStringLiteral("the answer could not be kept for the page"), JsonText);
            return;
          }
          place["ticket"] = parked->park(std::move(body), document).toStdString();
          emit self->answered(id, true, QString::fromStdString(place.dump()), Parked);
        },
        Qt::QueuedConnection);
  };
  auto ok = [send, sendParked, canPark = parked_ != nullptr](Json v) {
    if (v.is_binary() || !canPark) {
      bool binary = false;
      std::string payload = encodeAnswer(v, &binary);
      send(true, std::move(payload), binary ? Base64 : JsonText);
      return;
    }
    Json paths;
    std::vector<std::size_t> units;
    std::vector<std::string> longs = liftLongStrings(v, paths, &units);
    std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (longs.empty() && text.size() < kParkFrom) {
      send(true, std::move(text), JsonText);
      return;
    }
    // The page reads the body as text and cuts it by these lengths, in UTF-16 units. The parts
    // are moved, never joined: the body is read from them as it is sent.
    Json lengths = Json::array({utf16Length(text).value_or(0)});
    for (const auto n : units) lengths.push_back(n);
    ParkedBody body;
    body.reserve(longs.size() + 1);
    body.push_back(std::move(text));
    for (auto& l : longs) body.push_back(std::move(l));
    sendParked(std::move(body), Json{{"lengths", std::move(lengths)}, {"paths", std::move(paths)}});
  };
  auto fail = [send](std::string text) { send(false, std::move(text), JsonText); };
  dispatcher_.dispatch(name.toStdString(), std::move(args), Reply{ok, fail}, std::move(longStrings));
}

void Channel::emitEvent(int handler, const Json& payload) {
  emit emitted(handler, QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

}  // namespace zoziz
