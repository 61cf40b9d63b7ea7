// What a broken or hostile peer cannot make the HTTP bridge do: keep an endless body in memory,
// or make other requests wait behind one it floods with a head; and what a large request body
// costs on its way out.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <functional>

#include "shell/tests/flood_peer.h"
#include "shell/tests/http_bridge_fixture.h"
#include "shell/tests/test_http_server.h"

namespace zoziz {
namespace {

using testing::FloodPeer;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::TestHttpServer;

constexpr std::uint64_t kMiB = 1 << 20;

const testing::TestTlsKey& localhostKey() {
  static const testing::TestTlsKey key = testing::makeTestTlsKey("localhost");
  return key;
}

class HttpBridgeLimitsTest : public HttpBridgeFixture {
 protected:
  Json head(const Json& config) {
    auto rid = call("plugin:http|fetch", {{"clientConfig", config}});
    if (rid.error) ADD_FAILURE() << *rid.error;
    auto sent = call("plugin:http|fetch_send", {{"rid", rid.value.value_or(Json())}});
    if (sent.error) ADD_FAILURE() << *sent.error;
    return sent.value.value_or(Json::object());
  }
};

// Bodies without end that the page reads no further, all at once: a plain one, one answering a
// request with a body (Qt starts such a transfer before the reply's limits reach it), and one
// over TLS from a server that offers HTTP/2 (Qt's HTTP/2 takes in whatever the server sends).
// Each is held back at its socket; a cancel closes its connection.
TEST_F(HttpBridgeLimitsTest, AnEndlessBodyLeftUnreadIsHeldBackAndACancelLetsItGo) {
  const std::string okHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
  const std::string fill(64 * 1024, 'x');
  FloodPeer get(okHead, fill), post(okHead, fill);
  testing::TrustedTlsKey trusted(localhostKey());
  TestHttpServer tls(
      [](const HttpRequest&) {
        return HttpResponse{200, {}, QByteArray(64 * 1024, 'x'), HttpResponse::Shape::Endless};
      },
      &localhostKey());
  struct Flood {
    const char* name;
    Json config;
    std::function<std::uint64_t()> written;
    std::function<bool()> closed;
    Json rid = nullptr;
  };
  std::vector<Flood> floods = {
      {"plain",
       {{"method", "GET"}, {"url", get.base() + "/endless"}},
       [&] { return get.written(); },
       [&] { return get.closedByClient(); }},
      {"after a request body",
       {{"method", "POST"}, {"url", post.base() + "/endless"}, {"data", Bytes(1000, 'b')}},
       [&] { return post.written(); },
       [&] { return post.closedByClient(); }},
      {"over TLS, HTTP/2 offered",
       {{"method", "GET"}, {"url", "https://localhost:" + std::to_string(tls.port()) + "/endless"}},
       [&] { return static_cast<std::uint64_t>(tls.endlessWritten); },
       [&] { return tls.endlessClosed; }},
  };

  const std::uint64_t start = testing::residentBytes();
  for (auto& f : floods) {
    SCOPED_TRACE(f.name);
    const Json h = head(f.config);
    ASSERT_EQ(h.value("status", 0), 200);
    f.rid = h["rid"];
    auto piece = call("plugin:http|fetch_read_body", {{"rid", f.rid}});
    ASSERT_TRUE(piece.value && piece.value->is_binary()) << piece.error.value_or("");
    EXPECT_GT(piece.value->get_binary().size(), 1u);
    EXPECT_EQ(piece.value->get_binary().back(), 0);
  }

  // Ten seconds of a page that reads nothing more.
  std::uint64_t peak = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < until && peak < start + 64 * kMiB;)
    QTest::qWait(100), peak = std::max(peak, testing::residentBytes());
  EXPECT_LT(peak, start + 64 * kMiB) << "resident memory grew by " << (peak - start) / kMiB << " MiB";
  for (const auto& f : floods)
    EXPECT_LT(f.written(), 32 * kMiB) << f.name << ": the socket was read on without the page asking";
  ASSERT_EQ(tls.negotiated.size(), 1);
  EXPECT_NE(tls.negotiated[0], "h2");

