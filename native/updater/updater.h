#pragma once
// The update facility: find the newest version at the endpoint, download its package and
// signature, check them, and start the package as the installer.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "updater/minisign.h"
#include "updater/network_fetch.h"

namespace zoziz::updater {

struct UpdaterSettings {
  std::string endpoint;  // with {{target}} and {{arch}}
  std::string pubkey;    // minisign public key (see parsePublicKey)
  std::string currentVersion;
  std::string target, arch;
  std::filesystem::path installRoot;  // fresh private folders for installers are made here
  std::size_t manifestLimit = 64 * 1024;
  std::size_t packageLimit = 512u * 1024 * 1024;
  std::size_t signatureLimit = 16 * 1024;
};

// What the manifest announces: {"version": "0.4.37", "url": "https://.../package"}; the
// package's minisign signature lies beside it, at the package address plus ".minisig".
struct UpdateInfo {
  std::string version;
  std::string url;
};

struct Package {
  Bytes bytes;
  std::string signature;  // text of the .minisig file
};

// The manifest's announcement when it is newer than `currentVersion`; throws UpdateError.
std::optional<UpdateInfo> readManifest(std::string_view json, std::string_view currentVersion);

std::string fillEndpoint(std::string endpoint, std::string_view target, std::string_view arch);

class Updater {
 public:
  // Throws UpdateError when the settings cannot make an updater (no usable key or endpoint).
  Updater(UpdaterSettings settings, Fetcher fetch);

  std::optional<UpdateInfo> check() const;
  Package download(const UpdateInfo& update) const;
  // The signature must verify with the configured key and name the announced version.
  void verify(const UpdateInfo& update, const Package& package) const;
  // Writes the package out, checks it again where it lies and starts it detached in passive
  // mode. Returns once it runs; throws UpdateError when it could not be started.
  void install(const UpdateInfo& update, const Package& package) const;

 private:
  void verifyBytes(std::string_view version, std::span<const std::uint8_t> bytes, std::string_view signature) const;

  UpdaterSettings settings_;
  Fetcher fetch_;
  PublicKey key_;
};

}  // namespace zoziz::updater
