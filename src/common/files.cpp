#include "common/files.h"

#include <sys/stat.h>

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
    const int error = errno;
    if (error == EEXIST && fs::is_directory(current, ec)) continue;
    return std::error_code(error, std::generic_category());
  }
  return {};
}

}  // namespace tavik
