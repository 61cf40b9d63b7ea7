#include "machine_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zoziz::vault {
namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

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

// mkdir -p with 0700 for every folder it makes; folders that exist are left as they are.
int makeFolders(const std::filesystem::path& dir) {
  if (dir.empty()) return 0;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (int e = makeFolders(dir.parent_path())) return e;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

std::filesystem::path machineKeyPath(const std::function<const char*(const char*)>& getenv,
                                     const std::string& appId, const char* home, bool overrideAllowed) {
  if (const char* over = overrideAllowed ? getenv(kKeyFileEnv) : nullptr; over && *over) return over;
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / appId / "vault.key";
  if (home && *home) return std::filesystem::path(home) / ".config" / appId / "vault.key";
  return {};
}

KeyResult loadMachineKey(const std::filesystem::path& file) {
  if (file.empty()) return ENOENT;
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(sizeof(MachineKey))) return EINVAL;
  MachineKey key{};
  if (!readAll(fd.fd, key.data(), key.size())) return errno ? errno : EIO;
  return key;
}

KeyResult loadOrCreateMachineKey(const std::filesystem::path& file) {
  KeyResult existing = loadMachineKey(file);
  if (!std::holds_alternative<int>(existing) || std::get<int>(existing) != ENOENT || file.empty())
    return existing;

  const std::filesystem::path dir = file.parent_path();
  if (int e = makeFolders(dir)) return e;

  std::string tmpl = (dir / ".vault.key.XXXXXX").string();
  Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));  // created 0600, exclusively
  if (fd.fd < 0) return errno;
  MachineKey key{};
  randombytes_buf(key.data(), key.size());
  int err = 0;
  if (::fchmod(fd.fd, 0600) != 0 || !writeAll(fd.fd, key.data(), key.size()) || ::fsync(fd.fd) != 0)
    err = errno ? errno : EIO;
  if (err == 0 && ::link(tmpl.c_str(), file.c_str()) != 0) err = errno;
  ::unlink(tmpl.c_str());
  sodium_memzero(key.data(), key.size());
  if (err == EEXIST) return loadMachineKey(file);  // another caller made it first
  if (err != 0) return err;
  if (Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); d.fd >= 0)
    ::fsync(d.fd);
  return loadMachineKey(file);
}

}  // namespace zoziz::vault
