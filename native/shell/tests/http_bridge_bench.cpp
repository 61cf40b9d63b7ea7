// The HTTP bridge through the dispatcher, against loopback peers:
// - a 16 MB request body as the page sends it (a list of numbers): the peak of resident memory
//   beyond the argument text itself, against the goal of at most 4 times the body;
// - a request to one peer while another peer floods a request with a head that never ends: the
//   answer time, against the goal of 50 ms;
// - what such a flood still costs, which Qt of this platform gives no way to stop: how fast its
//   network thread takes the head in (memory grows with it), and whether it still does after
//   the page has cancelled the request.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/dispatcher.h"
#include "shell/http_bridge.h"
#include "shell/sql_bridge.h"
#include "shell/tests/flood_peer.h"
#include "shell/tests/test_http_server.h"

namespace {

using zoziz::Json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBody = 16'000'000;
constexpr double kGoalTimesBody = 4.0;
constexpr double kGoalAnswerMs = 50;
double worstTimesBody = 0;
double worstAnswerMs = 0;

struct Answer {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Json> value;
  std::optional<std::string> error;
  zoziz::Reply reply() {
    return {[this](Json v) { set(&value, std::move(v)); }, [this](std::string e) { set(&error, std::move(e)); }};
  }
  template <class T>
  void set(std::optional<T>* slot, T v) {
    std::lock_guard lk(mu);
    *slot = std::move(v);
    cv.notify_all();
  }
  bool wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, limit, [this] { return value || error; });
  }
};

struct Register {
  zoziz::Lanes lanes{1};
  zoziz::CommandContext ctx{lanes, [](int) {}};
  zoziz::WorkQueue tasks{1};
  zoziz::Dispatcher d{{}, ctx, tasks};
  zoziz::HttpBridge bridge;
  Register() { bridge.registerWith(d); }

  Json call(const std::string& name, const Json& args, Answer& a) {
    d.dispatch(name, args.dump(), a.reply());
    if (!a.wait() || a.error) throw std::runtime_error(name + ": " + a.error.value_or("no answer"));
    return *a.value;
  }
  Json call(const std::string& name, const Json& args) {
    Answer a;
    return call(name, args, a);
  }
  // fetch, fetch_send and every piece of the body.
  std::string fetch(const std::string& url) {
    const Json rid = call("plugin:http|fetch", {{"clientConfig", {{"method", "GET"}, {"url", url}}}});
    const Json head = call("plugin:http|fetch_send", {{"rid", rid}});
    std::string body;
    for (;;) {
      const Json piece = call("plugin:http|fetch_read_body", {{"rid", head["rid"]}});
      const auto& bytes = piece.get_binary();
      if (bytes.back() == 1) return body;
      body.append(bytes.begin(), bytes.end() - 1);
    }
  }
};

void SixteenMegabyteRequestBody(benchmark::State& state) {
  Register r;
  for (auto _ : state) {
    state.PauseTiming();
    zoziz::testing::FloodPeer sink("HTTP/1.1 204 No Content\r\n\r\n", {});
    std::string text = zoziz::testing::postWithBody(sink.base() + "/upload", kBody);
    // What the last round freed goes back first, or the round would be served from it unseen.
    malloc_trim(0);
    const std::uint64_t before = zoziz::testing::residentBytes();
    zoziz::testing::resetPeakResident();
    state.ResumeTiming();

    Answer rid;
    r.d.dispatch("plugin:http|fetch", std::move(text), rid.reply());
    rid.wait();
    Answer head;
    r.d.dispatch("plugin:http|fetch_send", Json{{"rid", *rid.value}}.dump(), head.reply());
    head.wait();

    state.PauseTiming();
    if (head.error || sink.bodyReceived() != kBody) {
      state.SkipWithError("the body did not reach the peer");
      break;
    }
    const double growth = static_cast<double>(zoziz::testing::peakResidentBytes()) - static_cast<double>(before);
    worstTimesBody = std::max(worstTimesBody, growth / kBody);
    state.counters["peak_MiB"] = growth / (1 << 20);
    state.counters["peak_x_body"] = growth / kBody;
    state.counters["goal_x_body"] = kGoalTimesBody;
    state.ResumeTiming();
  }
}
BENCHMARK(SixteenMegabyteRequestBody)->Unit(benchmark::kMillisecond)->Iterations(3);

const std::string kPad = "x-pad: " + std::string(1000, 'p') + "\r\n";

