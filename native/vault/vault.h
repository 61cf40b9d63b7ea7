#pragma once
// Protected values: a text is sealed with XChaCha20-Poly1305 under the machine key, with the
// build's fixed entropy bound as associated data, and handed back as hexadecimal text.
// Blob bytes: 24-byte nonce, then the ciphertext with its 16-byte tag.
#include <filesystem>
#include <string>
#include <string_view>

namespace zoziz::vault {

// The code DPAPI reports for data it cannot open (ERROR_INVALID_DATA); a forged, damaged or
// foreign blob answers it too, so callers see one failure for every unopenable value.
inline constexpr unsigned kInvalidDataCode = 13;

class Vault {
 public:
  Vault(std::filesystem::path keyFile, std::string entropy)
      : keyFile_(std::move(keyFile)), entropy_(std::move(entropy)) {}

  // Throws CommandError "CryptProtectData failed: <code>".
  std::string protect(std::string_view text) const;
  // Throws CommandError "bad blob", "CryptUnprotectData failed: <code>" or "not utf-8".
  std::string unprotect(std::string_view blob) const;

 private:
  std::filesystem::path keyFile_;
  std::string entropy_;
};

// The key file of this user, from the environment (see machineKeyPath).
std::filesystem::path defaultKeyFile();

}  // namespace zoziz::vault
