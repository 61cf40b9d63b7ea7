#include "printing/print_job.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "printing/tests/raw_sink.h"

namespace zoziz::printing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

class FakeSpooler : public Spooler {
 public:
  std::vector<std::string> names = {"Kitchen", "XP-80"};
  bool listFails = false;
  std::optional<std::string> submitFailure;
  struct Doc {
    std::string printer, title;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Doc> docs;

  std::vector<std::string> printers() override {
    if (listFails) throw SpoolerError("scheduler is down");
    return names;
  }
  Result<> submit(const std::string& p, const std::string& t, std::span<const std::uint8_t> d) override {
    if (submitFailure) return Refusal{*submitFailure};
    docs.push_back({p, t, {d.begin(), d.end()}});
    return {};
  }
};

std::string failureOf(const PrinterTarget& t, const std::vector<std::uint8_t>& data, std::optional<std::uint32_t> pace,
                      PrintEnv& env) {
  try {
    printToTarget(t, data, pace, env);
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return v;
}

struct PrintJobTest : ::testing::Test {
  FakeSpooler spooler;
  PrintEnv env{spooler};
};

TEST_F(PrintJobTest, JobSizeLimitIsInclusive) {
  EXPECT_EQ(checkJobSize(4'194'304), Result<>());
  EXPECT_EQ(checkJobSize(4'194'305), Refusal{"Слишком большое задание печати: 4194305 байт"});
}

TEST_F(PrintJobTest, NoneTargetIsRefused) {
  EXPECT_EQ(failureOf(NoPrinter{}, {1, 2}, std::nullopt, env), "Принтер не настроен");
}

// ---- network printers

TEST_F(PrintJobTest, NetworkJobArrivesWholeAndTheConnectionEndsCleanly) {
  testing::RawSink sink;
  auto job = pattern(100'000);
  EXPECT_EQ(failureOf(NetworkPrinter{"127.0.0.1", sink.port()}, job, std::nullopt, env), "");
  ASSERT_TRUE(sink.waitEnded(1));
  EXPECT_EQ(sink.received(), job);
  EXPECT_EQ(sink.cleanEnds(), 1u);
}

TEST_F(PrintJobTest, EmptyNetworkJobConnectsAndCloses) {
  testing::RawSink sink;
  EXPECT_EQ(failureOf(NetworkPrinter{"127.0.0.1", sink.port()}, {}, std::nullopt, env), "");
  ASSERT_TRUE(sink.waitEnded(1));
  EXPECT_EQ(sink.connections(), 1u);
  EXPECT_TRUE(sink.received().empty());
}

TEST_F(PrintJobTest, PrinterThatTalksBackStillGetsTheWholeReceipt) {
  // The printer sends status bytes we never read and reads our data late. A plain close would
  // reset the connection and lose the tail of the job, the cut included.
  testing::RawSink sink({.greeting = std::vector<std::uint8_t>(64, 0x12), .readDelay = std::chrono::milliseconds(300)});
  auto job = pattern(200'000);
  EXPECT_EQ(failureOf(NetworkPrinter{"127.0.0.1", sink.port()}, job, std::nullopt, env), "");
  ASSERT_TRUE(sink.waitEnded(1));
  EXPECT_EQ(sink.received(), job);
  EXPECT_EQ(sink.cleanEnds(), 1u);
}

// The job ends once the printer has acknowledged every byte: a printer that keeps its side open
// after the job is not waited for (it used to hold the print lane for its close).
TEST_F(PrintJobTest, AnswerDoesNotWaitForThePrinterToClose) {
  for (bool talksBack : {false, true}) {
    testing::RawSink::Options o{.holdOpen = true};
    if (talksBack) o.greeting = std::vector<std::uint8_t>(64, 0x12);
    testing::RawSink sink(o);
    auto job = pattern(50'000);
    auto t0 = Clock::now();
    EXPECT_EQ(failureOf(NetworkPrinter{"127.0.0.1", sink.port()}, job, std::nullopt, env), "") << talksBack;
    // Generous: the figure itself is in ./bench; the old wait for the printer's close took 2 s.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000)) << talksBack;
    ASSERT_TRUE(sink.waitEnded(1));
    EXPECT_EQ(sink.cleanEnds(), 1u) << talksBack;  // our side closed in order, nothing reset
    EXPECT_EQ(sink.received(), job) << talksBack;
  }
}

// A printer that stops taking bytes fails the job with the time-out once no byte was taken (or
// acknowledged) for the send time-out, whether the job still sends or has handed everything over.
TEST_F(PrintJobTest, StuckPrinterTimesOut) {
  env.sendTimeout = std::chrono::milliseconds(300);
  for (std::size_t size : {std::size_t{4'000'000}, std::size_t{20'000}}) {
    testing::RawSink sink({.receiveBuffer = 4096, .stallAfter = 1});
    EXPECT_EQ(failureOf(NetworkPrinter{"127.0.0.1", sink.port()}, pattern(size), std::nullopt, env),
              "Connection timed out")
        << size;
  }
}

TEST_F(PrintJobTest, PacedNetworkJobKeepsWithinTheRate) {
  testing::RawSink sink;
  constexpr std::uint32_t pace = 200'000;
  auto job = pattern(60'000);  // plain bytes: pieces of 4096
  auto t0 = Clock::now();
  EXPECT_EQ(failureOf(NetworkPrinter{"127.0.0.1", sink.port()}, job, pace, env), "");
  double answered = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GE(answered, 60'000.0 / pace);
  ASSERT_TRUE(sink.waitEnded(1));
  EXPECT_EQ(sink.received(), job);
  std::size_t total = 0;
  for (auto& c : sink.chunks()) {
    total += c.bytes.size();
    double elapsed = std::chrono::duration<double>(c.at - t0).count();
    EXPECT_LE(total, 4096 + pace * elapsed + 1) << "at " << elapsed << " s";
  }
}

TEST_F(PrintJobTest, RefusedConnectionNamesThePrinter) {
  std::uint16_t port;
  {
    testing::RawSink gone;
    port = gone.port();
  }
  auto err = failureOf(NetworkPrinter{"127.0.0.1", port}, {1}, std::nullopt, env);
  EXPECT_EQ(err, "Принтер 127.0.0.1:" + std::to_string(port) + " не отвечает: Connection refused");
}

TEST_F(PrintJobTest, PrinterHangingUpMidJobGivesTheSystemError) {
  testing::RawSink sink({.closeAfter = 10'000});
  auto err = failureOf(NetworkPrinter{"127.0.0.1", sink.port()}, pattern(4'000'000), std::nullopt, env);
  EXPECT_THAT(err, ::testing::AnyOf("Connection reset by peer", "Broken pipe"));
}

TEST_F(PrintJobTest, SilentPrinterTimesOutAfterFourSeconds) {
  // A listener whose accept queue is full drops further connection attempts.
  zoziz::testing::TcpListener full(0, "127.0.0.1", 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(full.port);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto t0 = Clock::now();
  auto err = failureOf(NetworkPrinter{"127.0.0.1", ntohs(a.sin_port)}, {1}, std::nullopt, env);
  auto took = Clock::now() - t0;
  EXPECT_THAT(err, HasSubstr("не отвечает: Connection timed out"));
  EXPECT_GE(took, std::chrono::milliseconds(3900));
  EXPECT_LT(took, std::chrono::milliseconds(5000));
  for (int f : fillers) ::close(f);
}

TEST_F(PrintJobTest, Ipv6LiteralIsResolved) {
  int l = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) GTEST_SKIP() << "no IPv6 loopback";
  ::listen(l, 4);
  socklen_t len = sizeof a;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread peer([&] {
    int c = ::accept(l, nullptr, nullptr);
    char b[16];
    while (::recv(c, b, sizeof b, 0) > 0) {
    }
    ::close(c);
  });
  EXPECT_EQ(failureOf(NetworkPrinter{"::1", ntohs(a.sin6_port)}, {1, 2, 3}, std::nullopt, env), "");
  peer.join();
  ::close(l);
}

// ---- device paths

struct PathTargetTest : PrintJobTest {
  std::filesystem::path dir;
  int master = -1, slave = -1;
  void SetUp() override {
    char tmpl[] = "/tmp/zoziz-dev-XXXXXX";
    dir = ::mkdtemp(tmpl);
    env.deviceDir = dir.string();
    char name[64];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::filesystem::create_symlink(name, dir / "ttyS2");  // COM3
  }
  void TearDown() override {
    ::close(master);
    ::close(slave);
    std::filesystem::remove_all(dir);
  }
  std::vector<std::uint8_t> readMaster(std::size_t n) {
    std::vector<std::uint8_t> got;
    std::uint8_t b[4096];
    while (got.size() < n) {
      ssize_t r = ::read(master, b, sizeof b);
      if (r <= 0) break;
      got.insert(got.end(), b, b + r);
    }
    return got;
  }
};

TEST_F(PathTargetTest, ComPortWritesToItsDevice) {
  // Raw mode so the terminal line discipline passes bytes unchanged.
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  std::vector<std::uint8_t> job = {0x1B, 0x70, 0x00, 0x19, 0xFA, 0x0A, 0x0D};
  EXPECT_EQ(failureOf(PathPrinter{"  com3 "}, job, 1000, env), "");
  EXPECT_EQ(readMaster(job.size()), job);
}

// A printer out of paper takes no byte: the job fails after the send time-out, not never.
TEST_F(PathTargetTest, DeviceThatTakesNoBytesTimesOut) {
  env.sendTimeout = std::chrono::milliseconds(300);
  EXPECT_EQ(failureOf(PathPrinter{"COM3"}, pattern(1'000'000), std::nullopt, env), "Connection timed out");
}

TEST_F(PathTargetTest, RefusalsAndOpenFailures) {
  std::ofstream(dir / "ttyS0") << "a regular file";
  ::mkfifo((dir / "lp0").c_str(), 0600);
  struct Case {
    std::string path, error;
  };
  const std::string notAPort = " — не порт принтера (COM3, LPT1, \\\\компьютер\\принтер, /dev/usb/lp0)";
  for (const auto& c : std::vector<Case>{
           {"COM1", "«COM1»" + notAPort},
           {"LPT1", "«LPT1»" + notAPort},
           {" COM0 ", "«COM0»" + notAPort},
           {"/etc/passwd", "«/etc/passwd»" + notAPort},
           {"LPT2", "Не удалось открыть " + (dir / "lp1").string() + ": No such file or directory"},
           {"\\\\компьютер\\принтер", "Не удалось открыть \\\\компьютер\\принтер: Operation not supported"},
       })
    EXPECT_EQ(failureOf(PathPrinter{c.path}, {1}, std::nullopt, env), c.error) << c.path;
  std::ifstream in(dir / "ttyS0");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "a regular file");
}

// ---- system printers

TEST_F(PrintJobTest, SystemPrinterGetsRawDocuments) {
  auto job = pattern(10'000);
  EXPECT_EQ(failureOf(SystemPrinter{"XP-80"}, job, std::nullopt, env), "");
  ASSERT_EQ(spooler.docs.size(), 1u);
  EXPECT_EQ(spooler.docs[0].printer, "XP-80");
  EXPECT_EQ(spooler.docs[0].title, "Orvanta чек");
  EXPECT_EQ(spooler.docs[0].bytes, job);

  spooler.docs.clear();
  EXPECT_EQ(failureOf(SystemPrinter{"XP-80"}, job, 1'000'000, env), "");
  ASSERT_EQ(spooler.docs.size(), 3u);  // pieces of 4096, 4096, 1808
  EXPECT_EQ(spooler.docs[2].bytes.size(), 1808u);
}

TEST_F(PrintJobTest, EmptySystemJobIsOneDocumentUnpacedAndNoneWhenPaced) {
  EXPECT_EQ(failureOf(SystemPrinter{"XP-80"}, {}, std::nullopt, env), "");
  EXPECT_EQ(spooler.docs.size(), 1u);
  EXPECT_EQ(failureOf(SystemPrinter{"XP-80"}, {}, 9600, env), "");
  EXPECT_EQ(spooler.docs.size(), 1u);
}

TEST_F(PrintJobTest, SystemPrinterFailures) {
  EXPECT_EQ(failureOf(SystemPrinter{"xp-80"}, {1}, std::nullopt, env), "Принтер «xp-80» не найден в системе");
  spooler.listFails = true;
  EXPECT_EQ(failureOf(SystemPrinter{"XP-80"}, {1}, std::nullopt, env), "Принтер «XP-80» не найден в системе");
  spooler.listFails = false;
  spooler.submitFailure = "printer stopped";
  EXPECT_EQ(failureOf(SystemPrinter{"Kitchen"}, {1}, 100, env), "Печать на «Kitchen»: printer stopped");
}

}  // namespace
}  // namespace zoziz::printing
