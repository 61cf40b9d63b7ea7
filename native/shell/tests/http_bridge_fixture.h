#pragma once
// The HTTP bridge behind a dispatcher, with calls that wait for their answer or run on.
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/http_bridge.h"
#include "shell/tests/dispatcher_fixture.h"

namespace zoziz {

struct Outcome {
  std::optional<Json> value;
  std::optional<std::string> error;
};

// One call on its way: its answer once it has come.
class PendingCall {
 public:
  bool done() const { return done_->load(); }
  Outcome wait() const {
    if (!QTest::qWaitFor([&] { return done_->load(); }, 10000)) ADD_FAILURE() << "no answer within 10 s";
    std::lock_guard lk(*mu_);
    return *out_;
  }

 private:
  friend class HttpBridgeFixture;
  std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
  std::shared_ptr<Outcome> out_ = std::make_shared<Outcome>();
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
};

class HttpBridgeFixture : public DispatcherFixture {
 protected:
  HttpBridge bridge;

  void SetUp() override { bridge.registerWith(d); }

  PendingCall start(const std::string& name, const Json& args) {
    PendingCall call;
    d.dispatch(name, args.dump(),
               Reply{[mu = call.mu_, out = call.out_, done = call.done_](Json v) {
                       std::lock_guard lk(*mu);
                       out->value = std::move(v);
                       *done = true;
                     },
                     [mu = call.mu_, out = call.out_, done = call.done_](std::string e) {
                       std::lock_guard lk(*mu);
                       out->error = std::move(e);
                       *done = true;
                     }});
    return call;
  }

  Outcome call(const std::string& name, const Json& args) { return start(name, args).wait(); }

  // fetch + fetch_send + every piece of the body.
  struct Fetched {
    Json head;
    std::string body;
    std::optional<std::string> error;
  };
  Fetched fetch(Json clientConfig) {
    Fetched f;
    auto rid = call("plugin:http|fetch", {{"clientConfig", clientConfig}});
    if (rid.error) return {{}, {}, rid.error};
    auto head = call("plugin:http|fetch_send", {{"rid", *rid.value}});
    if (head.error) return {{}, {}, head.error};
    f.head = *head.value;
    for (;;) {
      auto piece = call("plugin:http|fetch_read_body", {{"rid", f.head["rid"]}});
      if (piece.error) return {f.head, f.body, piece.error};
      const auto& bytes = piece.value->get_binary();
      if (bytes.back() == 1) break;
      f.body.append(bytes.begin(), bytes.end() - 1);
    }
    return f;
  }
};

}  // namespace zoziz
