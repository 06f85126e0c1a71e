#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavik::store {

// The layout of the data directory. All five are absolute paths.
struct DataPaths {
  std::filesystem::path data_dir{};
  std::filesystem::path database_path{};  // data_dir/app.db (plus "-wal" and "-shm" in WAL mode)
  std::filesystem::path images_dir{};     // data_dir/images/original
  std::filesystem::path thumbs_dir{};     // data_dir/images/thumb
  std::filesystem::path config_path{};    // data_dir/config.json
};

// The paths below `data_dir`, joined component by component.
DataPaths data_paths_in(const std::filesystem::path& data_dir);

// True when `file` names an entry directly inside `dir` (not below a
// subdirectory, not the directory itself, no ".." escaping it). The check is
// lexical: files named by database rows are only touched when it holds.
bool lies_directly_in(const std::filesystem::path& dir, const std::filesystem::path& file);

// The file that a stored image or thumbnail path stands for inside `dir`: the
// stored path itself when it lies directly inside; otherwise, when the data
// folder was reached by another path, moved or restored, the regular file of
// the same name directly inside `dir`, if there is one. None for anything
// else, a path that is not absolute included.
std::optional<std::filesystem::path> file_within(const std::filesystem::path& dir,
                                                 const std::filesystem::path& stored);

}  // namespace tavik::store
