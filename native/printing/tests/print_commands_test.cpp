#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "core/lanes.h"
#include "printing/commands.h"
#include "printing/tests/raw_sink.h"

namespace zoziz {
namespace {

struct PrintCommandsTest : ::testing::Test {
  Lanes lanes{4};
  CommandContext ctx{lanes, [](int) {}};
  std::vector<Command> commands = printingCommands();

  Json call(const std::string& name, Json args) {
    for (auto& c : commands)
      if (c.name == name) return c.run(Args(name, Json::parse(args.dump())), ctx);  // as the channel parses it
    throw std::logic_error("no command " + name);
  }
  std::string errorOf(const std::string& name, Json args) {
    try {
      call(name, std::move(args));
    } catch (const CommandError& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(PrintCommandsTest, ArgumentErrors) {
  struct Case {
    Json args;
    std::string error;
  };
  const std::string pre = "invalid args `target` for command `print_raw`: ";
  for (const auto& c : std::vector<Case>{
           {{{"data", Json::array()}}, pre + "command print_raw missing required key target"},
           {{{"target", {{"kind", "usb"}}}, {"data", Json::array()}},
            pre + "unknown variant `usb`, expected one of `none`, `network`, `system`, `path`"},
           {{{"target", {{"host", "a"}}}, {"data", Json::array()}}, pre + "missing field `kind`"},
           {{{"target", {{"kind", "network"}, {"host", "a"}}}, {"data", Json::array()}}, pre + "missing field `port`"},
           {{{"target", {{"kind", "network"}, {"host", "a"}, {"port", 65536}}}, {"data", Json::array()}},
            pre + "invalid value: integer `65536`, expected u16"},
           {{{"target", {{"kind", "none"}}}, {"data", {1, 256}}},
            "invalid args `data` for command `print_raw`: invalid value: integer `256`, expected u8"},
           {{{"target", {{"kind", "none"}}}, {"data", Json::array()}, {"pace", -1}},
            "invalid args `pace` for command `print_raw`: invalid value: integer `-1`, expected u32"},
       })
    EXPECT_EQ(errorOf("print_raw", c.args), c.error) << c.args.dump();
}

TEST_F(PrintCommandsTest, NoneTargetIgnoresOtherFieldsAndNullPaceIsNoPace) {
  EXPECT_EQ(errorOf("print_raw", {{"target", {{"kind", "none"}, {"host", 5}}}, {"data", {1}}, {"pace", nullptr}}),
            "Принтер не настроен");
}

TEST_F(PrintCommandsTest, JobSizeIsCheckedBeforeTheTarget) {
  // The limit itself (inclusive) is tested on checkJobSize; here only that it comes first.
  Json data = Json::array();
  for (int i = 0; i < 4'194'305; ++i) data.push_back(0u);
  EXPECT_EQ(errorOf("print_raw", {{"target", {{"kind", "none"}}}, {"data", data}}),
            "Слишком большое задание печати: 4194305 байт");
}

TEST_F(PrintCommandsTest, ConcurrentJobsNeverInterleave) {
  testing::RawSink sink;
  auto job = [&](std::uint8_t fill) {
    return Json{{"target", {{"kind", "network"}, {"host", "127.0.0.1"}, {"port", sink.port()}}},
                {"data", Json(std::vector<int>(20'000, fill))},
                {"pace", 400'000}};
  };
  std::vector<std::future<Json>> runs;
  for (std::uint8_t k = 1; k <= 3; ++k)
    runs.push_back(std::async(std::launch::async, [&, k] { return call("print_raw", job(k)); }));
  for (auto& r : runs) EXPECT_EQ(r.get(), nullptr);
  ASSERT_TRUE(sink.waitEnded(3));
  ASSERT_EQ(sink.connections(), 3u);
  // Each connection carries one job only, and they follow one another in time: every earlier
  // job had reached the printer whole when the next connection came.
  for (std::size_t c = 0; c < 3; ++c) {
    auto bytes = sink.received(c);
    ASSERT_EQ(bytes.size(), 20'000u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]), 20'000);
  }
  for (std::size_t c = 1; c < 3; ++c)
    EXPECT_EQ(sink.heldAtAccept(c), std::vector<std::size_t>(c, 20'000u)) << "connection " << c;
}

TEST_F(PrintCommandsTest, ListPrintersIsEmptyWhenTheSpoolerIsUnreachable) {
  ::setenv("CUPS_SERVER", "/nonexistent/zoziz-cups.sock", 1);
  EXPECT_EQ(call("list_printers", Json::object()), Json::array());
}

}  // namespace
}  // namespace zoziz
