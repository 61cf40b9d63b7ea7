#pragma once
// Folders that hold the register's own files (keys, data, prepared updates): made as mkdir -p
// would, but every folder made is readable by its owner only.

#include <filesystem>

namespace zoziz {

// Makes `dir` and any missing parents with mode 0700; folders that exist are left as they are.
// Returns 0, or the errno of the failure (ENOTDIR when something on the way is no folder).
int makePrivateFolders(const std::filesystem::path& dir);

}  // namespace zoziz
