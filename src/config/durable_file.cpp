/*
 * Writes a buffer to a file and flushes it to disk, and renames one file over another, handing
 * back the system error of the call that failed. Used in that order on a temporary file, they
 * leave the target with its old bytes or the complete new ones.
 */
#include "config/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavik::config {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path,
                                                       std::span<const std::byte> bytes,
                                                       unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  // open gives its mode only to a file it creates, so an existing one is narrowed here; 0600 & 077
  // is 0 and comes this way, 0666 does not.
  if ((mode & 077) == 0 && ::fchmod(fd, mode) != 0) {
    // Taken before close, which may overwrite errno.
    auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    // write may take fewer bytes than asked; the rest goes round again.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  if (::close(fd) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path,
                                                       std::string_view text, unsigned mode) {
  return write_file_synced(path, std::as_bytes(std::span(text.data(), text.size())), mode);
}

std::expected<void, std::error_code> rename_synced(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  auto dir = to.parent_path();
  // A bare file name has an empty parent, which stands for the current directory.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return {};
}

}  // namespace tavik::config
