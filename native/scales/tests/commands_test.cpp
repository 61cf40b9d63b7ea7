#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/lanes.h"
#include "scales/commands.h"
#include "scales/frames.h"
#include "scales/scale_settings.h"
#include "scales/tests/scale_simulator.h"

namespace zoziz::scales {
namespace {

using testing::FrameAction;
using testing::FrameRole;
using testing::ScaleSimulator;

const Json kNow = Json::array({2026, 3, 5, 9, 7, 0});

struct Harness {
  Lanes lanes{2};
  CommandContext ctx{lanes, {}};
  std::vector<Command> commands = scaleCommandsWith({kScaleLinkPassword, {6, std::chrono::milliseconds(100), 5001}});

  // The answer, or the error text prefixed with "error: ".
  Json call(const std::string& name, Json args) {
    for (auto& c : commands)
      if (c.name == name) {
        try {
          return c.run(Args(name, std::move(args)), ctx);
        } catch (const CommandError& e) {
          return "error: " + std::string(e.what());
        }
      }
    return "error: no command " + name;
  }
};

ScaleSimulator::Options at(const char* address) {
  ScaleSimulator::Options o;
  o.address = address;
  return o;
}

Json plu(std::uint64_t lfCode, std::uint64_t code, std::uint64_t price) {
  return Json::array({lfCode, code, "Ет", price, 21, 7});
}

Json label(Json slot, Json width, Json height, std::size_t bitmapBytes) {
  return {{"host", "127.0.0.50"},
          {"now", kNow},
          {"slot", slot},
          {"width", width},
          {"height", height},
          {"fields", Json::array({Json::array({0, 1, 2, 3, 4, 5})})},
          {"bitmap", Json(Bytes(bitmapBytes, 0x0F))}};
}

TEST(ScaleCommands, FourTaskCommands) {
  auto commands = scaleCommands();
  ASSERT_EQ(commands.size(), 4u);
  const char* names[] = {"scale_ping", "scale_upload", "scale_hotkeys", "scale_label"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(commands[i].name, names[i]);
    EXPECT_EQ(commands[i].family, Family::Task);
  }
}

TEST(ScaleCommands, RefusedBeforeAnyDatagram) {
  const Json host = "127.0.0.50";
  Json tooMany = Json::array();
  for (int i = 0; i < 253; ++i) tooMany.push_back(1);
  Json badByte = label(7, 448, 1, 56);
  badByte["bitmap"][3] = 256;
  Json missingHost = label(5, 448, 1, 56);
  missingHost.erase("host");
  struct Case {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"scale_ping", Json::object(),
       "invalid args `host` for command `scale_ping`: command scale_ping missing required key host"},
      {"scale_ping",
       {{"host", host}, {"now", {2026, 3, 5, 9, 7}}},
       "invalid args `now` for command `scale_ping`: invalid length 5, expected an array of length 6"},
      {"scale_ping",
       {{"host", host}, {"now", {2026, 3, 5, 9, 7, -1}}},
       "invalid args `now` for command `scale_ping`: invalid value: integer `-1`, expected u16"},
      {"scale_upload",
       {{"host", host}, {"now", kNow}, {"plus", Json::array()}},
       "invalid args `clear` for command `scale_upload`: command scale_upload missing required key clear"},
      {"scale_upload",
       {{"host", host}, {"now", kNow}, {"plus", {Json::array({1, 2, "x", 3, 4, 5, 6, 7})}}, {"clear", false}},
       "invalid args `plus` for command `scale_upload`: invalid length 8, expected fewer elements in array"},
      {"scale_upload",
       {{"host", host}, {"now", kNow}, {"plus", {plu(1, 1, 1), plu(1'000'000, 1, 1)}}, {"clear", false}},
       "bad-plu"},
      {"scale_upload",
       {{"host", host}, {"now", kNow}, {"plus", {plu(1, 10'000'000'000ULL, 1)}}, {"clear", true}},
       "bad-plu"},
      {"scale_upload",
       {{"host", host}, {"now", kNow}, {"plus", {plu(1, 1, 100'000'000)}}, {"clear", false}},
       "bad-plu"},
      {"scale_upload",
       {{"host", host}, {"now", kNow}, {"plus", {Json::array({1, 1, "Ет", 1, 100, 7})}}, {"clear", false}},
       "bad-plu"},
      {"scale_hotkeys", {{"host", host}, {"now", kNow}, {"keys", Json::array()}}, "bad-hotkeys"},
      {"scale_hotkeys", {{"host", host}, {"now", kNow}, {"keys", tooMany}}, "bad-hotkeys"},
      {"scale_label", label(5, 448, 1, 56), "bad-label"},
      {"scale_label", label(14, 448, 1, 56), "bad-label"},
      {"scale_label", label(7, 0, 1, 56), "bad-label"},
      {"scale_label", label(7, 449, 1, 56), "bad-label"},
      {"scale_label", label(7, 448, 0, 0), "bad-label"},
      {"scale_label", label(7, 448, 10, 559), "bad-label"},
      {"scale_label", label(7, 448, 10, 561), "bad-label"},
      {"scale_label", label(7, 100, 10, 130), "bad-label"},
      {"scale_label", label(7, 448, 1153, 1153 * 56), "bad-label"},
      {"scale_label", label(256, 448, 1, 56),
       "invalid args `slot` for command `scale_label`: invalid value: integer `256`, expected u8"},
      {"scale_label", badByte,
       "invalid args `bitmap` for command `scale_label`: invalid value: integer `256`, expected u8"},
      {"scale_label", missingHost,
       "invalid args `host` for command `scale_label`: command scale_label missing required key host"},
  };
  ScaleSimulator scale(at("127.0.0.50"));
  Harness h;
  for (const auto& c : cases)
    EXPECT_EQ(h.call(c.command, c.args), "error: " + c.error) << c.command << " " << c.args.dump().substr(0, 200);
  EXPECT_TRUE(scale.datagrams().empty());
}

TEST(ScaleCommands, Answers) {
  Json plus5 = Json::array();
  for (int i = 1; i <= 5; ++i)
    plus5.push_back({{"lfCode", i}, {"code", i}, {"name", "x"}, {"price", 100}, {"dept", 21}, {"barcodeType", 7}});
  const Json host = "127.0.0.51";
  struct Case {
    const char* command;
    Json args;
    Json answer;
  } cases[] = {
      {"scale_ping", {{"host", host}, {"now", kNow}}, nullptr},
      {"scale_upload", {{"host", host}, {"now", kNow}, {"plus", Json::array()}, {"clear", false}}, 0},
      {"scale_upload", {{"host", host}, {"now", kNow}, {"plus", plus5}, {"clear", true}}, 5},
      {"scale_upload",
       {{"host", host}, {"now", kNow}, {"plus", {plu(999'999, 9'999'999'999ULL, 99'999'999)}}, {"clear", false}},
       1},
      {"scale_hotkeys", {{"host", host}, {"now", kNow}, {"keys", {7}}}, 1},
      {"scale_hotkeys",
       {{"host", host}, {"now", kNow}, {"keys", std::vector<std::uint32_t>(252, 4'000'000'000u)}},
       252},
      {"scale_label",
       {{"host", host},
        {"now", kNow},
        {"slot", 7},
        {"width", 448},
        {"height", 320},
        {"fields", Json::array()},
        {"bitmap", Bytes(17'920, 0x55)}},
       75},
      {"scale_label",
       {{"host", host},
        {"now", kNow},
        {"slot", 13},
        {"width", 1},
        {"height", 1},
        {"fields", Json::array()},
        {"bitmap", Bytes(56, 1)}},
       6},
  };
  ScaleSimulator scale(at("127.0.0.51"));
  Harness h;
  for (const auto& c : cases) EXPECT_EQ(h.call(c.command, c.args), c.answer) << c.command;
}

TEST(ScaleCommands, SessionFailurePassesThrough) {
  auto options = at("127.0.0.52");
  options.silent = true;
  ScaleSimulator scale(options);
  Harness h;
  EXPECT_EQ(h.call("scale_ping", {{"host", "127.0.0.52"}, {"now", kNow}}), "error: timeout");
  EXPECT_EQ(scale.datagrams().size(), 12u);
}

TEST(ScaleCommands, BuiltInSettingsCarryTheConfiguredPassword) {
  ScaleSimulator scale(at("127.0.0.53"));
  Lanes lanes{1};
  CommandContext ctx{lanes, {}};
  auto commands = scaleCommands();
  EXPECT_EQ(commands[0].run(Args("scale_ping", {{"host", "127.0.0.53"}, {"now", kNow}}), ctx), nullptr);
  auto all = scale.datagrams();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Bytes(all[0].bytes.begin() + 3, all[0].bytes.begin() + 7), password_bcd(kScaleLinkPassword));
  EXPECT_EQ(all[1].bytes, closingFrame(kScaleLinkPassword));
}

// Two scales, two calls at once: the second session starts only after the first has closed.
// Each frame once, at its first arrival: a resent frame repeats the datagram just before it.
std::vector<testing::Datagram> withoutRepeats(const std::vector<testing::Datagram>& all) {
  std::vector<testing::Datagram> frames;
  for (const auto& d : all)
    if (frames.empty() || frames.back().bytes != d.bytes) frames.push_back(d);
  return frames;
}

TEST(ScaleCommands, ConversationsRunOneAtATime) {
  auto slow = at("127.0.0.54");
  for (std::size_t i = 0; i < 3; ++i) slow.actions[i] = {FrameAction::Late, 0x02, std::chrono::milliseconds(30)};
  ScaleSimulator first(slow), second(at("127.0.0.55"));
  Harness h;
  auto upload = [&](const char* host) {
    Json plus = Json::array();
    for (int i = 1; i <= 12; ++i) plus.push_back(plu(i, i, i));
    return h.call("scale_upload", {{"host", host}, {"now", kNow}, {"plus", plus}, {"clear", false}});
  };
  auto a = std::async(std::launch::async, [&] { return upload("127.0.0.54"); });
  auto b = std::async(std::launch::async, [&] { return upload("127.0.0.55"); });
  EXPECT_EQ(a.get(), 12);
  EXPECT_EQ(b.get(), 12);
  // A reply held up past the window by a busy machine makes the link send the frame again; that
  // repeat is the same frame, and its record can land after the next conversation began.
  auto x = withoutRepeats(first.datagrams()), y = withoutRepeats(second.datagrams());
  ASSERT_EQ(x.size(), 5u);
  ASSERT_EQ(y.size(), 5u);
  const bool firstWentFirst = x.front().at < y.front().at;
  const auto& earlier = firstWentFirst ? x : y;
  const auto& later = firstWentFirst ? y : x;
  EXPECT_EQ(testing::inspectFrame(earlier.back().bytes).role, FrameRole::Closing);
  EXPECT_LT(earlier.back().at, later.front().at);
}

TEST(ScaleCommands, RefusalDoesNotWaitForARunningConversation) {
  Harness h;
  std::promise<void> release;
  std::promise<void> busyEnded;
  h.lanes.post(Lanes::kScale, {[&](Json) { busyEnded.set_value(); }, [](std::string) {}},
               [f = release.get_future().share()] { f.wait(); });
  auto refused = std::async(std::launch::async, [&] {
    return h.call("scale_hotkeys", {{"host", "127.0.0.56"}, {"now", kNow}, {"keys", Json::array()}});
  });
  bool answered = refused.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  busyEnded.get_future().get();
  ASSERT_TRUE(answered);
  EXPECT_EQ(refused.get(), "error: bad-hotkeys");
}

}  // namespace
}  // namespace zoziz::scales
