// The CUPS client against a private scheduler: its own configuration, spool and socket in a
// temporary folder, and one raw queue that writes what it prints to a file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "printing/print_job.h"
#include "printing/spooler.h"

namespace zoziz::printing {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PrivateCups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/sbin/lpadmin")) return;
    char tmpl[] = "/tmp/zoziz-cups-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (auto d : {"spool", "tmp", "cache", "state", "log", "ppd"}) fs::create_directories(root_ / d);
    fs::permissions(root_, fs::perms::all);
    fs::permissions(root_ / "tmp", fs::perms::all);
    socket_ = (root_ / "cups.sock").string();
    std::ofstream(root_ / "cupsd.conf") << "Listen " << socket_ << "\n"
                                        << "Browsing Off\nWebInterface No\nLogLevel warn\nDefaultAuthType None\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                           "</Policy>\n";
    std::ofstream(root_ / "cups-files.conf")
        << "ServerRoot " << root_.string() << "\nRequestRoot " << (root_ / "spool").string() << "\nTempDir "
        << (root_ / "tmp").string() << "\nCacheDir " << (root_ / "cache").string() << "\nStateDir "
        << (root_ / "state").string() << "\nErrorLog " << (root_ / "log/error_log").string() << "\nAccessLog "
        << (root_ / "log/access_log").string() << "\nPageLog " << (root_ / "log/page_log").string() << "\nServerBin "
        << (root_ / "serverbin").string() << "\nDataDir /usr/share/cups\n";
    // The system's helpers, plus a backend of our own that copies each job into out.bin.
    fs::create_directories(root_ / "serverbin/backend");
    for (auto d : {"filter", "daemon", "cgi-bin", "notifier", "monitor"})
      if (fs::exists(fs::path("/usr/lib/cups") / d))
        fs::create_directory_symlink(fs::path("/usr/lib/cups") / d, root_ / "serverbin" / d);
    output_ = root_ / "out.bin";
    auto backend = root_ / "serverbin/backend/capture";
    std::ofstream(backend) << "#!/bin/sh\n[ $# -eq 0 ] && exit 0\nif [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > "
                           << output_.string() << "\n";
    // Owner-only: the scheduler then runs it as root, able to write into our folder.
    fs::permissions(backend, fs::perms::owner_all);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (root_ / "cupsd.conf").c_str(), "-s",
              (root_ / "cups-files.conf").c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    std::string add = "/usr/sbin/lpadmin -p Raw-Queue -E -v capture:/out -m raw >/dev/null 2>&1";
    ready_ = fs::exists(socket_) && std::system(add.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!root_.empty()) fs::remove_all(root_);
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no private cupsd";
  }

  static inline fs::path root_, output_;
  static inline std::string socket_;
  static inline pid_t pid_ = -1;
  static inline bool ready_ = false;
};

TEST_F(PrivateCups, ListsTheQueueAndPrintsRawBytesUnchanged) {
  auto spooler = makeCupsSpooler();
  EXPECT_EQ(spooler->printers(), std::vector<std::string>{"Raw-Queue"});

  PrintEnv env{*spooler};
  std::vector<std::uint8_t> job = {0x1B, 0x40, 0x00, 0xFF, 0x1D, 0x76, 0x30, 0x00, 0x0A, 0x1D, 0x56, 0x42, 0x00};
  printToTarget(SystemPrinter{"Raw-Queue"}, job, std::nullopt, env);
  for (int i = 0; i < 100 && slurp(output_) != job; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(slurp(output_), job);

  try {
    printToTarget(SystemPrinter{"raw-queue"}, job, std::nullopt, env);
    ADD_FAILURE() << "a name differing in case must not print";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "Принтер «raw-queue» не найден в системе");
  }
}

TEST_F(PrivateCups, SubmitsADocumentOfItsFormatWithItsOptionsOrSaysWhyNot) {
  const std::string text = "%PDF-1.4\n% a label page\n%%EOF\n";
  const std::vector<std::uint8_t> pdf(text.begin(), text.end());
  const Result<> sent =
      submitToCups("Raw-Queue", "Labels", pdf, "application/pdf", {{"media", "Custom.58x30mm"}, {"copies", "2"}});
  EXPECT_TRUE(sent.ok()) << sent.refusal();
  for (int i = 0; i < 100 && slurp(output_) != pdf; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(slurp(output_), pdf);

  const Result<> refused = submitToCups("No-Such-Queue", "Labels", pdf, "application/pdf");
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(refused.refusal().empty());
}

}  // namespace
}  // namespace zoziz::printing
