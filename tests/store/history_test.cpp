/*
 * Takes the clipboard history through its life as a caller of the store sees it: capturing,
 * searching, pinning, using, deleting and clearing, together with the image files that rows name.
 * Rows are written under capture times the tests choose, so the order by recency is fixed, and the
 * ids handed back are used to read rows again or to compare search results. The tests about files
 * place their own in and around the image folders and check which ones the store claims or
 * removes. The last test leaves the history aside and checks how prepared statements are reused.
 */
#include <algorithm>
#include <fstream>

#include "common/blake3.h"
#include "store/store_fixture.h"

namespace tavik::testing {
namespace {

namespace fs = std::filesystem;
using store::ClipboardItem;
using store::ClipboardKind;
using store::StoreError;

// The helpers note a failure without ending the test and then return an empty value, so a test may
// report further failures after the first.
class HistoryTest : public StoreTest {
 protected:
  std::string add_text(const std::string& text, int64_t at) {
    auto done = store().upsert_clipboard_text({.text = text, .captured_at = at});
    EXPECT_TRUE(done) << done.error().message();
    return done ? done->id : "";
  }
  std::string add_image(const std::string& name, int64_t at) {
    // The name serves as the image's bytes, so different names make different rows. The helper
    // writes no files itself; tests that need them create them.
    auto done = store().upsert_clipboard_image({.bytes = {name.begin(), name.end()},
                                                .image_path = store().paths().images_dir / name,
                                                .thumbnail_path = store().paths().thumbs_dir / name,
                                                .captured_at = at,
                                                .width = 3,
                                                .height = 2});
    EXPECT_TRUE(done) << done.error().message();
    return done ? done->id : "";
  }
  ClipboardItem get(const std::string& id) {
    // Two layers: the outer one fails when the query fails, the inner one is empty when no row has
    // the id. Both are checked before the item is taken out.
    auto item = store().get_clipboard_item(id);
    EXPECT_TRUE(item && *item);
    return item && *item ? **item : ClipboardItem{};
  }
  std::vector<std::string> ids(std::string_view query, std::optional<ClipboardKind> kind,
                               uint32_t limit = 100) {
    auto found = store().search_history(query, kind, limit);
    EXPECT_TRUE(found) << found.error().message();
    std::vector<std::string> out;
    if (found) {
      for (const auto& item : *found) out.push_back(item.id);
    }
    return out;
  }
};

TEST_F(HistoryTest, ATextCapturedAgainMovesUpAndKeepsItsIdentity) {
  auto first = store().upsert_clipboard_text({.text = "same",
                                              .html = "<i>one</i>",
                                              .rtf = "{\\rtf1}",
                                              .source_app = "a",
                                              .captured_at = 10});
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->inserted);
  // The hash covers the text alone, which is why later captures with other HTML or another source
  // still meet this row.
  EXPECT_EQ(first->content_hash, content_hash(std::string_view("same")));

