#pragma once

#include <filesystem>
#include <system_error>

namespace tavik {

// Creates `dir` and its missing parents, each new directory readable by the
// user alone (0700). An existing directory is fine and keeps its mode.
std::error_code create_private_directories(const std::filesystem::path& dir);

// Narrows a directory that this user owns to 0700; leaves anything else
// (another owner, a symbolic link, a file) alone. False when it could not.
bool make_own_directory_private(const std::filesystem::path& dir);

}  // namespace tavik
