/*
 * Appends failure lines to a log file and hands failed file calls back as LocalLogError values.
 * The append_* methods build a message and pick a level; append does the rest: it creates the
 * directory, takes a process-wide lock, rotates a full file, then writes. No descriptor stays open
 * between calls, so a logger holds nothing but its path.
 */
#include "recovery/local_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "common/files.h"
#include "common/text.h"
#include "common/time.h"

namespace tavik::recovery {
namespace fs = std::filesystem;
namespace {

LocalLogError error_of(LocalLogError::Kind kind, fs::path path, int error) {
  return LocalLogError{kind, std::move(path), std::error_code(error, std::generic_category())};
}

}  // namespace

std::string_view to_string(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  // Reached only by a value outside the enumerators, which then counts as an error.
  return "ERROR";
}

// A POSIX file name can hold bytes that are not UTF-8, so the path is converted before it joins
// the text.
std::string LocalLogError::message() const {
  const std::string where = to_valid_utf8(path.native());
  if (kind == Kind::CreateLogDirectory) {
    return "failed to create log directory " + where + ": " + io.message();
  }
  return "failed to append local log " + where + ": " + io.message();
}

fs::path local_log_path(const fs::path& data_dir) { return data_dir / "logs" / "tavik.log"; }

// Extends the whole name instead of replacing the extension: tavik.log becomes tavik.log.1. Both
// names share a directory, so the rotation is a plain rename.
fs::path LocalLogger::previous_path() const { return fs::path(path_.native() + ".1"); }

std::expected<void, LocalLogError> LocalLogger::append(LogLevel level,
                                                       std::string_view message) const {
  const fs::path dir = path_.parent_path();
  // A bare file name has no parent, and then there is nothing to create.
  if (!dir.empty()) {
    if (std::error_code ec = create_private_directories(dir)) {
      return std::unexpected(LocalLogError{LocalLogError::Kind::CreateLogDirectory, dir, ec});
    }
  }
  // Lines come from several threads; one at a time decides on rotating.
  static std::mutex appending;
  // Being static, the mutex is shared by all loggers, copies included. Without it two threads
  // could both see a full log, and the second rename would replace the full ".1" with the newly
  // started file.
  std::lock_guard lock(appending);
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(error_of(LocalLogError::Kind::AppendLog, path_, errno));
  struct stat st {};
  // Measured before the write, so a line may carry the file past 1,048,576 bytes; the next append
  // then rotates it. If fstat fails, rotation is skipped and the line is still written.
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kRotateBytes) {
    // A failed rotation leaves the line to the full log rather than lose it.
    if (::rename(path_.c_str(), previous_path().c_str()) == 0) {
      ::close(fd);
      // The old descriptor follows the renamed file, so writing through it would put the line into
      // ".1". Opening the path again creates a new log.
      fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) return std::unexpected(error_of(LocalLogError::Kind::AppendLog, path_, errno));
    }
  }

  std::string line = std::to_string(now_unsigned_millis());
  line += " [";
  line += to_string(level);
  line += "] ";
  line += message;
  line += '\n';
  int write_error = 0;
  size_t written = 0;
  while (written < line.size()) {
    // A write may take only part of the line; the loop continues from the first unwritten byte and
    // repeats a call that a signal interrupted.
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved at once, because close may overwrite errno.
      write_error = errno;
      break;
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  if (write_error != 0) {
    return std::unexpected(error_of(LocalLogError::Kind::AppendLog, path_, write_error));
  }
  return {};
}

std::expected<void, LocalLogError> LocalLogger::append_database_recovery(
    const store::DatabaseRecovery& recovery) const {
  // Two paths give quarantined_paths=[a, b]; none gives [].
  std::string message = "database recovered after corruption; quarantined_paths=[";
  for (size_t i = 0; i < recovery.quarantined_paths.size(); ++i) {
    if (i > 0) message += ", ";
    message += to_valid_utf8(recovery.quarantined_paths[i].native());
  }
  message += "]";
  return append(LogLevel::Warn, message);
}

std::expected<void, LocalLogError> LocalLogger::append_config_recovery(
    const fs::path& quarantined) const {
  return append(LogLevel::Warn,
                "config file could not be parsed and was replaced by defaults; "
                "quarantined_path=" +
                    to_valid_utf8(quarantined.native()));
}

std::expected<void, LocalLogError> LocalLogger::append_clipboard_capture_failure(
    std::string_view text) const {
  return append(LogLevel::Error, "clipboard capture failed without crashing; " + std::string(text));
}

std::expected<void, LocalLogError> LocalLogger::append_image_save_failure(
    std::string_view text) const {
  return append(LogLevel::Error, "image save failed without crashing; " + std::string(text));
}

std::expected<void, LocalLogError> LocalLogger::append_paste_failure(std::string_view text) const {
  return append(LogLevel::Error,
                "paste failed; clipboard content was kept when available; " + std::string(text));
}

}  // namespace tavik::recovery