  struct Step {
    std::optional<std::string> html;
    std::optional<std::string> source_app;
    std::optional<std::string> expected_html;
  };
  const Step steps[] = {
      {std::nullopt, "b", "<i>one</i>"},           // no new HTML: the stored one stays
      {"<i>two</i>", std::nullopt, "<i>two</i>"},  // new HTML replaces; no source clears it
  };
  int64_t at = 20;
  // The first capture leaves the count at 0 and each repeat adds one, so the steps expect 1 and
  // then 2.
  uint32_t uses = 0;
  for (const Step& step : steps) {
    auto again = store().upsert_clipboard_text(
        {.text = "same", .html = step.html, .source_app = step.source_app, .captured_at = at});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
    EXPECT_FALSE(again->inserted);
    const ClipboardItem item = get(first->id);
    EXPECT_EQ(item.used_count, ++uses);
    // Only the time of last use moves, to 20 and then 30; the creation time stays at the first
    // capture's 10.
    EXPECT_EQ(item.created_at, 10);
    EXPECT_EQ(item.last_used_at, at);
    EXPECT_EQ(item.html_content, step.expected_html);
    // Neither step sends RTF, so the stored one stays, as HTML does when none comes.
    EXPECT_EQ(item.rtf_content, "{\\rtf1}");
    // The source follows the latest capture even when it has none: "b" after the first step, empty
    // after the second.
    EXPECT_EQ(item.source_app, step.source_app);
    at += 10;
  }
  EXPECT_EQ(*store().count_clipboard_items(), 1);
}

TEST_F(HistoryTest, AnImageCapturedAgainKeepsItsFiles) {
  const std::string id = add_image("pixels", 5);
  // The same six bytes that add_image("pixels") stored, so this is a repeat although path and size
  // differ.
  auto again = store().upsert_clipboard_image({.bytes = {'p', 'i', 'x', 'e', 'l', 's'},
                                               .image_path = "/elsewhere/new.png",
                                               .source_app = "viewer",
                                               .captured_at = 9,
                                               .width = 100,
                                               .height = 100});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, id);
  EXPECT_FALSE(again->inserted);
  const ClipboardItem item = get(id);
  EXPECT_EQ(item.kind, ClipboardKind::Image);
  // The new path and the size of 100 by 100 are dropped, and the row goes on naming the file it
  // was stored with.
  EXPECT_EQ(item.image_path, (store().paths().images_dir / "pixels").string());
  EXPECT_EQ(item.width, 3u);
  EXPECT_EQ(item.byte_size, 6u);
  // An image has no search text, so a query with words in it cannot find one.
  EXPECT_EQ(item.search_text, std::nullopt);
  EXPECT_EQ(item.last_used_at, 9);
  EXPECT_EQ(item.source_app, "viewer");
  auto by_hash = store().get_clipboard_item_by_hash(item.content_hash);
  ASSERT_TRUE(by_hash && *by_hash);
  // Looking up by hash has to give the very same item as looking up by id, field by field.
  EXPECT_EQ(**by_hash, item);
}

TEST_F(HistoryTest, SearchMatchesNormalisedSubstringsInPinnedThenRecentOrder) {
  // This text and the next differ in one character, so a percent sign taken as a wildcard would
  // find both; the snake pair does the same for the underscore.
  const std::string percent = add_text("50% off", 1);
  const std::string fifty = add_text("500 off", 2);
  const std::string under = add_text("snake_case", 3);
  const std::string snake = add_text("snakeXcase", 4);
  const std::string upper = add_text("Hello WORLD", 5);
  const std::string word = add_text("oneword", 6);
  const std::string img_old = add_image("old", 7);
  const std::string img_new = add_image("new", 8);
  // Time 1 makes it the oldest image, so only its pin can bring it to the front.
  const std::string img_pinned = add_image("pinned", 1);
  ASSERT_TRUE(*store().set_clipboard_item_pinned(img_pinned, true));

  struct Case {
    std::string query;
    std::optional<ClipboardKind> kind;
    uint32_t limit;
    std::vector<std::string> expected;
  };
  // "0%" as a pattern would also match "500 off", and "e_c" would also match "snakeXcase". A
  // single space is a real query that finds the three texts with a space in them, while an empty
  // query takes every row of the kind. The limit cuts after sorting: 2 leaves the pinned image and
  // the newest.
  const Case cases[] = {
      {"0%", std::nullopt, 100, {percent}},
      {"e_c", std::nullopt, 100, {under}},
      {"\xEF\xBC\xA8\xEF\xBC\xA5LLO", std::nullopt, 100, {upper}},  // full-width "HE"
      {"world", ClipboardKind::Text, 100, {upper}},
      {"world", ClipboardKind::Image, 100, {}},
      {" ", std::nullopt, 100, {upper, fifty, percent}},
      {"", ClipboardKind::Image, 100, {img_pinned, img_new, img_old}},
      {"", ClipboardKind::Image, 2, {img_pinned, img_new}},
      {"", std::nullopt, 3, {img_pinned, img_new, img_old}},
      {"", ClipboardKind::Text, 100, {word, upper, snake, under, fifty, percent}},
      {"missing", std::nullopt, 100, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(c.query, c.kind, c.limit), c.expected) << "query '" << c.query << "'";
  }
}

