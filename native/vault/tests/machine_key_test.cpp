#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "vault/machine_key.h"

namespace zoziz::vault {
namespace {

namespace fs = std::filesystem;

class MachineKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zoziz-key-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST(MachineKeyPath, FollowsOverrideThenXdgThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* home;
    std::string want;
    bool overrideAllowed = true;
  };
  const std::vector<Case> cases = {
      {{{kKeyFileEnv, "/k/file"}, {"XDG_CONFIG_HOME", "/x"}}, "/h", "/k/file"},
      {{{kKeyFileEnv, "/k/file"}, {"XDG_CONFIG_HOME", "/x"}}, "/h", "/x/app.id/vault.key", false},  // a shipped build
      {{{kKeyFileEnv, "/k/file"}}, "/h", "/h/.config/app.id/vault.key", false},
      {{{kKeyFileEnv, ""}, {"XDG_CONFIG_HOME", "/x"}}, "/h", "/x/app.id/vault.key"},
      {{{"XDG_CONFIG_HOME", "relative"}}, "/h", "/h/.config/app.id/vault.key"},
      {{}, "/h", "/h/.config/app.id/vault.key"},
      {{}, nullptr, ""},
  };
  for (const auto& c : cases) {
    auto getenv = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(machineKeyPath(getenv, "app.id", c.home, c.overrideAllowed).string(), c.want);
  }
}

TEST_F(MachineKeyTest, CreatesPrivateKeyOnceAndReadsItBack) {
  const fs::path file = root_ / "a" / "b" / "vault.key";
  EXPECT_EQ(std::get<int>(loadMachineKey(file)), ENOENT);

  auto created = loadOrCreateMachineKey(file);
  ASSERT_TRUE(std::holds_alternative<MachineKey>(created));
  EXPECT_NE(std::get<MachineKey>(created), MachineKey{});

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";

  EXPECT_EQ(loadOrCreateMachineKey(file), created);
  EXPECT_EQ(loadMachineKey(file), created);
}

TEST_F(MachineKeyTest, ConcurrentCreatorsAgreeOnOneKey) {
  const fs::path file = root_ / "vault.key";
  std::vector<KeyResult> results(8);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r, &file] { r = loadOrCreateMachineKey(file); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(std::holds_alternative<MachineKey>(r));
    EXPECT_EQ(r, results.front());
  }
}

TEST_F(MachineKeyTest, DamagedKeyIsAnErrorAndIsNeverReplaced) {
  struct Case {
    const char* name;
    std::string content;  // written as the key file; "<dir>" makes a folder there
  };
  const std::vector<Case> cases = {
      {"short", std::string(31, 'k')},
      {"long", std::string(33, 'k')},
      {"empty", ""},
      {"folder", "<dir>"},
  };
  for (const auto& c : cases) {
    const fs::path file = root_ / c.name;
    if (c.content == "<dir>") {
      fs::create_directory(file);
    } else {
      std::ofstream(file, std::ios::binary) << c.content;
    }
    EXPECT_EQ(std::get<int>(loadOrCreateMachineKey(file)), EINVAL) << c.name;
    if (c.content != "<dir>") {
      EXPECT_EQ(fs::file_size(file), c.content.size()) << c.name;
    }
  }
}

}  // namespace
}  // namespace zoziz::vault
