/*
 * Keeps an exclusive flock on a file in the data folder for as long as a DataFolderLock owns the
 * open descriptor; moving passes the descriptor on, and closing it releases the lock.
 */
#include "store/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"

namespace tavik::store {
namespace fs = std::filesystem;

fs::path DataFolderLock::lock_path(const fs::path& data_dir) { return data_dir / "instance.lock"; }

std::expected<DataFolderLock, StoreError> DataFolderLock::acquire(const fs::path& data_dir) {
  if (std::error_code ec = create_private_directories(data_dir)) {
    return std::unexpected(StoreError::create_data_directory(data_dir, ec));
  }
  const fs::path path = lock_path(data_dir);
  // O_CLOEXEC keeps an exec'd program from inheriting the descriptor and with it the lock;
  // O_NOFOLLOW makes a symlink at this name fail.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return std::unexpected(StoreError::lock_data_folder(path, {errno, std::generic_category()}));
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, since close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::unexpected(StoreError::data_folder_in_use(data_dir));
    return std::unexpected(StoreError::lock_data_folder(path, {error, std::generic_category()}));
  }
  return DataFolderLock(fd);
}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DataFolderLock::~DataFolderLock() {
  // The file stays: unlinking it could let two processes lock different files under one name.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tavik::store