// One request stuck in an endless head the whole time; each iteration asks another peer.
void AnswerBesideAnEndlessHead(benchmark::State& state) {
  Register r;
  zoziz::testing::FloodPeer flood("HTTP/1.1 200 OK\r\n", kPad);
  const Json rid = r.call("plugin:http|fetch", {{"clientConfig", {{"method", "GET"}, {"url", flood.base()}}}});
  Answer stuck;
  r.d.dispatch("plugin:http|fetch_send", Json{{"rid", rid}}.dump(), stuck.reply());
  while (flood.written() < (1u << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    zoziz::testing::FloodPeer plain("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain", {});
    state.ResumeTiming();
    const auto t0 = Clock::now();
    if (r.fetch(plain.base() + "/plain") != "plain") {
      state.SkipWithError("wrong answer");
      break;
    }
    total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  if (stuck.value || stuck.error) state.SkipWithError("the stuck request was answered");
  const double mean = total / static_cast<double>(state.iterations());
  worstAnswerMs = std::max(worstAnswerMs, mean);
  state.counters["answer_ms"] = mean;
  state.counters["goal_ms"] = kGoalAnswerMs;
  r.call("plugin:http|fetch_cancel", {{"rid", rid}});
}
BENCHMARK(AnswerBesideAnEndlessHead)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

struct FloodCost {
  double readMiBps = 0;         // the head taken in while the request waits
  double residentMiBps = 0;     // resident memory meanwhile
  double afterCancelMiBps = 0;  // the head still taken in after the page cancelled
};
FloodCost floodCost[2];

// Runs this thread's events (the TLS peer lives here) for `span`.
void spin(std::chrono::milliseconds span) {
  for (const auto until = Clock::now() + span; Clock::now() < until;)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Arg 0: plain HTTP, the head a byte at a time; arg 1: TLS, where Qt takes an abort.
void EndlessHeadCost(benchmark::State& state) {
  const bool tls = state.range(0) == 1;
  static const zoziz::testing::TestTlsKey key = zoziz::testing::makeTestTlsKey("localhost");
  for (auto _ : state) {
    Register r;
    zoziz::testing::TrustedTlsKey trusted(key);
    zoziz::testing::FloodPeer plain("HTTP/1.1 200 OK\r\n", kPad);
    zoziz::testing::TestHttpServer secure(
        [](const zoziz::testing::HttpRequest&) {
          return zoziz::testing::HttpResponse{
              200, {}, QByteArray::fromStdString(kPad), zoziz::testing::HttpResponse::Shape::EndlessHead};
        },
        &key);
    auto written = [&]() -> std::uint64_t {
      return tls ? static_cast<std::uint64_t>(secure.endlessWritten) : plain.written();
    };
    const std::string url = tls ? "https://localhost:" + std::to_string(secure.port()) : plain.base();
    const Json rid = r.call("plugin:http|fetch", {{"clientConfig", {{"method", "GET"}, {"url", url}}}});
    Answer stuck;
    r.d.dispatch("plugin:http|fetch_send", Json{{"rid", rid}}.dump(), stuck.reply());
    // Past what the kernel's buffers take in without the client reading.
    while (written() < (8u << 20)) spin(std::chrono::milliseconds(10));
    const auto span = std::chrono::seconds(3);
    const double seconds = std::chrono::duration<double>(span).count();
    const std::uint64_t w0 = written(), m0 = zoziz::testing::residentBytes();
    spin(span);
    const std::uint64_t w1 = written(), m1 = zoziz::testing::residentBytes();
    r.call("plugin:http|fetch_cancel", {{"rid", rid}});
    spin(span);
    const std::uint64_t w2 = written();
    FloodCost& c = floodCost[state.range(0)];
    c.readMiBps = static_cast<double>(w1 - w0) / (1 << 20) / seconds;
    c.residentMiBps = (static_cast<double>(m1) - static_cast<double>(m0)) / (1 << 20) / seconds;
    c.afterCancelMiBps = static_cast<double>(w2 - w1) / (1 << 20) / seconds;
    state.counters["head_MiB_per_s"] = c.readMiBps;
    state.counters["rss_MiB_per_s"] = c.residentMiBps;
    state.counters["after_cancel_MiB_per_s"] = c.afterCancelMiBps;
    state.SetLabel(tls ? "TLS" : "plain");
  }
}
BENCHMARK(EndlessHeadCost)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// With the heap as the application sets it up.
int main(int argc, char** argv) {
  zoziz::keepFreedMemoryForReuse();
  QCoreApplication app(argc, argv);  // the bridge's threads run event loops
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "HTTP request body of 16 MB: peak memory %.1f x the body beyond its argument text (goal: at most %.0f x) %s\n",
      worstTimesBody, kGoalTimesBody, worstTimesBody <= kGoalTimesBody ? "met" : "MISSED");
  std::printf("HTTP request beside a request flooded with an endless head: answered in %.2f ms (goal: %.0f ms) %s\n",
              worstAnswerMs, kGoalAnswerMs, worstAnswerMs <= kGoalAnswerMs ? "met" : "MISSED");
  for (int tls = 0; tls < 2; ++tls)
    std::printf(
        "HTTP endless %s head (Qt reads a head without a limit): taken in at %.2f MiB/s, resident memory %+.2f "
        "MiB/s, %.2f MiB/s still taken in after the cancel (no goal: what Qt leaves)\n",
        tls ? "TLS" : "plain", floodCost[tls].readMiBps, floodCost[tls].residentMiBps, floodCost[tls].afterCancelMiBps);
  return 0;
}