TEST_F(HistoryTest, PinningAndUseReportWhatChanged) {
  const std::string id = add_text("pin me", 1);
  EXPECT_TRUE(*store().set_clipboard_item_pinned(id, true));
  EXPECT_TRUE(*store().set_clipboard_item_pinned(id, true));  // same value still updates the row
  // An unknown id is no error here: the call succeeds and answers false.
  EXPECT_FALSE(*store().set_clipboard_item_pinned("no-such-id", true));
  EXPECT_TRUE(get(id).is_pinned);

  ASSERT_TRUE(store().mark_clipboard_item_used(id, 99));
  EXPECT_EQ(get(id).last_used_at, 99);
  EXPECT_EQ(get(id).used_count, 1u);
  // Marking an unknown id succeeds too, but nothing in the checked result tells it from a real
  // use.
  EXPECT_TRUE(store().mark_clipboard_item_used("no-such-id", 5));
}

TEST_F(HistoryTest, DeletionHandsBackOnlyFilesInsideTheImageDirectories) {
  const std::string inside = add_image("inside.png", 1);
  const auto& paths = store().paths();
  // Rows naming files elsewhere: outside the data directory, below a
  // subdirectory, escaping with "..", or in the other directory.
  struct Case {
    const char* name;
    fs::path image;
    std::optional<fs::path> thumbnail;
  };
  // Both paths of a case are judged separately, each against its own folder; "swapped" has its
  // files inside the data folder and is still refused.
  const Case foreign[] = {
      {"outside", "/etc/passwd", fs::path("/etc/hosts")},
      {"escaping", paths.images_dir / ".." / ".." / "app.db", paths.thumbs_dir / ".." / "x"},
      {"nested", paths.images_dir / "sub" / "a.png", paths.thumbs_dir / "sub" / "a.webp"},
      {"swapped", paths.thumbs_dir / "a.png", paths.images_dir / "a.webp"},
      {"relative", "images/original/a.png", std::nullopt},
  };
  for (const Case& c : foreign) {
    // The two pointers give the bytes as a range, the first three letters of the name. These
    // differ from case to case, so each case gets a row of its own.
    auto row = store().upsert_clipboard_image(
        {.bytes = {c.name, c.name + 3}, .image_path = c.image, .thumbnail_path = c.thumbnail});
    ASSERT_TRUE(row);
    const ClipboardItem item = get(row->id);
    // The row is stored with the path it was given; the refusal comes when a file is asked for.
    EXPECT_EQ(store().image_file(item), std::nullopt) << c.name;
    EXPECT_EQ(store().thumbnail_file(item), std::nullopt) << c.name;
    auto deleted = store().delete_clipboard_item(row->id);
    ASSERT_TRUE(deleted);
    // The row goes all the same. The empty paths below tell the caller that there is no file to
    // remove.
    EXPECT_TRUE(deleted->deleted) << c.name;
    EXPECT_EQ(deleted->image_path, std::nullopt) << c.name;
    EXPECT_EQ(deleted->thumbnail_path, std::nullopt) << c.name;
  }

  EXPECT_EQ(store().image_file(get(inside)), paths.images_dir / "inside.png");
  auto deleted = store().delete_clipboard_item(inside);
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->deleted);
  EXPECT_EQ(deleted->image_path, paths.images_dir / "inside.png");
  EXPECT_EQ(deleted->thumbnail_path, paths.thumbs_dir / "inside.png");

  // Deleting twice is not a failure: the second call answers with deleted set to false and without
  // paths.
  auto missing = store().delete_clipboard_item(inside);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->deleted);
  EXPECT_EQ(missing->image_path, std::nullopt);
}

