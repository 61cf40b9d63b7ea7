#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "core/lanes.h"
#include "updater/commands.h"
#include "updater/installer.h"
#include "updater/tests/fixtures.h"
#include "updater/tests/loopback_server.h"
#include "updater/update_error.h"

namespace zoziz::updater {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::Reply;

const std::string kManifestPath = "/downloads/zoziz/updates/linux-x86_64.json";
const std::string kInstaller = "#!/bin/sh\nprintf '%s\\n' \"$0 $*\" > \"$ZOZIZ_TEST_MARKER\"\n";

// The two commands over a loopback download service, with a key pair made for this test.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.endpoint = server_.url("/downloads/zoziz/updates/{{target}}-{{arch}}.json");
    settings_.pubkey = key_.pubkeySetting();
    settings_.currentVersion = "0.4.36";
    settings_.target = "linux";
    settings_.arch = "x86_64";
    settings_.installRoot = dir_.path() / "cache" / "updates";
    settings_.packageLimit = 1 << 20;
    marker_ = dir_.path() / "marker";
    ::setenv("ZOZIZ_TEST_MARKER", marker_.c_str(), 1);
    fresh();
  }

  // A new register: empty Pending, commands over the current settings.
  void fresh() {
    pending_ = std::make_shared<Pending>();
    commands_.clear();
    for (auto& c : makeUpdaterCommands([this] { return Updater(settings_, fetch_); }, pending_))
      commands_.emplace(c.name, c);
  }

  std::string packagePath(const std::string& version) { return "/pkg/zoziz-" + version + ".run"; }

  void publish(const std::string& version, const std::string& package, const std::string& signature) {
    server_.serve(kManifestPath,
                  Reply{200, Json{{"version", version}, {"url", server_.url(packagePath(version))}}.dump()});
    server_.serve(packagePath(version), Reply{200, package});
    server_.serve(packagePath(version) + ".minisig", Reply{200, signature});
  }
  void publishSigned(const std::string& version, const std::string& package, bool legacy = false) {
    publish(version, package, key_.sign(package, "zoziz " + version, legacy));
  }

  Json call(const std::string& name) {
    CommandContext ctx{lanes_, [this](int code) { exitCode_ = code; }};
    return commands_.at(name).run(Args(name, Json::object()), ctx);
  }
  std::string error(const std::string& name) {
    try {
      call(name);
    } catch (const CommandError& e) {
      return e.what();
    }
    return "<answered>";
  }
  // Runs update_install and counts the answers it gave by the time it returned.
  int installAnswers() {
    CommandContext ctx{lanes_, [this](int code) { exitCode_ = code; }};
    int answers = 0;
    commands_.at("update_install")
        .run(Args("update_install", Json::object()), ctx,
             zoziz::Reply{[&answers](Json) { ++answers; }, [&answers](std::string) { ++answers; }});
    return answers;
  }
  int downloads(const std::string& version) { return server_.hits(packagePath(version)); }

  testing::ScratchDir dir_;
  testing::SigningKey key_{dir_.path() / "keys"};
  LoopbackServer server_;
  Fetcher fetch_ = networkFetcher(FetchPolicy{.loopbackHttp = true});
  UpdaterSettings settings_;
  fs::path marker_;
  Lanes lanes_{2};
  std::shared_ptr<Pending> pending_;
  std::map<std::string, Command> commands_;
  int exitCode_ = -1;
};

TEST_F(UpdateCommandsTest, BothAreTasks) {
  for (const auto& [name, c] : commands_) EXPECT_EQ(c.family, Family::Task) << name;
}

