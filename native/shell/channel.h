#pragma once
// The native end of the command channel, published to the page over QWebChannel as "zoziz".
// Calls are taken only from documents of our own origin.

#include <QObject>
#include <QString>

#include <functional>

#include "dispatcher.h"

namespace zoziz {

class Channel : public QObject {
  Q_OBJECT
 public:
  // `trusted` tells whether the document now in the view is one of ours.
  Channel(Dispatcher& dispatcher, std::function<bool()> trusted, QObject* parent = nullptr);

  Q_INVOKABLE void invoke(int id, const QString& name, const QString& args);

  // Delivers an event to a page callback registered through plugin:event|listen.
  void emitEvent(int handler, const Json& payload);

  // A new document starts: answers still owed to the old one are dropped, since the new
  // document numbers its calls afresh and would take them for its own.
  void newDocument() { ++document_; }

 signals:
  void answered(int id, bool ok, const QString& payload, bool binary);
  void emitted(int handler, const QString& payload);

 private:
  Dispatcher& dispatcher_;
  std::function<bool()> trusted_;
  int document_ = 0;  // window thread only
};

// The JSON text of an answer; a binary value goes as base64 (the page turns it into bytes).
QString encodeAnswer(const Json& value, bool* binary);

}  // namespace zoziz
