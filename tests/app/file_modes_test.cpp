// Every file and folder the program keeps is the user's alone, whatever the
// file-creation mask and whatever modes earlier runs left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "clipboard/capture.h"
#include "config/app_config.h"
#include "imaging/image.h"
#include "recovery/local_log.h"
#include "store/store.h"
#include "testing/temp_dir.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

// Permission bits of the path itself: lstat does not follow a symbolic link. The value for a
// missing path, 01000, equals neither 0700 nor 0600, so an absent file fails the comparison.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 01000;  // missing
  // Drops the file type but keeps the special bits: a regular file's 0100600 becomes 0600.
  return st.st_mode & 07777;
}

TEST(FileModes, UnderAnOpenMaskAndOverOpenFolders) {
  const testing::TempDir dir;
  const auto paths = store::data_paths_in(dir.path() / "app.tavik");
  // With an empty mask the system strips nothing from a requested mode, so a file created with
  // 0666 would stay 0666 and fail below. The mask belongs to the whole process, hence the saved
  // value.
  const mode_t old_mask = ::umask(0);

  // An earlier run (or the user) left the folders open and a stale
  // temporary copy of the settings.
  for (const fs::path& folder : {paths.images_dir, paths.thumbs_dir}) {
    fs::create_directories(folder);
  }
  for (const fs::path& folder :
       {paths.data_dir, paths.data_dir / "images", paths.images_dir, paths.thumbs_dir}) {
    ::chmod(folder.c_str(), 0755);
  }
  // The unnamed stream closes at the end of this statement, so the file exists before its mode is
  // changed.
  std::ofstream(config::temp_config_path(paths.config_path)) << "stale";
  ::chmod(config::temp_config_path(paths.config_path).c_str(), 0666);

  auto opened = store::Store::open_with_recovery(paths);
  ASSERT_TRUE(opened) << opened.error().message();
  // A real write gives the database something to log, as the -wal and -shm files are checked too.
  // The store stays open until the test ends, because SQLite normally removes both when the last
  // connection closes.
  ASSERT_TRUE(opened->store.upsert_clipboard_text({.text = "x", .captured_at = 1}));
  ASSERT_TRUE(config::AppConfig{}.save_to_path(paths.config_path));
  imaging::RgbaImage pixel{1, 1, {1, 2, 3, 255}};
  const auto png = *imaging::encode_png(pixel);
  const fs::path image = clipboard::original_image_path(opened->store, "h");
  const fs::path thumb = clipboard::thumb_image_path(opened->store, "h");
  ASSERT_TRUE(clipboard::write_image_files(png, image, thumb));
  const recovery::LocalLogger log(recovery::local_log_path(paths.data_dir));
  ASSERT_TRUE(log.append(recovery::LogLevel::Error, "line"));
  ::umask(old_mask);

  const std::pair<fs::path, unsigned> expected[] = {
      {paths.data_dir, 0700},
      {paths.data_dir / "images", 0700},
      {paths.images_dir, 0700},
      {paths.thumbs_dir, 0700},
      {paths.data_dir / "logs", 0700},
      {paths.database_path, 0600},
      {paths.database_path.string() + "-wal", 0600},
      {paths.database_path.string() + "-shm", 0600},
      {paths.config_path, 0600},
      {image, 0600},
      {thumb, 0600},
      {log.path(), 0600},
  };
  for (const auto& [path, mode] : expected) {
    EXPECT_EQ(mode_of(path), mode) << path;
  }
}

}  // namespace
}  // namespace tavik