  for (const auto& f : floods) {
    SCOPED_TRACE(f.name);
    call("plugin:http|fetch_cancel_body", {{"rid", f.rid}});
    EXPECT_TRUE(QTest::qWaitFor(f.closed, 10000)) << "the connection stayed open";
    auto after = call("plugin:http|fetch_read_body", {{"rid", f.rid}});
    EXPECT_EQ(after.error.value_or(""), "invalid request id");
  }
  EXPECT_LT(testing::residentBytes(), start + 64 * kMiB);
}

// Qt reads an answer's head on its manager's network thread to its end, and over plain HTTP a
// byte at a time, taking no abort while more keeps coming: a peer that never ends its head holds
// that request's lane, and nothing else. Another peer is answered meanwhile; the time-out or the
// page's cancel ends the stuck request at once (over TLS its connection closes too), and later
// requests go on.
TEST_F(HttpBridgeLimitsTest, AnEndlessHeadHoldsUpNoOtherRequestAndItsTimeOutOrCancelEndsIt) {
  const std::string pad = "x-pad: " + std::string(1000, 'p') + "\r\n";
  FloodPeer cancelled("HTTP/1.1 200 OK\r\n", pad), timedOut("HTTP/1.1 200 OK\r\n", pad);
  TestHttpServer plain([](const HttpRequest&) { return HttpResponse{200, {}, "plain"}; });
  testing::TrustedTlsKey trusted(localhostKey());
  TestHttpServer tls(
      [&](const HttpRequest&) {
        return HttpResponse{200, {}, QByteArray::fromStdString(pad), HttpResponse::Shape::EndlessHead};
      },
      &localhostKey());
  auto tlsRid =
      call("plugin:http|fetch",
           {{"clientConfig", {{"method", "GET"}, {"url", "https://localhost:" + std::to_string(tls.port())}}}});
  auto tlsStuck = start("plugin:http|fetch_send", {{"rid", *tlsRid.value}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return tls.endlessWritten > static_cast<qint64>(kMiB); }, 10000));

  auto rid = call("plugin:http|fetch", {{"clientConfig", {{"method", "GET"}, {"url", cancelled.base()}}}});
  auto stuck = start("plugin:http|fetch_send", {{"rid", *rid.value}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled.written() > kMiB; }, 10000)) << "the head never flowed";

  auto answered = fetch({{"method", "GET"}, {"url", plain.base().toStdString() + "/plain"}});
  EXPECT_FALSE(answered.error) << *answered.error;
  EXPECT_EQ(answered.body, "plain");
  EXPECT_FALSE(stuck.done()) << "the request stuck in its head was answered first";

  auto timed = fetch({{"method", "GET"}, {"url", timedOut.base()}, {"connectTimeout", 300}});
  EXPECT_EQ(timed.error.value_or(""), "error sending request: timed out");
  EXPECT_GT(timedOut.written(), 0u);

  call("plugin:http|fetch_cancel", {{"rid", *rid.value}});
  EXPECT_EQ(stuck.wait().error.value_or(""), "Request canceled");
  EXPECT_FALSE(cancelled.finished());

  EXPECT_FALSE(tlsStuck.done());
  call("plugin:http|fetch_cancel", {{"rid", *tlsRid.value}});
  EXPECT_EQ(tlsStuck.wait().error.value_or(""), "Request canceled");
  EXPECT_TRUE(QTest::qWaitFor([&] { return tls.endlessClosed; }, 10000)) << "the TLS connection stayed open";

  auto later = fetch({{"method", "GET"}, {"url", plain.base().toStdString() + "/later"}});
  EXPECT_EQ(later.body, "plain");
}

// The body crosses the channel as a list of numbers; decoded, held and sent it costs a few times
// its size beyond the argument text, never a tree of numbers.
TEST_F(HttpBridgeLimitsTest, ALargeRequestBodyCostsAFewTimesItsSize) {
  FloodPeer sink("HTTP/1.1 204 No Content\r\n\r\n", {});
  constexpr std::size_t n = 16'000'000;
  std::string text = zoziz::testing::postWithBody(sink.base() + "/upload", n);
  const std::uint64_t before = testing::residentBytes();
  testing::resetPeakResident();

  {
    Outcome out;
    std::atomic<bool> done{false};
    std::mutex mu;
    d.dispatch("plugin:http|fetch", std::move(text),
               Reply{[&](Json v) {
                       std::lock_guard lk(mu);
                       out.value = std::move(v);
                       done = true;
                     },
                     [&](std::string e) {
                       std::lock_guard lk(mu);
                       out.error = std::move(e);
                       done = true;
                     }});
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
    ASSERT_FALSE(out.error) << *out.error;
    auto sent = call("plugin:http|fetch_send", {{"rid", *out.value}});
    ASSERT_FALSE(sent.error) << *sent.error;
    EXPECT_EQ(sent.value->value("status", 0), 204);
  }
  const std::uint64_t peak = testing::peakResidentBytes();
  EXPECT_EQ(sink.bodyReceived(), n);
  EXPECT_LE(peak - std::min(peak, before), 4 * n) << "peak grew by " << (peak - before) / kMiB << " MiB";
}

}  // namespace
}  // namespace zoziz
