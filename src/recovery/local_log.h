#pragma once

// The local failure log: one line per event, appended to
// <data dir>/logs/tavik.log, kept after the run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "store/store.h"

namespace tavik::recovery {

enum class LogLevel { Info, Warn, Error };

// "INFO", "WARN", "ERROR".
std::string_view to_string(LogLevel level);

struct LocalLogError {
  enum class Kind { CreateLogDirectory, AppendLog };
  Kind kind = Kind::AppendLog;
  std::filesystem::path path;  // the directory, or the log file
  std::error_code io;

  std::string message() const;
};

// <data dir>/logs/tavik.log
std::filesystem::path local_log_path(const std::filesystem::path& data_dir);

// A small copyable value: the log's path and its line appender. Each append
// opens the file, writes one line with one write and closes it.
//
// A log that has reached kRotateBytes is moved to "<name>.1" (replacing the
// one before) before the next line, so the log never takes more than about
// twice that.
class LocalLogger {
 public:
  static constexpr std::uint64_t kRotateBytes = 1 << 20;

  explicit LocalLogger(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  // "<name>.1" beside the log.
  std::filesystem::path previous_path() const;

  // "<milliseconds> [LEVEL] <message>\n"; the log directory (0700) and file
  // (0600) are created when missing.
  std::expected<void, LocalLogError> append(LogLevel level, std::string_view message) const;

  std::expected<void, LocalLogError> append_database_recovery(
      const store::DatabaseRecovery& recovery) const;
  // An unparsable settings file moved aside and replaced by the defaults.
  std::expected<void, LocalLogError> append_config_recovery(
      const std::filesystem::path& quarantined) const;
  std::expected<void, LocalLogError> append_clipboard_capture_failure(std::string_view text) const;
  std::expected<void, LocalLogError> append_image_save_failure(std::string_view text) const;
  std::expected<void, LocalLogError> append_paste_failure(std::string_view text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tavik::recovery
