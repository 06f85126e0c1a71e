/*
 * Runs retention on a real store, where an image is a database row plus an image file and a
 * thumbnail, and checks that rows, files and the returned plan agree. The fixture adds such images
 * with chosen capture times, which decide what goes first. A row that the database refuses to
 * delete stops the run, while a file that cannot be removed is only reported.
 */
#include <fstream>

#include "store/store_fixture.h"

namespace tavik::testing {
namespace {

namespace fs = std::filesystem;

class ApplyRetentionTest : public StoreTest {
 protected:
  // The name doubles as the image's bytes, so images differ in content and sizes are easy to
  // predict: "old" counts 3 bytes. Returns the row's id, or an empty string after recording a
  // failure.
  std::string add_image(const std::string& name, int64_t at) {
    const auto& paths = store().paths();
    std::ofstream(paths.images_dir / (name + ".png")) << name;
    std::ofstream(paths.thumbs_dir / (name + ".webp")) << name;
    auto done =
        store().upsert_clipboard_image({.bytes = {name.begin(), name.end()},
                                        .image_path = paths.images_dir / (name + ".png"),
                                        .thumbnail_path = paths.thumbs_dir / (name + ".webp"),
                                        .captured_at = at});
    EXPECT_TRUE(done);
    return done ? done->id : "";
  }
  // True if either file is left. A false result thus proves that both are gone, while a true one
  // proves only that one remains.
  bool has_files(const std::string& name) {
    return fs::exists(store().paths().images_dir / (name + ".png")) ||
           fs::exists(store().paths().thumbs_dir / (name + ".webp"));
  }
};

TEST_F(ApplyRetentionTest, DeletesPlannedRowsAndTheirFiles) {
  add_image("old", 1);
  add_image("new", 2);
  ASSERT_TRUE(store().upsert_clipboard_text({.text = "t", .captured_at = 3}));
  // Ten texts, one image, 1 GiB and no age limit: "new" takes the only image place, so "old" is
  // the one to go.
  const retention::RetentionLimits limits{10, 1, 1ull << 30, 0};

  auto preview = store().preview_retention(limits, 10);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->image_count, 1u);
  EXPECT_EQ(preview->image_bytes, 3u);
  EXPECT_EQ(*store().count_clipboard_items(), 3);  // a preview changes nothing

  auto applied = store().apply_retention(limits, 10);
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, *preview);
  EXPECT_EQ(*store().count_clipboard_items(), 2);
  EXPECT_FALSE(has_files("old"));
  EXPECT_TRUE(has_files("new"));
}

TEST_F(ApplyRetentionTest, StopsAtTheFirstFailedDeletion) {
  // With no images allowed they go newest first: "first", "second", "last".
  add_image("last", 1);
  const std::string second = add_image("second", 2);
  const std::string first = add_image("first", 3);
  // SQLite runs the trigger before deleting this one row, and RAISE(ABORT) makes the statement
  // fail with the given text.
  exec("CREATE TRIGGER refuse BEFORE DELETE ON clipboard_items WHEN old.id = '" + second +
       "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");

  auto applied = store().apply_retention({10, 0, 1ull << 30, 0}, 10);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(), "sqlite operation failed: refused");
  EXPECT_FALSE(*store().get_clipboard_item(first));
  EXPECT_FALSE(has_files("first"));
  // The files of the refused row are still there, so a failed row deletion must not cost the image
  // its files.
  EXPECT_TRUE(has_files("second"));
  EXPECT_TRUE(has_files("last"));
  EXPECT_EQ(*store().count_clipboard_items(), 2);
}

TEST_F(ApplyRetentionTest, AFileThatCannotBeRemovedIsReportedAndTheRunGoesOn) {
  add_image("stuck", 1);
  add_image("later", 2);
  // A non-empty directory where the image file should be.
  const fs::path stuck = store().paths().images_dir / "stuck.png";
  // Removing a path also works on an empty directory, so the file inside is what makes the later
  // removal fail.
  fs::remove(stuck);
  fs::create_directory(stuck);
  std::ofstream(stuck / "inner") << "x";

  ::testing::internal::CaptureStderr();
  auto applied = store().apply_retention({10, 0, 1ull << 30, 0}, 10);
  // Ends the capture before the first ASSERT, which could otherwise leave the test with stderr
  // still redirected.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->delete_ids.size(), 2u);
  EXPECT_EQ(printed.rfind(
                "Failed to remove retained clipboard image file \"" + stuck.string() + "\": ", 0),
            0u)
      << printed;
  EXPECT_FALSE(has_files("later"));
  EXPECT_FALSE(fs::exists(store().paths().thumbs_dir / "stuck.webp"));
}

}  // namespace
}  // namespace tavik::testing