TEST_F(HistoryTest, RowsOfAMovedDataFolderUseTheFilesOfTheCurrentOne) {
  const auto& p = store().paths();
  auto touch = [](const fs::path& file) { std::ofstream(file) << "x"; };
  // Stored by a run whose data folder lay elsewhere (another home, or the
  // same folder through another path).
  const fs::path before = "/home/before/.local/share/app.tavik/images";
  auto moved = store().upsert_clipboard_image({.bytes = {'m'},
                                               .image_path = before / "original" / "m.png",
                                               .thumbnail_path = before / "thumb" / "m.webp"});
  auto gone = store().upsert_clipboard_image({.bytes = {'g'},
                                              .image_path = before / "original" / "g.png",
                                              .thumbnail_path = before / "thumb" / "g.webp"});
  ASSERT_TRUE(moved && gone);
  touch(p.images_dir / "m.png");
  touch(p.thumbs_dir / "m.webp");
  // Namesakes that are no regular files are not taken.
  fs::create_directories(p.images_dir / "g.png");
  // The link's target is a regular file, so a check that follows links would wrongly take this as
  // the thumbnail.
  fs::create_symlink(p.images_dir / "m.png", p.thumbs_dir / "g.webp");

  const ClipboardItem item = get(moved->id);
  // The path read back is the one in the current folder, found by the file's name alone.
  EXPECT_EQ(item.image_path, (p.images_dir / "m.png").string());
  EXPECT_EQ(item.thumbnail_path, (p.thumbs_dir / "m.webp").string());
  // The lookup by hash and the search below must show the same changed paths as the lookup by id.
  EXPECT_EQ(**store().get_clipboard_item_by_hash(item.content_hash), item);
  auto listed = store().search_history("", std::nullopt, 10);
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::count(listed->begin(), listed->end(), item), 1);
  EXPECT_EQ(store().image_file(item), p.images_dir / "m.png");
  // The row keeps the path it was stored with.
  EXPECT_EQ(query_int("SELECT count(*) FROM clipboard_items WHERE image_path = '" +
                      (before / "original" / "m.png").string() + "'"),
            1);

  const ClipboardItem without = get(gone->id);
  // With no usable namesake the item shows its stored paths unchanged, but the store hands out no
  // file for them.
  EXPECT_EQ(without.image_path, (before / "original" / "g.png").string());
  EXPECT_EQ(without.thumbnail_path, (before / "thumb" / "g.webp").string());
  EXPECT_EQ(store().image_file(without), std::nullopt);
  EXPECT_EQ(store().thumbnail_file(without), std::nullopt);

  auto deleted = store().delete_clipboard_item(moved->id);
  ASSERT_TRUE(deleted);
  // The deletion reports the files of the current folder, so passing its result on removes those
  // and not the paths in the row.
  EXPECT_EQ(deleted->image_path, p.images_dir / "m.png");
  EXPECT_EQ(deleted->thumbnail_path, p.thumbs_dir / "m.webp");
  store().remove_item_files(*deleted);
  EXPECT_FALSE(fs::exists(p.images_dir / "m.png"));
  EXPECT_FALSE(fs::exists(p.thumbs_dir / "m.webp"));
}

TEST_F(HistoryTest, RemovingItemFilesLeavesForeignFilesAlone) {
  const auto& paths = store().paths();
  const fs::path own = paths.images_dir / "own.png";
  const fs::path foreign = dir_.path() / "precious.txt";
  std::ofstream(own) << "png";
  std::ofstream(foreign) << "keep";
  // The flag says deleted here as well, so it is the file's place outside the image folders that
  // protects it.
  store().remove_item_files(
      {.image_path = foreign, .thumbnail_path = std::nullopt, .deleted = true});
  // The thumbnail does not exist, and that must not keep the image from being removed.
  store().remove_item_files(
      {.image_path = own, .thumbnail_path = paths.thumbs_dir / "gone.webp", .deleted = true});
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_FALSE(fs::exists(own));
}

