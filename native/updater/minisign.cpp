#include "updater/minisign.h"

#include <sodium.h>

#include <vector>

#include "updater/update_error.h"

namespace zoziz::updater {
namespace {

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string_view trimLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::optional<PublicKey> keyFromLine(std::string_view line) {
  auto raw = base64(trimLine(line));
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  PublicKey k;
  std::copy(raw->begin() + 2, raw->begin() + 10, k.keyId.begin());
  std::copy(raw->begin() + 10, raw->end(), k.key.begin());
  return k;
}

bool versionChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
         c == '+' || c == '_';
}

}  // namespace

std::optional<PublicKey> parsePublicKey(std::string_view setting) {
  setting = trimLine(setting);
  if (auto k = keyFromLine(setting)) return k;
  auto file = base64(setting);
  if (!file) return std::nullopt;
  auto ls = lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (ls.size() < 2 || trimLine(ls[0]).rfind("untrusted comment:", 0) != 0) return std::nullopt;
  return keyFromLine(ls[1]);
}

std::optional<Signature> parseSignature(std::string_view text) {
  auto ls = lines(text);
  if (ls.size() < 4 || trimLine(ls[0]).rfind("untrusted comment:", 0) != 0) return std::nullopt;
  auto raw = base64(trimLine(ls[1]));
  if (!raw || raw->size() != 74 || (*raw)[0] != 'E') return std::nullopt;
  Signature s;
  if ((*raw)[1] == 'D') s.prehashed = true;
  else if ((*raw)[1] != 'd') return std::nullopt;
  std::copy(raw->begin() + 2, raw->begin() + 10, s.keyId.begin());
  std::copy(raw->begin() + 10, raw->end(), s.signature.begin());

  constexpr std::string_view kTrusted = "trusted comment: ";
  std::string_view trusted = ls[2];
  if (!trusted.empty() && trusted.back() == '\r') trusted.remove_suffix(1);
  if (trusted.rfind(kTrusted, 0) != 0) return std::nullopt;
  s.trustedComment = std::string(trusted.substr(kTrusted.size()));
  auto global = base64(trimLine(ls[3]));
  if (!global || global->size() != 64) return std::nullopt;
  std::copy(global->begin(), global->end(), s.globalSignature.begin());
  return s;
}

bool namesVersion(std::string_view comment, std::string_view version) {
  if (version.empty()) return false;
  for (std::size_t at = comment.find(version); at != std::string_view::npos; at = comment.find(version, at + 1)) {
    bool startOk = at == 0 || !versionChar(comment[at - 1]);
    std::size_t end = at + version.size();
    bool endOk = end == comment.size() || !versionChar(comment[end]);
    if (startOk && endOk) return true;
  }
  return false;
}

void verifySignature(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data,
                     std::string_view version) {
  if (sodium_init() < 0) throw UpdateError("signature check unavailable");
  if (sig.keyId != key.keyId) throw UpdateError("update signature was made with another key");
  int bad;
  if (sig.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (bad) throw UpdateError("update signature does not match the package");

  std::vector<std::uint8_t> signedComment(sig.signature.begin(), sig.signature.end());
  signedComment.insert(signedComment.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (crypto_sign_verify_detached(sig.globalSignature.data(), signedComment.data(), signedComment.size(),
                                  key.key.data()))
    throw UpdateError("trusted comment of the update signature does not verify");
  if (!namesVersion(sig.trustedComment, version))
    throw UpdateError("update signature does not name version " + std::string(version));
}

}  // namespace zoziz::updater
