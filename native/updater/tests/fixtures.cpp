#include "updater/tests/fixtures.h"

#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zoziz::updater::testing {
namespace {

void run(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

}  // namespace

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/zoziz-updater-test-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}
ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

SigningKey::SigningKey(const std::filesystem::path& dir) : dir_(dir), pub_(dir / "key.pub"), sec_(dir / "key.sec") {
  std::filesystem::create_directories(dir_);
  run("minisign -G -W -p '" + pub_.string() + "' -s '" + sec_.string() + "'");
  std::string file = readText(pub_);
  std::vector<char> b64(sodium_base64_encoded_len(file.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  setting_ = b64.data();
}

std::string SigningKey::sign(const std::string& content, const std::string& trusted, bool legacy) const {
  static std::atomic<int> n{0};
  auto file = dir_ / ("signed-" + std::to_string(n++));
  writeText(file, content);
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec_.string() + "' -m '" + file.string() + "' -t '" +
      trusted + "' -x '" + file.string() + ".minisig'");
  return readText(file.string() + ".minisig");
}

}  // namespace zoziz::updater::testing