TEST_F(UpdateCommandsTest, PreparedUpdateInstallsPassivelyAndEndsTheRegister) {
  EXPECT_EQ(call("update_install"), false) << "nothing prepared yet";
  publishSigned("0.4.37", kInstaller);

  EXPECT_EQ(call("update_prepare"), "0.4.37");
  EXPECT_EQ(call("update_prepare"), "0.4.37");
  EXPECT_EQ(server_.hits(kManifestPath), 1) << "a prepared update is answered without asking again";
  EXPECT_EQ(downloads("0.4.37"), 1);

  EXPECT_EQ(installAnswers(), 0) << "an installation that goes ahead is not answered";
  EXPECT_EQ(exitCode_, 0);
  for (int i = 0; i < 250 && !fs::exists(marker_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string ran = testing::readText(marker_);
  ASSERT_FALSE(ran.empty()) << "the installer did not run";
  EXPECT_EQ(ran.substr(ran.find(' ')), " --passive\n");
  const fs::path program = ran.substr(0, ran.find(' '));
  EXPECT_EQ(program.parent_path().parent_path(), settings_.installRoot);
  struct stat st {};
  ASSERT_EQ(::stat(program.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(call("update_install"), false) << "the update was taken";
}

TEST_F(UpdateCommandsTest, SignatureMustVerifyAndNameTheVersion) {
  testing::SigningKey otherKey(dir_.path() / "other-keys");
  std::string tamperedComment = key_.sign(kInstaller, "zoziz 0.4.37");
  tamperedComment.replace(tamperedComment.find("zoziz 0.4.37"), 12, "zoziz 0.4.38");
  struct Case {
    const char* name;
    std::string signature;
    std::string want;  // the answer: a version or the error text
  };
  const std::vector<Case> cases = {
      {"prehashed", key_.sign(kInstaller, "zoziz 0.4.37"), "0.4.37"},
      {"legacy", key_.sign(kInstaller, "zoziz 0.4.37", true), "0.4.37"},
      {"other bytes", key_.sign("something else", "zoziz 0.4.37"), "update signature does not match the package"},
      {"no version", key_.sign(kInstaller, "timestamp:1700000000"), "update signature does not name version 0.4.37"},
      {"other version", key_.sign(kInstaller, "zoziz 0.4.38"), "update signature does not name version 0.4.37"},
      {"comment changed", tamperedComment, "trusted comment of the update signature does not verify"},
      {"other key", otherKey.sign(kInstaller, "zoziz 0.4.37"), "update signature was made with another key"},
      {"not a signature", "hello", "invalid update signature"},
  };
  for (const auto& c : cases) {
    fresh();
    publish("0.4.37", kInstaller, c.signature);
    Json answer;
    try {
      answer = call("update_prepare");
    } catch (const CommandError& e) {
      answer = e.what();
    }
    EXPECT_EQ(answer, c.want) << c.name;
    if (c.want != "0.4.37") {
      EXPECT_EQ(call("update_install"), false) << c.name << ": nothing is stored";
    }
  }
}

TEST_F(UpdateCommandsTest, NoNewerVersionAnswersNullWithoutDownloading) {
  for (const char* version : {"0.4.36", "0.4.35", "0.4.36-rc.2"}) {
    publishSigned(version, kInstaller);
    EXPECT_EQ(call("update_prepare"), nullptr) << version;
    EXPECT_EQ(downloads(version), 0) << version;
  }
  EXPECT_EQ(call("update_install"), false);
}

TEST_F(UpdateCommandsTest, DownloadFailuresStoreNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no manifest", [] {}, "update download failed: status 404 (" + server_.url(kManifestPath) + ")"},
      {"oversized manifest",
       [&] {
         server_.serve(kManifestPath, Reply{200, std::string(64 * 1024 + 1, ' ')});
       },
       "update download failed: larger than 65536 bytes (" + server_.url(kManifestPath) + ")"},
      {"no package",
       [&] {
         publishSigned("0.4.37", kInstaller);
         server_.serve(packagePath("0.4.37"), Reply{404});
       },
       "update download failed: status 404 (" + server_.url(packagePath("0.4.37")) + ")"},
      {"oversized package", [&] { publishSigned("0.4.37", std::string((1 << 20) + 1, 'x')); },
       "update download failed: larger than 1048576 bytes (" + server_.url(packagePath("0.4.37")) + ")"},
      {"no signature",
       [&] {
         publishSigned("0.4.37", kInstaller);
         server_.serve(packagePath("0.4.37") + ".minisig", Reply{404});
       },
       "update download failed: status 404 (" + server_.url(packagePath("0.4.37") + ".minisig") + ")"},
  };
  for (const auto& c : cases) {
    server_.serve(kManifestPath, Reply{404});
    c.arrange();
    fresh();
    EXPECT_EQ(error("update_prepare"), c.want) << c.name;
    EXPECT_EQ(call("update_install"), false) << c.name;
  }
}

TEST_F(UpdateCommandsTest, SettingsThatCannotMakeAnUpdaterAreAnswered) {
  struct Case {
    std::function<void(UpdaterSettings&)> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {[](UpdaterSettings& s) { s.pubkey = ""; }, "update public key is not configured"},
      {[](UpdaterSettings& s) { s.pubkey = "bm90IGEga2V5"; }, "invalid update public key"},
      {[](UpdaterSettings& s) { s.endpoint = "http://10.77.0.1/downloads/zoziz/updates/{{target}}-{{arch}}.json"; },
       "update address must use https: http://10.77.0.1/downloads/zoziz/updates/linux-x86_64.json"},
  };
  const UpdaterSettings good = settings_;
  for (const auto& c : cases) {
    settings_ = good;
    c.change(settings_);
    fresh();
    EXPECT_EQ(error("update_prepare"), c.want);
  }
}

TEST_F(UpdateCommandsTest, FailedStartPutsTheUpdateBack) {
  publishSigned("0.4.37", "not a program\n");
  EXPECT_EQ(call("update_prepare"), "0.4.37");
  EXPECT_EQ(error("update_install"), "cannot start the installer: Exec format error");
  EXPECT_EQ(exitCode_, -1) << "the register keeps running";
  EXPECT_TRUE(fs::is_empty(settings_.installRoot)) << "the failed installer's folder is removed";

  EXPECT_EQ(call("update_prepare"), "0.4.37");
  EXPECT_EQ(downloads("0.4.37"), 1) << "the same bytes stay prepared";
  EXPECT_EQ(error("update_install"), "cannot start the installer: Exec format error") << "and are tried again";
}

TEST_F(UpdateCommandsTest, AnyFailureOfTheInstallPutsTheUpdateBack) {
  publishSigned("0.4.37", kInstaller);
  int builds = 0;
  pending_ = std::make_shared<Pending>();
  commands_.clear();
  // The second updater (the install's) fails as a package read back without memory would.
  for (auto& c : makeUpdaterCommands(
           [&]() -> Updater {
             if (++builds == 2) throw std::bad_alloc();
             return Updater(settings_, fetch_);
           },
           pending_))
    commands_.emplace(c.name, c);
  EXPECT_EQ(call("update_prepare"), "0.4.37");
  EXPECT_EQ(error("update_install"), std::string(std::bad_alloc().what())) << "answered as the failure it is";
  EXPECT_EQ(pending_->preparedVersion(), "0.4.37");
  EXPECT_EQ(exitCode_, -1);
}

TEST_F(UpdateCommandsTest, FoldersOfEarlierInstallersAreRemoved) {
  const fs::path stale = settings_.installRoot / "install-Ab12Cd";
  fs::create_directories(stale);
  testing::writeText(stale / "zoziz-installer", kInstaller);
  testing::writeText(settings_.installRoot / "notes.txt", "kept");
  publishSigned("0.4.37", "not a program\n");
  EXPECT_EQ(call("update_prepare"), "0.4.37");
  EXPECT_EQ(error("update_install"), "cannot start the installer: Exec format error");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(settings_.installRoot / "notes.txt")) << "only installer folders go";
}

TEST_F(UpdateCommandsTest, OverlappingPreparesKeepOneUpdate) {
  publishSigned("0.4.37", kInstaller);
  std::vector<Json> answers(4);
  std::vector<std::thread> threads;
  for (auto& a : answers) threads.emplace_back([&] { a = call("update_prepare"); });
  for (auto& t : threads) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, "0.4.37");
  EXPECT_EQ(pending_->preparedVersion(), "0.4.37");
  ASSERT_TRUE(pending_->take());
  EXPECT_FALSE(pending_->take()) << "exactly one update is held";
}

TEST_F(UpdateCommandsTest, InstallerIsCheckedAgainWhereItWillRun) {
  std::string seen;
  EXPECT_THROW(startInstaller(settings_.installRoot, Bytes(kInstaller.begin(), kInstaller.end()),
                              [&](std::span<const std::uint8_t> written) {
                                seen.assign(written.begin(), written.end());
                                throw UpdateError("refused");
                              }),
               UpdateError);
  EXPECT_EQ(seen, kInstaller) << "the check reads the file back from its folder";
  EXPECT_TRUE(fs::is_empty(settings_.installRoot)) << "a refused installer is removed";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(marker_)) << "and never started";
}

}  // namespace
}  // namespace zoziz::updater
