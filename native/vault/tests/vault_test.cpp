#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/lanes.h"
#include "vault/commands.h"
#include "vault/hex.h"
#include "vault/machine_key.h"
#include "vault/vault.h"
#include "vault/vault_config.h"

namespace zoziz {
namespace {

namespace fs = std::filesystem;

// Runs the vault commands as the dispatcher does, with the key file in a private folder.
class VaultCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zoziz-vault-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    keyFile_ = root_ / "config" / ZOZIZ_VAULT_APP_ID / "vault.key";
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    for (auto& c : vaultCommands()) commands_.emplace(c.name, c);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  Json call(const std::string& name, Json args) {
    CommandContext ctx{lanes_, [](int) {}};
    return commands_.at(name).run(Args(name, std::move(args)), ctx);
  }
  std::string error(const std::string& name, Json args) {
    try {
      call(name, std::move(args));
    } catch (const CommandError& e) {
      return e.what();
    }
    return "<answered>";
  }
  std::string protect(const std::string& text) { return call("vault_protect", {{"data", text}}); }
  std::string unprotect(const std::string& blob) { return call("vault_unprotect", {{"blob", blob}}); }

  fs::path root_, keyFile_;
  Lanes lanes_{1};
  std::map<std::string, Command> commands_;
};

TEST_F(VaultCommandsTest, AllRunOnTheWindowThread) {
  ASSERT_EQ(commands_.size(), 3u);
  for (const auto& [name, c] : commands_) EXPECT_EQ(c.family, Family::WindowThread) << name;
}

TEST_F(VaultCommandsTest, KindIsDpapiWhateverIsSent) {
  for (const Json& args : {Json(), Json::object(), Json{{"data", 5}}, Json::array({1, 2})})
    EXPECT_EQ(call("vault_kind", args), "dpapi") << args.dump();
}

TEST_F(VaultCommandsTest, TextsSurviveTheRoundTripAsLowerCaseHex) {
  const std::vector<std::string> texts = {
      "",
      "\"device-token-123\"",
      "{\"token\":\"a\",\"refreshToken\":\"b\"}",
      "Қазақстан, Алматы — касса №1",
      "Привет, мир ₸ 😀",
      std::string(4096, 'x'),
  };
  for (const auto& text : texts) {
    const std::string blob = protect(text);
    EXPECT_EQ(blob.size(), 2 * (24 + text.size() + 16)) << text;
    EXPECT_EQ(blob.find_first_not_of("0123456789abcdef"), std::string::npos) << blob;
    EXPECT_EQ(unprotect(blob), text);
  }
}

TEST_F(VaultCommandsTest, SameTextTwiceGivesTwoBlobsThatBothOpen) {
  const std::string a = protect("secret"), b = protect("secret");
  EXPECT_NE(a, b);
  EXPECT_EQ(unprotect(a), "secret");
  EXPECT_EQ(unprotect(b), "secret");
}

TEST_F(VaultCommandsTest, UpperCaseBlobOpensLikeLowerCase) {
  std::string blob = protect("token");
  for (auto& ch : blob) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(unprotect(blob), "token");
}

TEST_F(VaultCommandsTest, MalformedBlobsAreBadBlobBeforeAnyKeyIsRead) {
  // No key file exists yet: had decryption been tried, the answer would name the missing key.
  for (const std::string blob : {"abc", "0g", "00 0", "+000", "0x00", "  ", "zz"})
    EXPECT_EQ(error("vault_unprotect", {{"blob", blob}}), "bad blob") << blob;
  EXPECT_FALSE(fs::exists(keyFile_));
}

TEST_F(VaultCommandsTest, UnopenableBlobsAnswerTheInvalidDataCode) {
  const std::string good = protect("token");
  auto flipAt = [&](std::size_t byte) {
    std::string b = good;
    b[2 * byte] = b[2 * byte] == '0' ? '1' : '0';
    return b;
  };
  const std::string want = "CryptUnprotectData failed: 13";
  struct Case {
    const char* name;
    std::string blob;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"shorter than nonce and tag", good.substr(0, 2 * 39)},
      {"nonce changed", flipAt(3)},
      {"ciphertext changed", flipAt(24)},
      {"tag changed", flipAt(good.size() / 2 - 1)},
      {"truncated", good.substr(0, good.size() - 2)},
      {"extended", good + "00"},
  };
  for (const auto& c : cases) EXPECT_EQ(error("vault_unprotect", {{"blob", c.blob}}), want) << c.name;

  // Another entropy or another machine's key opens nothing of ours.
  EXPECT_THROW(vault::Vault(keyFile_, "another-entropy-text-1").unprotect(good), CommandError);
  EXPECT_EQ(error("vault_unprotect", {{"blob", vault::Vault(root_ / "other.key", ZOZIZ_VAULT_ENTROPY).protect("x")}}),
            want);
}

TEST_F(VaultCommandsTest, OpenedBytesThatAreNotUtf8AreRefused) {
  protect("make the key");
  auto key = std::get<vault::MachineKey>(vault::loadMachineKey(keyFile_));
  const std::vector<std::uint8_t> plain = {0xff, 0xfe, 'a'};
  std::vector<std::uint8_t> blob(24 + plain.size() + 16);
  randombytes_buf(blob.data(), 24);
  const std::string_view entropy = ZOZIZ_VAULT_ENTROPY;
  crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + 24, nullptr, plain.data(), plain.size(),
                                             reinterpret_cast<const unsigned char*>(entropy.data()), entropy.size(),
                                             nullptr, blob.data(), key.data());
  EXPECT_EQ(error("vault_unprotect", {{"blob", vault::toHex(blob)}}), "not utf-8");
}

TEST_F(VaultCommandsTest, KeyFileProblemsAreReportedNotPapered) {
  EXPECT_EQ(error("vault_unprotect", {{"blob", "00"}}), "CryptUnprotectData failed: 2") << "no key yet";
  EXPECT_FALSE(fs::exists(keyFile_)) << "opening never creates a key";

  fs::create_directories(keyFile_.parent_path());
  std::ofstream(keyFile_, std::ios::binary) << "damaged";
  EXPECT_EQ(error("vault_protect", {{"data", "x"}}), "CryptProtectData failed: 22");
  EXPECT_EQ(fs::file_size(keyFile_), 7u) << "a damaged key is never replaced";
}

TEST_F(VaultCommandsTest, ArgumentsAreCheckedBeforeTheCommandRuns) {
  EXPECT_EQ(error("vault_protect", Json()),
            "invalid args `data` for command `vault_protect`: command vault_protect missing required key data");
  EXPECT_EQ(error("vault_protect", {{"data", 1}}),
            "invalid args `data` for command `vault_protect`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(error("vault_unprotect", {{"blob", nullptr}}),
            "invalid args `blob` for command `vault_unprotect`: invalid type: null, expected a string");
}

}  // namespace
}  // namespace zoziz
