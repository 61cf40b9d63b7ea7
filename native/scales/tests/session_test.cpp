#include "scales/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "scales/frames.h"
#include "scales/link.h"
#include "scales/tests/scale_simulator.h"

namespace zoziz::scales {
namespace {

using testing::FrameAction;
using testing::FrameRole;
using testing::OpeningStyle;
using testing::ScaleSimulator;

constexpr std::uint32_t kPassword = 12'345'678;
const ScaleClock kNow{2026, 3, 5, 9, 7, 0};

// The real exchange waits 800 ms per try; a tenth of that keeps the silent cases short.
SessionSettings fast() { return SessionSettings{kPassword, LinkTiming{6, std::chrono::milliseconds(100), 5001}}; }

// Fast timing whose reply window follows `scale` instead of the clock.
SessionSettings followingTheScale(const ScaleSimulator& scale) {
  SessionSettings s = fast();
  s.timing.awaitReply = scale.replyWait(s.timing.window);
  return s;
}

ScaleSimulator::Options at(const char* address) {
  ScaleSimulator::Options o;
  o.address = address;
  return o;
}

// Runs `body` and returns its failure text, or std::nullopt when it succeeded.
template <class F>
std::optional<std::string> failureOf(F&& body) {
  try {
    body();
  } catch (const CommandError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::vector<ScalePlu> numberedPlus(std::uint32_t n) {
  std::vector<ScalePlu> plus;
  for (std::uint32_t i = 1; i <= n; ++i) plus.push_back({i, 1000 + i, "Товар " + std::to_string(i), i * 100, 21, 7, 5});
  return plus;
}

TEST(ScaleSession, OpeningDecidesKindOrFails) {
  struct Case {
    const char* what;
    OpeningStyle style;
    bool silent;
    std::optional<std::string> failure;
    std::size_t tagged, plain, closings;
    std::size_t recordFrameSize;  // 0 when no record frame may arrive
  } cases[] = {
      {"classic", OpeningStyle::Classic, false, std::nullopt, 1, 0, 1, 261},
      {"v2", OpeningStyle::V2, false, std::nullopt, 1, 0, 1, 265},
      {"v2 with another tag", OpeningStyle::V2WrongTag, false, "ответ весов 0x0e", 1, 0, 0, 0},
      {"only the plain opening", OpeningStyle::PlainOnly, false, std::nullopt, 6, 1, 1, 261},
      {"refuses both", OpeningStyle::Refuse, false, "nak", 1, 1, 0, 0},
      {"odd byte", OpeningStyle::Byte, false, "ответ весов 0x07", 1, 0, 0, 0},
      {"silent", OpeningStyle::Classic, true, "timeout", 6, 6, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto options = at("127.0.0.10");
    options.opening = c.style;
    options.openingByte = 0x07;
    options.silent = c.silent;
    ScaleSimulator scale(options);
    auto failure =
        failureOf([&] { upload_plus("127.0.0.10", kNow, numberedPlus(1), false, followingTheScale(scale)); });
    EXPECT_EQ(failure, c.failure);
    // The closing frame is sent unanswered: it may still be in flight when the upload returns.
    if (c.closings) {
      EXPECT_TRUE(scale.waitFor(FrameRole::Closing, c.closings));
    }
    EXPECT_EQ(scale.count(FrameRole::TaggedOpening), c.tagged);
    EXPECT_EQ(scale.count(FrameRole::PlainOpening), c.plain);
    EXPECT_EQ(scale.count(FrameRole::Closing), c.closings);
    EXPECT_EQ(scale.count(FrameRole::Records), c.recordFrameSize ? 1u : 0u);
    for (const auto& d : scale.datagrams()) {
      auto role = testing::inspectFrame(d.bytes).role;
      if (role == FrameRole::Records) {
        EXPECT_EQ(d.bytes.size(), c.recordFrameSize);
      }
      if (role == FrameRole::TaggedOpening) {
        EXPECT_EQ(d.bytes.size(), 265u);
      }
      if (role == FrameRole::PlainOpening || role == FrameRole::Closing) {
        EXPECT_EQ(d.bytes.size(), 261u);
      }
    }
    EXPECT_EQ(scale.badChecksums(), 0u);
  }
}

TEST(ScaleSession, OpeningCarriesPasswordAndClock) {
  auto options = at("127.0.0.11");
  options.opening = OpeningStyle::PlainOnly;
  ScaleSimulator scale(options);
  ping_scale("127.0.0.11", kNow, followingTheScale(scale));
  EXPECT_TRUE(scale.waitFor(FrameRole::Closing, 1));
  auto all = scale.datagrams();
  ASSERT_EQ(all.size(), 8u);  // six tagged openings, the plain one, the closing frame
  // Data areas: password and clock, a zero, then (tagged form) a zero pad and the tag.
  auto data = [&](std::size_t i, std::size_t n) {
    return Bytes(all[i].bytes.begin() + 3, all[i].bytes.begin() + 3 + n);
  };
  const Bytes plain{0x78, 0x56, 0x34, 0x12, 0x26, 0x03, 0x05, 0x09, 0x07, 0x00, 0x00, 0x00};
  Bytes tagged = plain;
  for (char ch : std::string("RONGTA_PV2.0")) tagged.push_back(static_cast<std::uint8_t>(ch));
  tagged.push_back(0);
  EXPECT_EQ(data(0, 25), tagged);
  EXPECT_EQ(data(6, 12), plain);
  EXPECT_EQ(data(7, 5), (Bytes{0x78, 0x56, 0x34, 0x12, 0x00}));
}

TEST(ScaleSession, CommandFrameReplies) {
  using K = FrameAction::Kind;
  auto always = [](K kind) {
    std::map<std::size_t, FrameAction> m;
    for (std::size_t i = 1; i <= 6; ++i) m[i] = {kind};
    return m;
  };
  struct Case {
    const char* what;
    std::map<std::size_t, FrameAction> actions;
    std::optional<std::string> failure;
    std::size_t recordFramesReceived;  // datagrams, repeats included
    std::size_t recordsApplied;
  } cases[] = {
      {"all acked", {}, std::nullopt, 3, 9},
      {"third frame refused", {{2, {K::Nak}}}, "nak", 3, 8},
      {"first frame odd reply", {{0, {K::Byte, 0x0E}}}, "ответ весов 0x0e", 1, 0},
      {"second frame never answered", always(K::Silent), "timeout", 7, 4},
      {"late reply", {{0, {K::Late, 0x02, std::chrono::milliseconds(150)}}}, std::nullopt, 4, 9},
      {"another host answers first", {{1, {K::ForeignFirst}}}, std::nullopt, 3, 9},
      {"only another host answers", always(K::ForeignOnly), "timeout", 7, 4},
      {"scale answers from another port", {{0, {K::OtherPort}}}, std::nullopt, 3, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto options = at("127.0.0.12");
    options.actions = c.actions;
    ScaleSimulator scale(options);
    auto failure =
        failureOf([&] { upload_plus("127.0.0.12", kNow, numberedPlus(9), false, followingTheScale(scale)); });
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(scale.count(FrameRole::Records), c.recordFramesReceived);
    EXPECT_EQ(scale.records().size(), c.recordsApplied);
    EXPECT_TRUE(scale.waitFor(FrameRole::Closing, 1));
    EXPECT_EQ(scale.count(FrameRole::Closing), 1u);  // also after a failed frame
  }
}

// A reply doubled by the network must not pass for the answer to the next frame. The test waits
// until the copy has surely arrived before the next exchange, so what it checks is the drain, not
// a race between the copy and the next send.
TEST(ScaleLinkTest, AReplyDoubledEarlierIsNotTheAnswerToTheNextFrame) {
  int scaleFd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(scaleFd, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(5001);
  inet_pton(AF_INET, "127.0.0.13", &at.sin_addr);
  ASSERT_EQ(bind(scaleFd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

  std::thread scale([scaleFd] {
    std::uint8_t buf[300];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const std::uint8_t ack = 0x02, nak = 0x15;
    recvfrom(scaleFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    sendto(scaleFd, &ack, 1, 0, reinterpret_cast<sockaddr*>(&from), len);
    sendto(scaleFd, &ack, 1, 0, reinterpret_cast<sockaddr*>(&from), len);
    len = sizeof from;
    recvfrom(scaleFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    sendto(scaleFd, &nak, 1, 0, reinterpret_cast<sockaddr*>(&from), len);
  });

  ScaleLink link("127.0.0.13", {1, std::chrono::milliseconds(2000), 5001});
  EXPECT_EQ(link.exchange(Bytes{0x01}), (Bytes{0x02}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(link.exchange(Bytes{0x01}), (Bytes{0x15}));
  scale.join();
  ::close(scaleFd);
}

TEST(ScaleSession, RecordsArriveAsMeant) {
  std::vector<ScalePlu> plus = {
      {42, 2'100'042, "  Қазы-қарта «Ет» №1  ", 12'990, 21, 7, 3},
      {43, 9'999'999'999ULL, "Сүт", 99'999'999, 99, 1, 0},
      {44, 1, "", 0, 0, 0, 65535},
  };
  const Bytes kazy{0xCA, 0xE0, 0xE7, 0xFB, '-',  0xEA, 0xE0, 0xF0, 0xF2,
                   0xE0, ' ',  0x22, 0xC5, 0xF2, 0x22, ' ',  0xB9, '1'};
  for (auto style : {OpeningStyle::Classic, OpeningStyle::V2}) {
    SCOPED_TRACE(style == OpeningStyle::V2 ? "v2" : "classic");
    auto options = at("127.0.0.13");
    options.opening = style;
    ScaleSimulator scale(options);
    EXPECT_EQ(upload_plus("127.0.0.13", kNow, plus, true, followingTheScale(scale)), 3u);
    auto got = scale.records();
    ASSERT_EQ(got.size(), 3u);
    Bytes name = kazy;
    name.resize(36, ' ');
    EXPECT_EQ(got[0], (testing::ReceivedRecord{name, 42, 2'100'042, 12'990, 21, 7, 3}));
    EXPECT_EQ(got[1].code, 9'999'999'999ULL);
    EXPECT_EQ(got[1].price, 99'999'999u);
    EXPECT_EQ(got[2].name, Bytes(36, ' '));
    EXPECT_EQ(got[2].shelfDays, 65535);
    auto all = scale.datagrams();
    EXPECT_EQ(testing::inspectFrame(all[1].bytes).role, FrameRole::Clear);  // before any record
  }
}

TEST(ScaleSession, EmptyUploadStillOpensAndCloses) {
  for (bool clear : {false, true}) {
    ScaleSimulator scale(at("127.0.0.14"));
    EXPECT_EQ(upload_plus("127.0.0.14", kNow, {}, clear, followingTheScale(scale)), 0u);
    EXPECT_EQ(scale.count(FrameRole::TaggedOpening), 1u);
    EXPECT_EQ(scale.count(FrameRole::Clear), clear ? 1u : 0u);
    EXPECT_EQ(scale.count(FrameRole::Records), 0u);
    EXPECT_TRUE(scale.waitFor(FrameRole::Closing, 1));
    EXPECT_EQ(scale.count(FrameRole::Closing), 1u);
  }
}

TEST(ScaleSession, RefusedClearSendsNoRecord) {
  auto options = at("127.0.0.15");
  options.actions[0] = {FrameAction::Nak};
  ScaleSimulator scale(options);
  EXPECT_EQ(failureOf([&] { upload_plus("127.0.0.15", kNow, numberedPlus(4), true, followingTheScale(scale)); }),
            "nak");
  EXPECT_EQ(scale.count(FrameRole::Records), 0u);
  EXPECT_TRUE(scale.waitFor(FrameRole::Closing, 1));
  EXPECT_EQ(scale.count(FrameRole::Closing), 1u);
}

TEST(ScaleSession, HotkeysArriveInKeyOrder) {
  std::vector<std::uint32_t> keys(85);
  for (std::uint32_t i = 0; i < 85; ++i) keys[i] = i + 1;
  keys[3] = 0;
  keys[84] = 1'000'000;
  for (auto style : {OpeningStyle::Classic, OpeningStyle::V2}) {
    auto options = at("127.0.0.16");
    options.opening = style;
    ScaleSimulator scale(options);
    EXPECT_EQ(upload_hotkeys("127.0.0.16", kNow, keys, followingTheScale(scale)), 85u);
    auto got = scale.hotkeys();
    ASSERT_EQ(got.size(), 168u);
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.begin() + 84),
              std::vector<std::uint32_t>(keys.begin(), keys.begin() + 84));
    EXPECT_EQ(got[84], 999'999u);
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin() + 85, got.end()), std::vector<std::uint32_t>(83, 0));
  }
}

TEST(ScaleSession, LabelArrivesWhole) {
  Bytes bitmap(17'920);
  for (std::size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<std::uint8_t>(i % 251);
  for (auto style : {OpeningStyle::Classic, OpeningStyle::V2}) {
    SCOPED_TRACE(style == OpeningStyle::V2 ? "v2" : "classic");
    auto options = at("127.0.0.17");
    options.opening = style;
    ScaleSimulator scale(options);
    EXPECT_EQ(upload_label("127.0.0.17", kNow, 7, 448, 320, {{0, 5, 6, 1, 0, 3}}, bitmap, followingTheScale(scale)),
              75u);
    auto label = scale.label();
    ASSERT_EQ(label.header.size(), 248u);
    EXPECT_EQ(Bytes(label.header.begin(), label.header.begin() + 16),
              (Bytes{7, 0xC0, 1, 0x40, 1, 0, 0, 0, 1, 5, 0, 6, 0, 1, 0, 3}));
    ASSERT_EQ(label.stream.size(), 17'920u + 1024u);
    EXPECT_EQ(Bytes(label.stream.begin(), label.stream.begin() + 17'920), bitmap);
    EXPECT_EQ(Bytes(label.stream.begin() + 17'920, label.stream.end()), labelClosingBlock());
    ASSERT_EQ(label.chunkParameters.size(), 74u);
    EXPECT_EQ(label.chunkParameters.front(), 1u);
    EXPECT_EQ(label.chunkParameters.back(), 18'689u);
  }
}

TEST(ScaleSession, HostIsTrimmedAndMustHaveIpv4) {
  {
    ScaleSimulator scale(at("127.0.0.18"));
    EXPECT_EQ(failureOf([&] { ping_scale(" \t127.0.0.18\u00A0 ", kNow, followingTheScale(scale)); }), std::nullopt);
    EXPECT_TRUE(scale.waitFor(FrameRole::Closing, 1));
    EXPECT_EQ(scale.count(FrameRole::Closing), 1u);
  }
  EXPECT_EQ(failureOf([&] { ping_scale(" ::1", kNow, fast()); }), " ::1: нет IPv4-адреса");
}

// Looking a name up would ask the machine's name server; this runs only in a namespace of its own
// (tests/in_own_netns.sh), where the lookup fails without leaving the machine.
TEST(ScaleSessionIsolated, UnresolvableHostNamesTheHost) {
  if (!std::getenv("ZOZIZ_SCALES_NETNS")) GTEST_SKIP() << "needs its own network namespace";
  auto failure = failureOf([&] { ping_scale("scale.invalid ", kNow, fast()); });
  ASSERT_TRUE(failure);
  EXPECT_THAT(*failure, ::testing::StartsWith("scale.invalid : "));
  EXPECT_GT(failure->size(), std::string("scale.invalid : ").size());
}

}  // namespace
}  // namespace zoziz::scales
