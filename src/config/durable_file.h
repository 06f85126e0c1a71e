// Whole-file writes that survive a power loss: the bytes go to a temporary
// file that is flushed to disk before it is renamed over the target.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace tavik::config {

// The mode of the program's own files (settings, images): the user's alone.
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates or truncates `path` with `mode` (less the file-creation mask),
// writes all bytes and flushes them to disk. A private mode (nothing for
// group or others) is applied exactly, to a file left from before too,
// whatever the mask.
std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path,
                                                       std::span<const std::byte> bytes,
                                                       unsigned mode = 0666);
std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path,
                                                       std::string_view text, unsigned mode = 0666);

// Renames `from` over `to`, then flushes the directory entry (best effort).
std::expected<void, std::error_code> rename_synced(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);

}  // namespace tavik::config
