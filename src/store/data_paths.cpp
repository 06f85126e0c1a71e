/*
 * Lays out the data folder and decides, from a path's text first and the disk only as a fallback,
 * which file inside a folder a stored path may stand for.
 */
#include "store/data_paths.h"

#include <sys/stat.h>

namespace tavik::store {

DataPaths data_paths_in(const std::filesystem::path& data_dir) {
  return DataPaths{
      .data_dir = data_dir,
      .database_path = data_dir / "app.db",
      .images_dir = data_dir / "images" / "original",
      .thumbs_dir = data_dir / "images" / "thumb",
      .config_path = data_dir / "config.json",
  };
}

bool lies_directly_in(const std::filesystem::path& dir, const std::filesystem::path& file) {
  if (dir.empty() || file.empty() || !file.is_absolute()) return false;
  const std::filesystem::path normal = file.lexically_normal();
  const std::filesystem::path name = normal.filename();
  // "/d/a/.." normalises to "/d/", whose filename is empty, so it is refused here.
  if (name.empty() || name == "." || name == "..") return false;
  // Compare without a trailing separator on either side.
  auto strip = [](std::filesystem::path p) {
    p = p.lexically_normal();
    // "/d/images/" has no filename; its parent path is "/d/images", the form the other side has.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
  };
  return strip(normal.parent_path()) == strip(dir);
}

std::optional<std::filesystem::path> file_within(const std::filesystem::path& dir,
                                                 const std::filesystem::path& stored) {
  // Returned without looking at the disk, so the file may not exist.
  if (lies_directly_in(dir, stored)) return stored;
  if (dir.empty() || !stored.is_absolute()) return std::nullopt;
  const std::filesystem::path name = stored.lexically_normal().filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // Stored "/old/a.png" with dir "/new" gives "/new/a.png".
  std::filesystem::path namesake = dir / name;
  struct stat st {};
  // lstat does not follow a symlink, so a link of that name is refused too.
  if (::lstat(namesake.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return namesake;
}

}  // namespace tavik::store
