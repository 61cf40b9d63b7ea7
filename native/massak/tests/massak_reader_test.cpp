#include "massak/massak_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/lanes.h"
#include "massak/commands.h"
#include "massak/tests/massak_simulator.h"

namespace zoziz::massak {
namespace {

using testing::MassakSimulator;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const Bytes kWeight = MassakSimulator::frame({0x10, 0x93, 0x1C, 0x00, 0x00, 0x00, 0x01});

std::string failureOf(const std::string& host, std::uint16_t port) {
  try {
    readMassakScale(host, port);
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

TEST(ReadMassakScale, ReadsAStableWeightAndSendsTheFixedRequest) {
  MassakSimulator scale({{kWeight}});
  EXPECT_EQ(readMassakScale("127.0.0.1", scale.port()), (WeightReading{731.5, true}));
  ASSERT_EQ(scale.requests().size(), 1u);
  EXPECT_EQ(scale.requests()[0], Bytes(kWeightRequest.begin(), kWeightRequest.end()));
}

TEST(ReadMassakScale, JoinsAReplySplitOverSegments) {
  MassakSimulator scale({{slice(kWeight, 0, 2), slice(kWeight, 2, 6), slice(kWeight, 6, kWeight.size())}});
  EXPECT_EQ(readMassakScale("127.0.0.1", scale.port()), (WeightReading{731.5, true}));
}

TEST(ReadMassakScale, CompleteFrameEndsTheReadingWithoutWaitingForClose) {
  // 12 bytes whose length field says 5: done at once although the scale stays connected.
  Bytes twelve = MassakSimulator::frame({0x10, 1, 0, 0, 0});
  MassakSimulator scale({{twelve}, {}, false});
  auto t0 = Clock::now();
  EXPECT_EQ(failureOf(" 127.0.0.1\t", scale.port()), "bad-reply");  // body too short for a weight
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(400));
}

TEST(ReadMassakScale, BrokenRepliesAnswerTheirWord) {
  Bytes badCrc = kWeight;
  badCrc.back() ^= 0xFF;
  Bytes garbage(5000, 0xFF);  // its length field never lets a frame end
  struct Case {
    const char* name;
    MassakSimulator::Script script;
    std::string error;
  };
  for (auto& c : std::vector<Case>{
           {"closed after 6 bytes", {{slice(kWeight, 0, 6)}}, "bad-reply"},
           {"closed at once", {{}}, "bad-reply"},
           {"wrong checksum", {{badCrc}}, "bad-crc"},
           {"wrong header", {{Bytes{0xF8, 0x55, 0xCF, 1, 0, 0xF0, 0xF0, 0}}}, "bad-reply"},
           {"garbage stream", {{garbage}, {}, false}, "bad-reply"},
           {"refusal", {{MassakSimulator::frame({0xF0})}}, "nack"},
           {"scale error", {{MassakSimulator::frame({0x28, 0x0A})}}, "ошибка весов 0x0a"},
       }) {
    MassakSimulator scale(c.script);
    EXPECT_EQ(failureOf("127.0.0.1", scale.port()), c.error) << c.name;
  }
}

TEST(ReadMassakScale, SilentScaleTimesOut) {
  MassakSimulator scale({{slice(kWeight, 0, 3)}, {}, false});
  auto t0 = Clock::now();
  EXPECT_EQ(failureOf("127.0.0.1", scale.port()), "timeout");
  auto took = Clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(750));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(ReadMassakScale, ConnectionAndAddressFailures) {
  std::uint16_t closed;
  {
    MassakSimulator gone(MassakSimulator::Script{});
    closed = gone.port();
  }
  EXPECT_EQ(failureOf("127.0.0.1", closed), "Connection refused");
  EXPECT_EQ(failureOf("127.0.0.1", 0), "Connection refused");
  EXPECT_EQ(failureOf("::1", 5001), "::1: нет IPv4-адреса");
}

struct MassakCommandTest : ::testing::Test {
  Lanes lanes{2};
  CommandContext ctx{lanes, [](int) {}};
  Json call(Json args) {
    auto cmd = massakCommands().at(0);
    return cmd.run(Args("massak_weight", Json::parse(args.dump())), ctx);
  }
};

TEST_F(MassakCommandTest, AnswersTheReadingAsJson) {
  MassakSimulator scale({{MassakSimulator::frame({0x10, 0x06, 0xFF, 0xFF, 0xFF, 2, 2})}});
  EXPECT_EQ(call({{"host", "127.0.0.1"}, {"port", scale.port()}}), Json::parse(R"({"grams":-2500.0,"stable":false})"));
}

TEST_F(MassakCommandTest, MissingOrNullPortMeans5001) {
  MassakSimulator scale({{kWeight}}, kDefaultPort);
  if (!scale.ok()) GTEST_SKIP() << "port 5001 is taken on this machine";
  for (Json args : {Json{{"host", "127.0.0.1"}}, Json{{"host", "127.0.0.1"}, {"port", nullptr}}})
    EXPECT_EQ(call(args)["grams"], 731.5);
}

TEST_F(MassakCommandTest, ArgumentErrors) {
  auto errorOf = [&](Json args) {
    try {
      call(args);
    } catch (const CommandError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(errorOf(Json::object()),
            "invalid args `host` for command `massak_weight`: command massak_weight missing required key host");
  EXPECT_EQ(errorOf({{"host", 5}}),
            "invalid args `host` for command `massak_weight`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(errorOf({{"host", "h"}, {"port", 70000}}),
            "invalid args `port` for command `massak_weight`: invalid value: integer `70000`, expected u16");
}

}  // namespace
}  // namespace zoziz::massak
