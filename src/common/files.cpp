/*
 * Creates missing directories with mode 0700 and narrows existing ones to it through POSIX calls.
 */
#include "common/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavik {
namespace fs = std::filesystem;

std::error_code create_private_directories(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path current;
  for (const fs::path& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    // Saved at once, because the is_directory() call below may change errno.
    const int error = errno;
    if (error == EEXIST && fs::is_directory(current, ec)) continue;
    return std::error_code(error, std::generic_category());
  }
  return {};
}

bool make_own_directory_private(const fs::path& dir) {
  struct stat st {};
  // lstat() does not follow a symbolic link, so a link fails the directory test.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return false;
  }
  // The mask includes the set-id and sticky bits, so 02700 does not count as private yet.
  if ((st.st_mode & 07777) == 0700) return true;
  return ::chmod(dir.c_str(), 0700) == 0;
}

}  // namespace tavik
