#pragma once
// Test-made signing keys (minisign CLI, no password) and scratch folders.
#include <filesystem>
#include <string>

namespace zoziz::updater::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, const std::string& text);

class SigningKey {
 public:
  explicit SigningKey(const std::filesystem::path& dir);
  // The build-setting form: base64 of the whole public-key file.
  const std::string& pubkeySetting() const { return setting_; }
  // The .minisig text of `content`, with `trusted` as its trusted comment.
  std::string sign(const std::string& content, const std::string& trusted, bool legacy = false) const;

 private:
  std::filesystem::path dir_, pub_, sec_;
  std::string setting_;
};

}  // namespace zoziz::updater::testing
