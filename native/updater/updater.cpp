#include "updater/updater.h"

#include <nlohmann/json.hpp>

#include "updater/installer.h"
#include "updater/semver.h"
#include "updater/update_error.h"

namespace zoziz::updater {
namespace {

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

std::string fillEndpoint(std::string endpoint, std::string_view target, std::string_view arch) {
  replaceAll(endpoint, "{{target}}", target);
  replaceAll(endpoint, "{{arch}}", arch);
  return endpoint;
}

std::optional<UpdateInfo> readManifest(std::string_view json, std::string_view currentVersion) {
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("version") || !doc["version"].is_string() ||
      !doc.contains("url") || !doc["url"].is_string())
    throw UpdateError("invalid update manifest");
  UpdateInfo info{doc["version"].get<std::string>(), doc["url"].get<std::string>()};
  auto announced = parseVersion(info.version);
  if (!announced) throw UpdateError("invalid version in update manifest: " + info.version);
  auto running = parseVersion(currentVersion);
  if (!running) throw UpdateError("invalid running version: " + std::string(currentVersion));
  // Only a newer version is an update: an older or equal one is never installed (no rollback).
  if (compareVersions(*announced, *running) <= 0) return std::nullopt;
  return info;
}

Updater::Updater(UpdaterSettings settings, Fetcher fetch) : settings_(std::move(settings)), fetch_(std::move(fetch)) {
  if (settings_.pubkey.empty()) throw UpdateError("update public key is not configured");
  auto key = parsePublicKey(settings_.pubkey);
  if (!key) throw UpdateError("invalid update public key");
  key_ = *key;
  if (settings_.endpoint.empty()) throw UpdateError("update endpoint is not configured");
}

std::optional<UpdateInfo> Updater::check() const {
  Bytes body = fetch_(fillEndpoint(settings_.endpoint, settings_.target, settings_.arch), settings_.manifestLimit);
  return readManifest(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                      settings_.currentVersion);
}

Package Updater::download(const UpdateInfo& update) const {
  Package p;
  p.bytes = fetch_(update.url, settings_.packageLimit);
  Bytes sig = fetch_(update.url + ".minisig", settings_.signatureLimit);
  p.signature.assign(sig.begin(), sig.end());
  return p;
}

void Updater::verifyBytes(std::string_view version, std::span<const std::uint8_t> bytes,
                          std::string_view signature) const {
  auto sig = parseSignature(signature);
  if (!sig) throw UpdateError("invalid update signature");
  verifySignature(key_, *sig, bytes, version);
}

void Updater::verify(const UpdateInfo& update, const Package& package) const {
  verifyBytes(update.version, package.bytes, package.signature);
}

void Updater::install(const UpdateInfo& update, const Package& package) const {
  startInstaller(settings_.installRoot, package.bytes, [&](std::span<const std::uint8_t> written) {
    verifyBytes(update.version, written, package.signature);
  });
}

}  // namespace zoziz::updater
