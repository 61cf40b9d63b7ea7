#pragma once
// The HTTP bridge: the page's requests to the server and the payment terminals, through one
// network manager on a thread of its own (HTTP/2, TLS with the system's trust store,
// compression, cookies kept in memory). A request is made in steps, each a command:
// fetch (register, answers a request id), fetch_send (answers the head), fetch_read_body
// (answers a piece of the body and a flag byte; flag 1 ends it), fetch_cancel(_body).
// URLs, headers and bodies are never logged.

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

#include "core/dispatcher.h"

namespace zoziz {

class HttpWorker;

class HttpBridge {
 public:
  HttpBridge();
  ~HttpBridge();

  void registerWith(Dispatcher& dispatcher);
  void shutdown();

 private:
  QThread thread_;
  HttpWorker* worker_;  // lives on thread_
  std::atomic<std::uint32_t> nextRid_{1};
};

}  // namespace zoziz
