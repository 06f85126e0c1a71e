// Whole-file writes that survive a power loss: the bytes go to a temporary
// file that is flushed to disk before it is renamed over the target.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace tavik::config {

// Creates or truncates `path` (mode 0600), writes all bytes and flushes them
// to disk.
std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path,
                                                       std::span<const std::byte> bytes);
std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path,
                                                       std::string_view text);

// Renames `from` over `to`, then flushes the directory entry (best effort).
std::expected<void, std::error_code> rename_synced(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);

}  // namespace tavik::config
