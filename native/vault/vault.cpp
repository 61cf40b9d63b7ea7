#include "vault/vault.h"

#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <variant>
#include <vector>

#include "core/command.h"
#include "vault/hex.h"
#include "vault/machine_key.h"
#include "vault/utf8.h"
#include "vault/vault_config.h"

namespace zoziz::vault {
namespace {

constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;

[[noreturn]] void protectFailed(unsigned code) {
  throw CommandError("CryptProtectData failed: " + std::to_string(code));
}
[[noreturn]] void unprotectFailed(unsigned code) {
  throw CommandError("CryptUnprotectData failed: " + std::to_string(code));
}

// Wipes the key copy when the call ends, whichever way it ends.
struct KeyGuard {
  MachineKey key;
  ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string Vault::protect(std::string_view text) const {
  if (sodium_init() < 0) protectFailed(ENOSYS);
  KeyResult loaded = loadOrCreateMachineKey(keyFile_);
  if (auto* err = std::get_if<int>(&loaded)) protectFailed(static_cast<unsigned>(*err));
  KeyGuard guard{std::get<MachineKey>(loaded)};
  sodium_memzero(std::get<MachineKey>(loaded).data(), sizeof(MachineKey));

  std::vector<std::uint8_t> blob(kNonce + text.size() + kTag);
  randombytes_buf(blob.data(), kNonce);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kNonce, &written, bytesOf(text), text.size(),
                                             bytesOf(entropy_), entropy_.size(), nullptr, blob.data(),
                                             guard.key.data());
  blob.resize(kNonce + written);
  return toHex(blob);
}

std::string Vault::unprotect(std::string_view blobText) const {
  auto blob = fromHex(blobText);
  if (!blob) throw CommandError("bad blob");
  if (sodium_init() < 0) unprotectFailed(ENOSYS);
  KeyResult loaded = loadMachineKey(keyFile_);
  if (auto* err = std::get_if<int>(&loaded)) unprotectFailed(static_cast<unsigned>(*err));
  KeyGuard guard{std::get<MachineKey>(loaded)};
  sodium_memzero(std::get<MachineKey>(loaded).data(), sizeof(MachineKey));

  if (blob->size() < kNonce + kTag) unprotectFailed(kInvalidDataCode);
  std::vector<std::uint8_t> plain(blob->size() - kNonce - kTag);
  unsigned long long got = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &got, nullptr, blob->data() + kNonce,
                                                 blob->size() - kNonce, bytesOf(entropy_), entropy_.size(),
                                                 blob->data(), guard.key.data()) != 0)
    unprotectFailed(kInvalidDataCode);
  plain.resize(got);
  if (!isValidUtf8(plain)) {
    sodium_memzero(plain.data(), plain.size());
    throw CommandError("not utf-8");
  }
  std::string out(plain.begin(), plain.end());
  sodium_memzero(plain.data(), plain.size());
  return out;
}

std::filesystem::path defaultKeyFile() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  }
  return machineKeyPath([](const char* name) { return std::getenv(name); }, ZOZIZ_VAULT_APP_ID, home,
                        ZOZIZ_VAULT_KEY_FILE_OVERRIDE);
}

}  // namespace zoziz::vault
