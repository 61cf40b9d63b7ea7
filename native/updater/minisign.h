#pragma once
// Checking update packages against minisign signatures (Ed25519; legacy signatures over the
// file, prehashed ones over its BLAKE2b-512 digest).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zoziz::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// The build setting: the base64 text of a whole minisign public-key file, or the key line alone.
std::optional<PublicKey> parsePublicKey(std::string_view setting);

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};  // over signature + trusted comment
};

// The text of a .minisig file; nothing when it is not one.
std::optional<Signature> parseSignature(std::string_view text);

// Whether `comment` carries `version` as a word of its own ("zoziz 0.4.37" names 0.4.37;
// "0.4.370" and "0.4.37-rc.1" do not).
bool namesVersion(std::string_view comment, std::string_view version);

// Checks key id, signature and trusted comment, and that the comment names `version`.
// Throws UpdateError with the reason.
void verifySignature(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data,
                     std::string_view version);

}  // namespace zoziz::updater
