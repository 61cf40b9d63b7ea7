#include "core/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace zoziz {
namespace {

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(PrivateFolders, EveryFolderMadeIsTheOwnersOnlyAndExistingOnesStayAsTheyAre) {
  char tmpl[] = "/tmp/zoziz-folders-XXXXXX";
  const std::filesystem::path root = ::mkdtemp(tmpl);
  ::chmod(root.c_str(), 0755);
  EXPECT_EQ(makePrivateFolders(root / "a" / "b"), 0);
  EXPECT_EQ(modeOf(root / "a"), 0700u);
  EXPECT_EQ(modeOf(root / "a" / "b"), 0700u);
  EXPECT_EQ(modeOf(root), 0755u);
  EXPECT_EQ(makePrivateFolders(root / "a" / "b"), 0);
  std::ofstream(root / "file") << "x";
  EXPECT_EQ(makePrivateFolders(root / "file"), ENOTDIR);
  EXPECT_EQ(makePrivateFolders(root / "file" / "c"), ENOTDIR);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace zoziz