TEST_F(HistoryTest, StrayImageFilesGoByTheirNamesAndEverythingElseStays) {
  // Names images/original/kept.png and images/thumb/kept.png.
  const std::string hash = get(add_image("kept.png", 1)).content_hash;
  const auto& p = store().paths();
  auto touch = [](const fs::path& file) { std::ofstream(file) << "x"; };
  // 64 lower-case hex digits, the form of a content hash. Such a name counts as the program's own
  // with .png among the images, .webp among the thumbnails, or .tmp in either folder.
  const std::string other(64, 'c'), unfinished(64, 'b');
  // Named by the row: by its stored paths, or by its content hash.
  const fs::path kept[] = {p.images_dir / "kept.png", p.thumbs_dir / "kept.png",
                           p.images_dir / (hash + ".png"), p.thumbs_dir / (hash + ".webp")};
  // Names this program writes: temporary files of unfinished writes, and
  // images and thumbnails of no row.
  const fs::path stray[] = {p.images_dir / (unfinished + ".tmp"), p.images_dir / (other + ".png"),
                            p.thumbs_dir / (unfinished + ".tmp"), p.thumbs_dir / (other + ".webp"),
                            p.images_dir / (hash + ".tmp")};
  // Names it never writes there: the user's files.
  const fs::path foreign[] = {p.images_dir / "orphan.png",
                              p.images_dir / "0a1b.tmp",
                              p.thumbs_dir / "orphan.webp",
                              p.images_dir / (other + ".webp"),
                              p.thumbs_dir / (other + ".png"),
                              p.images_dir / (std::string(64, 'C') + ".png"),
                              p.images_dir / (std::string(63, 'c') + ".png")};
  for (const auto& file : kept) touch(file);
  // The last of these carries the hash of a living row, and it goes nevertheless: a .tmp file
  // belongs to no row.
  for (const auto& file : stray) touch(file);
  // Each name misses the pattern in one way: no hash, too few digits, the other folder's
  // extension, capital letters, or 63 digits where 64 are needed.
  for (const auto& file : foreign) touch(file);
  fs::create_directories(p.images_dir / "folder");
  // Lies one level above the image folders, where the sweep must not reach; it is also the target
  // of the link below.
  touch(p.data_dir / "beside.png");
  // A link with a leftover's name is not this program's file either.
  const fs::path link = p.images_dir / (std::string(64, 'd') + ".png");
  fs::create_symlink(p.data_dir / "beside.png", link);

  auto removed = store().remove_stray_image_files();
  ASSERT_TRUE(removed) << removed.error().message();
  // One entry for each folder, images first. The five stray files split into three and two.
  ASSERT_EQ(removed->size(), 2u);
  EXPECT_EQ((*removed)[0].folder, p.images_dir);
  EXPECT_EQ((*removed)[0].removed, 3u);
  EXPECT_EQ((*removed)[1].folder, p.thumbs_dir);
  EXPECT_EQ((*removed)[1].removed, 2u);
  // Ties the two counts to the list above, so a stray file added there has to be counted here too.
  EXPECT_EQ((*removed)[0].removed + (*removed)[1].removed, std::size(stray));
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  for (const auto& file : stray) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : foreign) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::is_directory(p.images_dir / "folder"));
  EXPECT_TRUE(fs::exists(p.data_dir / "beside.png"));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(HistoryTest, ClearingRemovesPinnedRowsAndReportsEveryRow) {
  add_text("a", 1);
  const std::string pinned = add_text("b", 2);
  add_image("c", 3);
  ASSERT_TRUE(*store().set_clipboard_item_pinned(pinned, true));
  // Snippets must outlive the clearing of the history, which the last check of this test confirms.
  ASSERT_TRUE(store().create_snippet({.title = "s", .content = "kept", .now = 1}));
  auto cleared = store().clear_clipboard_items();
  ASSERT_TRUE(cleared);
  // Two texts and an image; the pinned text is among them, as a pin does not protect a row from
  // clearing.
  EXPECT_EQ(cleared->size(), 3u);
  int with_files = 0;
  for (const auto& result : *cleared) {
    EXPECT_TRUE(result.deleted);
    // The bool adds 1 for a result that names an image file, which is only the image's.
    with_files += result.image_path.has_value();
  }
  EXPECT_EQ(with_files, 1);
  EXPECT_EQ(*store().count_clipboard_items(), 0);
  EXPECT_EQ(*store().count_snippets(), 1);
}

