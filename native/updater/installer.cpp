#include "updater/installer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "updater/update_error.h"

namespace zoziz::updater {
namespace {

constexpr const char* kFolderPrefix = "install-";

[[noreturn]] void cannotStart(int err) {
  throw UpdateError(std::string("cannot start the installer: ") + std::strerror(err));
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

int makeFolders(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (dir.has_parent_path() && dir.parent_path() != dir)
    if (int e = makeFolders(dir.parent_path())) return e;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

int writeFile(const std::filesystem::path& file, std::span<const std::uint8_t> data) {
  Fd out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700)};
  if (out.fd < 0) return errno;
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(out.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errno ? errno : EIO;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(out.fd) != 0) return errno;
  return 0;
}

// The file as it lies where it will run from: ours, private, regular.
int readBack(const std::filesystem::path& file, std::vector<std::uint8_t>& out) {
  Fd in{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (in.fd < 0) return errno;
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return EPERM;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(in.fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errno ? errno : EIO;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

// Double fork so the installer belongs to no one here and outlives the register; a close-on-
// exec pipe carries exec's errno back (end of file means it started). Only async-signal-safe
// calls happen after fork.
int spawnDetached(const std::string& path) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};
  Fd devnull{::open("/dev/null", O_RDWR | O_CLOEXEC)};
  if (devnull.fd < 0) return errno;
  char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(kPassiveFlag), nullptr};

  pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        int e = errno;
        (void)!::write(writeEnd.fd, &e, sizeof e);
      }
      ::_exit(0);
    }
    ::dup2(devnull.fd, 0);
    ::dup2(devnull.fd, 1);
    ::dup2(devnull.fd, 2);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // nothing of the register's leaks into it
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(path.c_str(), argv);
    int e = errno;
    (void)!::write(writeEnd.fd, &e, sizeof e);
    ::_exit(127);
  }
  ::close(writeEnd.fd);
  writeEnd.fd = -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(readEnd.fd, &err, sizeof err)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// An installer started by an earlier update has long replaced the program and ended; its
// folder (a whole package) would otherwise stay in the cache for ever.
void removeEarlierInstallers(const std::filesystem::path& root) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (name.rfind(kFolderPrefix, 0) == 0 && it->symlink_status(kind).type() == std::filesystem::file_type::directory) {
      std::error_code ignored;
      std::filesystem::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace

void startInstaller(const std::filesystem::path& root, std::span<const std::uint8_t> package,
                    const std::function<void(std::span<const std::uint8_t>)>& recheck) {
  if (root.empty()) cannotStart(ENOENT);
  if (int e = makeFolders(root)) cannotStart(e);
  removeEarlierInstallers(root);
  std::string folder = (root / (std::string(kFolderPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(folder.data())) cannotStart(errno);
  struct Cleanup {
    std::string dir;
    bool keep = false;
    ~Cleanup() {
      std::error_code ec;
      if (!keep) std::filesystem::remove_all(dir, ec);
    }
  } cleanup{folder};

  const std::string file = folder + "/zoziz-installer";
  if (int e = writeFile(file, package)) cannotStart(e);
  std::vector<std::uint8_t> written;
  if (int e = readBack(file, written)) cannotStart(e);
  recheck(written);
  if (int e = spawnDetached(file)) cannotStart(e);
  cleanup.keep = true;  // the installer runs from there
}

}  // namespace zoziz::updater
