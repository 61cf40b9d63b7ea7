#include "vault/machine_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/private_folder.h"
#include "core/unique_fd.h"

namespace zoziz::vault {
namespace {

bool readAll(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

std::filesystem::path machineKeyPath(const std::function<const char*(const char*)>& getenv, const std::string& appId,
                                     const char* home, bool overrideAllowed) {
  if (const char* over = overrideAllowed ? getenv(kKeyFileEnv) : nullptr; over && *over) return over;
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / appId / "vault.key";
  if (home && *home) return std::filesystem::path(home) / ".config" / appId / "vault.key";
  return {};
}

KeyResult loadMachineKey(const std::filesystem::path& file) {
  if (file.empty()) return ENOENT;
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(sizeof(MachineKey))) return EINVAL;
  MachineKey key{};
  if (!readAll(fd.get(), key.data(), key.size())) return errno ? errno : EIO;
  return key;
}

KeyResult loadOrCreateMachineKey(const std::filesystem::path& file) {
  KeyResult existing = loadMachineKey(file);
  if (!std::holds_alternative<int>(existing) || std::get<int>(existing) != ENOENT || file.empty()) return existing;

  const std::filesystem::path dir = file.parent_path();
  if (int e = makePrivateFolders(dir)) return e;

  std::string tmpl = (dir / ".vault.key.XXXXXX").string();
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));  // created 0600, exclusively
  if (!fd) return errno;
  MachineKey key{};
  randombytes_buf(key.data(), key.size());
  int err = 0;
  if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), key.data(), key.size()) || ::fsync(fd.get()) != 0)
    err = errno ? errno : EIO;
  if (err == 0 && ::link(tmpl.c_str(), file.c_str()) != 0) err = errno;
  ::unlink(tmpl.c_str());
  sodium_memzero(key.data(), key.size());
  if (err == EEXIST) return loadMachineKey(file);  // another caller made it first
  if (err != 0) return err;
  if (UniqueFd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); d) ::fsync(d.get());
  return loadMachineKey(file);
}

}  // namespace zoziz::vault