TEST_F(HistoryTest, ARowThatCannotBeReadFailsTheWholeQuery) {
  add_text("good", 1);
  const std::string bad = add_text("bad", 2);
  // The percent sign marks the place of the id. Each statement leaves a value its field cannot
  // take: a negative count, words for numbers, bytes for text, and 4294967296, which is one more
  // than 32 unsigned bits can hold.
  const char* damage[] = {
      "UPDATE clipboard_items SET used_count = -1 WHERE id = '%'",
      "UPDATE clipboard_items SET is_pinned = 'yes' WHERE id = '%'",
      "UPDATE clipboard_items SET width = 4294967296 WHERE id = '%'",
      "UPDATE clipboard_items SET created_at = 'soon' WHERE id = '%'",
      "UPDATE clipboard_items SET text_content = x'00ff' WHERE id = '%'",
  };
  for (const char* sql : damage) {
    // The savepoint undoes the damage at the end of the round, so each statement meets a sound row
    // and its failure is its own.
    exec("SAVEPOINT s");
    std::string statement(sql);
    // Replaces the first percent sign only, which is enough as each statement has just one.
    statement.replace(statement.find('%'), 1, bad);
    exec(statement);
    // The good row could be read, but the search must not return it alone as if the answer were
    // complete.
    auto found = store().search_history("", std::nullopt, 10);
    ASSERT_FALSE(found) << sql;
    EXPECT_EQ(found.error().kind, StoreError::Kind::SqliteOperation);
    // rfind from position 0 can only match at the start, so this checks that the message begins
    // with the prefix.
    EXPECT_EQ(found.error().message().rfind("sqlite operation failed: ", 0), 0u);
    // ROLLBACK TO undoes the change but leaves the savepoint open; RELEASE closes it, so the next
    // round can open its own.
    exec("ROLLBACK TO s; RELEASE s");
  }
  // Both rows can be read again, which shows that the failures left nothing behind.
  EXPECT_EQ(ids("", std::nullopt).size(), 2u);
}

}  // namespace
}  // namespace tavik::testing

namespace tavik::testing {
namespace {

// A prepared statement may only be reused for the same SQL text. If the address decided, the
// second query could get the first one's statement and count the wrong table.
TEST_F(StoreTest, StatementsAreReusedByTextNotByAddress) {
  ASSERT_TRUE(store().upsert_clipboard_text({.text = "one", .captured_at = 1}));
  ASSERT_TRUE(store().create_snippet({.title = "a", .content = "1", .now = 1}));
  ASSERT_TRUE(store().create_snippet({.title = "b", .content = "2", .now = 1}));
  // Texts built at run time, likely at the same address one after the other.
  const std::pair<const char*, int64_t> tables[] = {{"clipboard_items", 1}, {"snippets", 2}};
  // The counts differ, 1 and 2, so a mixed-up statement shows in the number.
  for (const auto& [table, expected] : tables) {
    // The string dies at the end of each round, which frees its memory for the next one.
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    EXPECT_EQ(*store::count_rows(store().connection(), sql), expected) << table;
  }
}

}  // namespace
}  // namespace tavik::testing
