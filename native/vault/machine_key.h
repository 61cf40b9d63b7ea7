#pragma once
// The register's machine key: 32 random bytes in a file of its own (mode 0600) under the
// user's configuration folder, away from the folder of the local database, so that a copy of
// the database alone does not open its sealed values.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace zoziz::vault {

using MachineKey = std::array<std::uint8_t, 32>;

// Names the override of the key file's path, honoured only by test builds (the build setting
// ZOZIZ_VAULT_KEY_FILE_OVERRIDE): a register's key never moves because of its environment.
inline constexpr const char* kKeyFileEnv = "ZOZIZ_VAULT_KEY_FILE";

// Where the key lives: the override when set and `overrideAllowed`, else
// $XDG_CONFIG_HOME/<appId>/vault.key (an absolute XDG_CONFIG_HOME only, as the XDG rules say),
// else <home>/.config/<appId>/vault.key. `getenv` is a parameter so the rule can be checked
// with a table. Empty when no home is known.
std::filesystem::path machineKeyPath(const std::function<const char*(const char*)>& getenv, const std::string& appId,
                                     const char* home, bool overrideAllowed);

// A key, or the errno of the step that failed.
using KeyResult = std::variant<MachineKey, int>;

// Reads an existing key. A file that is not a regular file of exactly 32 bytes is an error
// (EINVAL): a damaged key is never replaced by a new one.
KeyResult loadMachineKey(const std::filesystem::path& file);

// Reads the key, creating it first when the file does not exist: the new key is written to a
// private temporary file and linked into place, so a reader never sees half a key and two
// creators agree on one key (the later one reads the winner's).
KeyResult loadOrCreateMachineKey(const std::filesystem::path& file);

}  // namespace zoziz::vault
