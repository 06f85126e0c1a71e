/*
 * Runs the store's opening path against real SQLite files in a temporary directory and checks the
 * outcome: a fresh schema, a migrated one, an error, or a new database beside the old one moved
 * away. The fixture supplies the paths and a database of 400 rows, while the free helpers read or
 * change the file without the store, as raw bytes or over a plain connection. Most tests build a
 * file, let the store go out of scope, alter the file and open it again. The table of damages
 * serves both the recovery test and the early-check test, so a new entry runs in both.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <regex>

#include "common/time.h"
#include "store/early_check.h"
#include "store/store_fixture.h"

namespace tavik::testing {
namespace {

namespace fs = std::filesystem;
using store::DataPaths;
using store::Store;
using store::StoreError;

// A file that cannot be opened comes back as an empty string, not as a failure.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncation leaves the file exactly as long as `bytes`, even when the old content was longer. A
// missing file is created, a missing parent directory is not.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

unsigned mode_of(const fs::path& path) {
  // Zeroed so that a path that cannot be examined yields mode 0, which matches neither 0700 nor
  // 0600.
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Drops the file type bits: a directory with st_mode 040700 gives 0700.
  return st.st_mode & 0777;
}

// Runs statements on the database file with a plain connection.
void raw_exec(const fs::path& db, const std::string& sql) {
  // Without SQLITE_OPEN_CREATE a wrong path is an error instead of a new empty database. A failed
  // ASSERT_ here returns from this helper only, and the calling test goes on.
  auto conn = store::Connection::open(db, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn);
  auto done = conn->execute_batch(sql);
  ASSERT_TRUE(done) << done.error().message;
}

// The ASSERT_ macros need a void function, hence EXPECT_ here. The SQL has to give at least one
// row with an integer in its first column.
int64_t raw_int(const fs::path& db, const std::string& sql) {
  auto conn = store::Connection::open(db, SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(conn);
  auto stmt = conn->prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().message;
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  return *stmt->integer(0);
}

// Gives the names in the table's column order, so comparing with a list checks the order too.
// SQLite returns no rows for an unknown table, which gives an empty list.
std::vector<std::string> column_names(Store& store, const std::string& table) {
  auto stmt = store.connection().prepare("SELECT name FROM pragma_table_info('" + table + "')");
  std::vector<std::string> names;
  while (*stmt->step()) names.push_back(*stmt->text(0));
  return names;
}

class OpenTest : public ::testing::Test {
 protected:
  // Neither "deep" nor "data" exists at first, so opening has to create a parent directory as
  // well.
  DataPaths paths() { return store::data_paths_in(dir_.path() / "deep" / "data"); }

  // A database with enough rows for several table and index pages, closed
  // so that everything is in the main file.
  void populate() {
    auto opened = Store::open_with_recovery(paths());
    ASSERT_TRUE(opened) << opened.error().message();
    for (int i = 0; i < 400; ++i) {
      // The number keeps the texts distinct, and the early-check test counts on finding all 400.
      // Each text has 186 to 188 bytes, 75,090 in all, which takes at least 19 pages of 4096
      // bytes.
      auto done = opened->store.upsert_clipboard_text(
          {.text = "item " + std::to_string(i) + std::string(180, 'x'), .captured_at = i});
      ASSERT_TRUE(done);
    }
  }

  // New for each test, since gtest builds a fixture object per test. Loops inside one test have to
  // clear the data directory themselves.
  TempDir dir_;
};

TEST_F(OpenTest, CreatesPrivateLayoutAndCurrentSchema) {
  auto opened = Store::open_with_recovery(paths());
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_FALSE(opened->recovery);
  Store& store = opened->store;
  const DataPaths p = paths();
  for (const fs::path& dir :
       {p.data_dir, p.data_dir.parent_path(), p.data_dir / "images", p.images_dir, p.thumbs_dir}) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  }
  // The write makes sure that the WAL and its shared-memory file exist. The store must still be
  // open for the checks below, because SQLite removes both files when the last connection closes
  // cleanly.
  ASSERT_TRUE(store.upsert_clipboard_text({.text = "hello", .captured_at = 1}));
  for (const fs::path& file : {p.database_path, fs::path(p.database_path.string() + "-wal"),
                               fs::path(p.database_path.string() + "-shm")}) {
    EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(mode_of(file), 0600u) << file;
  }

  // The journal mode is kept in the file, but foreign_keys and busy_timeout belong to a
  // connection, so these are asked over the store's own one.
  auto stmt = store.connection().prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(*stmt->text(0), "wal");
  auto fk = store.connection().prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(*fk->step());
  EXPECT_EQ(*fk->integer(0), 1);
  auto busy = store.connection().prepare("PRAGMA busy_timeout");
  ASSERT_TRUE(*busy->step());
  EXPECT_EQ(*busy->integer(0), 5000);
  auto version = store.connection().prepare("PRAGMA user_version");
  ASSERT_TRUE(*version->step());
  EXPECT_EQ(*version->integer(0), 3);

  // Compared in order: a column added to the schema has to be entered here at its place in the
  // table, not just anywhere.
  EXPECT_EQ(column_names(store, "clipboard_items"),
            (std::vector<std::string>{"id", "kind", "text_content", "search_text", "image_path",
                                      "thumbnail_path", "width", "height", "byte_size",
                                      "content_hash", "source_app", "created_at", "last_used_at",
                                      "used_count", "is_pinned", "html_content", "rtf_content"}));
  EXPECT_EQ(
      column_names(store, "snippets"),
      (std::vector<std::string>{"id", "title", "content", "search_text", "group_name", "created_at",
                                "updated_at", "used_count", "is_pinned", "is_secret"}));
  // The name filter leaves out the sqlite_autoindex entries that SQLite makes for itself, and the
  // inner sort gives the joined string a fixed order.
  auto indexes = store.connection().prepare(
      "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
      "AND name LIKE 'idx_%' ORDER BY name)");
  ASSERT_TRUE(*indexes->step());
  EXPECT_EQ(*indexes->text(0),
            "idx_clipboard_hash idx_clipboard_kind_order idx_clipboard_order idx_clipboard_search "
            "idx_snippets_order idx_snippets_search");
}

TEST_F(OpenTest, MigratesOlderSchemasAndKeepsTheirRows) {
  struct Case {
    const char* name;
    const char* downgrade;  // turns a current database into the old one
    // The user_version expected in the file afterwards, whether or not the opening succeeded.
    int64_t version_after;
    bool opens;
  };
  const Case cases[] = {
      {"version 1",
       "ALTER TABLE clipboard_items DROP COLUMN html_content;"
       "ALTER TABLE clipboard_items DROP COLUMN rtf_content;"
       "ALTER TABLE snippets DROP COLUMN is_secret; PRAGMA user_version = 1;",
       3, true},
      {"version 2", "ALTER TABLE snippets DROP COLUMN is_secret; PRAGMA user_version = 2;", 3,
       true},
      // Step 2 commits, step 3 fails (the column is there already) and is
      // rolled back: the next start resumes from version 2.
      {"failing step",
       "ALTER TABLE clipboard_items DROP COLUMN html_content;"
       "ALTER TABLE clipboard_items DROP COLUMN rtf_content; PRAGMA user_version = 1;",
       2, false},
      // A negative version runs step 1 over existing tables, which fails.
      {"negative version", "PRAGMA user_version = -1;", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case, so that no file from an earlier one is met.
    TempDir dir;
    const DataPaths p = store::data_paths_in(dir.path());
    {
      // The block ends the store's life before the downgrade, which changes the schema over
      // another connection.
      auto opened = Store::open_with_recovery(p);
      ASSERT_TRUE(opened);
      ASSERT_TRUE(opened->store.upsert_clipboard_text(
          {.text = "kept", .html = "<b>kept</b>", .source_app = "app", .captured_at = 7}));
      ASSERT_TRUE(opened->store.create_snippet({.title = "t", .content = "c", .now = 5}));
    }
    raw_exec(p.database_path, c.downgrade);

    auto reopened = Store::open_with_recovery(p);
    EXPECT_EQ(reopened.has_value(), c.opens);
    if (!reopened) {
      // A migration that fails is reported as an SQLite error and is not treated as damage. The
      // file stays at its path, where the next line reads the version it was left at.
      EXPECT_EQ(reopened.error().kind, StoreError::Kind::SqliteOperation);
      EXPECT_EQ(raw_int(p.database_path, "PRAGMA user_version"), c.version_after);
      continue;
    }
    EXPECT_FALSE(reopened->recovery);
    Store& store = reopened->store;
    auto item = store.search_history("kept", std::nullopt, 10);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->size(), 1u);
    EXPECT_EQ((*item)[0].source_app, "app");
    EXPECT_EQ((*item)[0].created_at, 7);
    // Only this downgrade dropped html_content, and the stored "<b>kept</b>" went with it. The
    // migration brings the column back empty, so the value reads as null.
    if (std::string(c.name) == "version 1") {
      EXPECT_EQ((*item)[0].html_content, std::nullopt);
    }
    auto snippets = store.search_snippets("", 10);
    ASSERT_TRUE(snippets);
    ASSERT_EQ(snippets->size(), 1u);
    // The column was dropped by the downgrade, so this is the value that the migration gives to
    // rows already there.
    EXPECT_FALSE((*snippets)[0].is_secret);
    EXPECT_EQ(raw_int(p.database_path, "PRAGMA user_version"), c.version_after);
  }
}

TEST_F(OpenTest, RefusesANewerSchemaAndLeavesItAlone) {
  const DataPaths p = paths();
  // The returned store is a temporary and is gone after this statement. That matters because
  // SQLite needs sole access to the file to leave WAL mode below.
  ASSERT_TRUE(Store::open_with_recovery(p));
  // A newer program's database in the rollback journal mode.
  raw_exec(p.database_path,
           "PRAGMA journal_mode = DELETE; PRAGMA user_version = 4; CREATE TABLE future (x);");
  const std::string before = read_bytes(p.database_path);
  // Guards the look at byte 18 in the next line.
  ASSERT_GT(before.size(), 19u);
  ASSERT_EQ(before[18], 1);  // the header's write version: 1 rollback, 2 WAL
  auto opened = Store::open_with_recovery(p);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, StoreError::Kind::UnsupportedSchemaVersion);
  EXPECT_EQ(opened.error().message(),
            "database schema version 4 is newer than supported version 3");
  // Not a byte written: no switch to WAL, no companion files.
  EXPECT_EQ(read_bytes(p.database_path), before);
  EXPECT_FALSE(fs::exists(p.database_path.string() + "-wal"));
  EXPECT_FALSE(fs::exists(p.database_path.string() + "-shm"));
  // Asked only after the byte comparison and the checks for companions, since this opens the file
  // with a connection of its own.
  EXPECT_EQ(raw_int(p.database_path, "PRAGMA user_version"), 4);
  EXPECT_EQ(raw_int(p.database_path, "SELECT count(*) FROM future"), 0);
}

// Damage applied to a closed, populated database file.
struct Damage {
  const char* name;
  // A plain function pointer, so an entry's lambda cannot capture anything.
  void (*apply)(const fs::path& db);
};

// SQLite numbers pages from 1, so the page starts at byte (page - 1) * kPage: page 5 at 16384. The
// lookup needs a readable schema and must come before the damage.
int64_t root_page(const fs::path& db, const std::string& name) {
  return raw_int(db, "SELECT rootpage FROM sqlite_master WHERE name = '" + name + "'");
}

// Changes bytes in place and never makes the file longer; a range past the end fails the assertion
// before anything is written.
void overwrite(const fs::path& db, size_t offset, size_t length, char byte) {
  std::string bytes = read_bytes(db);
  ASSERT_LE(offset + length, bytes.size());
  for (size_t i = 0; i < length; ++i) bytes[offset + i] = byte;
  write_bytes(db, bytes);
}

// Page offsets are computed from this, so it has to equal the page size of the databases that the
// store creates.
constexpr size_t kPage = 4096;

// The order counts, as a test below picks entry 3 by index. The truncation cuts inside a page:
// 40960 bytes become 20580, which is no multiple of 4096. The last entry starts at offset 100 to
// spare the file header, so the file still presents itself as SQLite while the b-tree header of
// its first page is overwritten.
const Damage kDamages[] = {
    {"random bytes",
     [](const fs::path& db) {
       // The fixed seed gives the same bytes in each run.
       std::mt19937 rng(42);
       std::string bytes(3 * kPage, '\0');
       for (char& c : bytes) c = static_cast<char>(rng());
       write_bytes(db, bytes);
     }},
    {"flipped index page",
     [](const fs::path& db) {
       const auto page = root_page(db, "idx_clipboard_hash");
       std::string bytes = read_bytes(db);
       // XOR with a nonzero value changes each byte it touches, whatever was there. The first 16
       // bytes stay, and with them the b-tree page header of 8 or 12 bytes, so the harm lies in
       // the cell pointers and cells of the index while the table's own pages are untouched.
       for (size_t i = 16; i < kPage; ++i) bytes[(page - 1) * kPage + i] ^= 0x5a;
       write_bytes(db, bytes);
     }},
    {"damaged first data page",
     [](const fs::path& db) {
       // This is the table's root page. Its first byte is the page type, for which SQLite knows
       // only 2, 5, 10 and 13, so 0xee cannot pass for one.
       overwrite(db, (root_page(db, "clipboard_items") - 1) * kPage, 64, '\xee');
     }},
    {"truncated file",
     [](const fs::path& db) { fs::resize_file(db, fs::file_size(db) / 2 + 100); }},
    {"damaged schema page", [](const fs::path& db) { overwrite(db, 100, 200, '\x7f'); }},
};

TEST_F(OpenTest, DamagedFilesAreMovedAsideAndANewDatabaseStarts) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    // Also clears away the file that the previous round moved aside.
    fs::remove_all(paths().data_dir);
    populate();
    const fs::path db = paths().database_path;
    // The damage goes into the main file only. Pages left in a WAL could hide it, as SQLite reads
    // those in preference.
    ASSERT_FALSE(fs::exists(db.string() + "-wal"));
    damage.apply(db);
    // Kept to show that the file is moved exactly as it was found, with no repair tried on it
    // first.
    const std::string damaged = read_bytes(db);

    const uint64_t before = now_unsigned_millis();
    auto opened = Store::open_with_recovery(paths());
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE(opened->recovery);
    const auto& moved = opened->recovery->quarantined_paths;
    ASSERT_EQ(moved.size(), 1u);
    const std::string name = moved[0].filename().string();
    std::smatch match;
    // The digits are a time in milliseconds, which the next check compares with the clock read
    // just before opening.
    ASSERT_TRUE(std::regex_match(name, match, std::regex(R"(app\.db\.corrupt\.(\d+))"))) << name;
    EXPECT_GE(std::stoull(match[1]), before);
    EXPECT_EQ(moved[0].parent_path(), db.parent_path());
    EXPECT_EQ(read_bytes(moved[0]), damaged);

    Store& store = opened->store;
    EXPECT_EQ(*store.count_clipboard_items(), 0);
    EXPECT_TRUE(store.upsert_clipboard_text({.text = "after", .captured_at = 1}));
    // Read over a second connection while the store is still open, which WAL mode allows.
    EXPECT_EQ(raw_int(db, "PRAGMA user_version"), 3);
  }
}

// The integrity check begun early, while the toolkit starts, stands for the
// opening's own only when it found the very files that are opened sound.
TEST_F(OpenTest, AnEarlyCheckStandsOnlyForTheSoundFilesItChecked) {
  const fs::path db = paths().database_path;
  {
    SCOPED_TRACE("sound and unchanged");
    fs::remove_all(paths().data_dir);
    populate();
    // Its own connection leaves an empty "-wal" file behind, which changes nothing.
    store::begin_early_integrity_check(db);
    EXPECT_TRUE(store::take_early_integrity_ok(db));
    EXPECT_FALSE(store::take_early_integrity_ok(db));  // given once
    // The first answer has been used up above, so a second check is begun and left for the opening
    // to find.
    store::begin_early_integrity_check(db);
    auto opened = Store::open_with_recovery(paths());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_FALSE(opened->recovery);
    EXPECT_EQ(*opened->store.count_clipboard_items(), 400);
  }
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(std::string("damaged before the check: ") + damage.name);
    fs::remove_all(paths().data_dir);
    populate();
    damage.apply(db);
    store::begin_early_integrity_check(db);
    // Here the check's answer is looked at directly. Taking it uses it up, so another check is
    // begun and the opening below still meets one, as for the other damages.
    if (damage.name == std::string("random bytes")) {
      EXPECT_FALSE(store::take_early_integrity_ok(db));
      store::begin_early_integrity_check(db);
    }
    auto opened = Store::open_with_recovery(paths());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_TRUE(opened->recovery);
  }
  {
    SCOPED_TRACE("damaged after a sound check");
    fs::remove_all(paths().data_dir);
    populate();
    store::begin_early_integrity_check(db);
    // `compare` gives 0 for equal strings, so this passes only while entry 3 is the truncation,
    // and fails if the table is reordered.
    ASSERT_FALSE(std::string(kDamages[3].name).compare("truncated file"));
    kDamages[3].apply(db);
    // The check was begun on the longer file, so its answer must not spare the opening its own
    // look at the shortened one.
    auto opened = Store::open_with_recovery(paths());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_TRUE(opened->recovery);
  }
}

TEST_F(OpenTest, AVersionThatClaimsTablesItLacksIsRecoveredLikeDamage) {
  struct Case {
    const char* name;
    const char* sql;
  };
  // In these files user_version promises more than the schema holds. The third case leaves the
  // version at the 3 it was created with. Unlike the failing migrations above, which end in an
  // error, these have to end in a new database.
  const Case cases[] = {
      {"version 3 and no tables at all", "PRAGMA user_version = 3;"},
      {"version 3 without snippets", "DROP TABLE snippets; PRAGMA user_version = 3;"},
      {"version 3 without the rich-text columns",
       "ALTER TABLE clipboard_items DROP COLUMN rtf_content;"},
      {"version 2 and no tables at all", "PRAGMA user_version = 2;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths().data_dir);
    const fs::path db = paths().database_path;
    // The name decides how the file is made, so a new case without tables needs "no tables" in its
    // name. Otherwise its SQL runs on a complete database.
    if (std::string_view(c.name).find("no tables") != std::string_view::npos) {
      // The store has not run yet in this branch, so the directory has to be made by hand.
      fs::create_directories(db.parent_path());
      auto conn = store::Connection::open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->execute_batch(c.sql));
    } else {
      ASSERT_TRUE(Store::open_with_recovery(paths()));
      raw_exec(db, c.sql);
    }
    auto opened = Store::open_with_recovery(paths());
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE(opened->recovery);
    ASSERT_EQ(opened->recovery->quarantined_paths.size(), 1u);
    EXPECT_TRUE(fs::exists(opened->recovery->quarantined_paths[0]));
    // The new database takes writes.
    EXPECT_TRUE(opened->store.upsert_clipboard_text({.text = "after", .captured_at = 1}));
    EXPECT_TRUE(opened->store.create_snippet({.title = "t", .content = "c"}));
  }
}

TEST_F(OpenTest, ExistingFoldersAreClosedToOthers) {
  // With a mask of 0, folders get exactly the modes asked for, so a strict umask in the
  // environment cannot make the test pass. The mask belongs to the whole process and is put back
  // before `opened` is asserted, as a failed ASSERT_ would return first.
  const mode_t old_mask = ::umask(0);
  const DataPaths p = paths();
  // create_directories makes missing parents too, so "images" is there when the next loop changes
  // its mode.
  for (const fs::path& dir : {p.data_dir, p.images_dir, p.thumbs_dir}) fs::create_directories(dir);
  for (const fs::path& dir : {p.data_dir, p.data_dir / "images", p.images_dir, p.thumbs_dir}) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  }
  auto opened = Store::open_with_recovery(p);
  ::umask(old_mask);
  ASSERT_TRUE(opened) << opened.error().message();
  for (const fs::path& dir : {p.data_dir, p.data_dir / "images", p.images_dir, p.thumbs_dir}) {
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  }
}

TEST_F(OpenTest, QuarantineMovesCompanionFilesWithOneStamp) {
  const DataPaths p = paths();
  fs::create_directories(p.data_dir);
  // The contents are mere markers that show which file went where. The move is called directly
  // here, with no opening that would have to read them.
  write_bytes(p.database_path, "db");
  write_bytes(p.database_path.string() + "-wal", "wal");
  write_bytes(p.database_path.string() + "-shm", "shm");

  auto moved = store::quarantine_database_files(p.database_path);
  ASSERT_TRUE(moved) << moved.error().message();
  ASSERT_EQ(moved->size(), 3u);
  const std::string first = (*moved)[0].string();
  // Takes the last dot along: "app.db.corrupt.1700" gives ".1700", so the names below are joined
  // without another dot.
  const std::string stamp = first.substr(first.rfind('.'));
  EXPECT_EQ((*moved)[0], p.data_dir / ("app.db.corrupt" + stamp));
  EXPECT_EQ((*moved)[1], p.data_dir / ("app.db-wal.corrupt" + stamp));
  EXPECT_EQ((*moved)[2], p.data_dir / ("app.db-shm.corrupt" + stamp));
  EXPECT_EQ(read_bytes((*moved)[1]), "wal");
  EXPECT_EQ(read_bytes((*moved)[2]), "shm");
  EXPECT_FALSE(fs::exists(p.database_path));

  // Without companions only the database file is moved.
  write_bytes(p.database_path, "db");
  moved = store::quarantine_database_files(p.database_path);
  ASSERT_TRUE(moved);
  // A companion that is not there is passed over and is no error.
  EXPECT_EQ(moved->size(), 1u);
}

TEST_F(OpenTest, AFailedMoveNamesBothPaths) {
  const DataPaths p = paths();
  fs::create_directories(p.data_dir);
  // Not an SQLite file, so the opening reaches the step that moves it aside.
  write_bytes(p.database_path, "not a database at all, not even close to one....");
  // Occupy every name the move could pick in the next seconds with a
  // non-empty directory, so that the rename fails even for root.
  const uint64_t now = now_unsigned_millis();
  // The stamp that the opening picks has to fall within these 4000 milliseconds, which must also
  // cover the time taken to make the directories.
  for (uint64_t ms = now; ms < now + 4000; ++ms) {
    const fs::path target = p.data_dir / ("app.db.corrupt." + std::to_string(ms));
    fs::create_directory(target);
    write_bytes(target / "x", "x");
  }
  auto opened = Store::open_with_recovery(p);
  ASSERT_FALSE(opened);
  const StoreError& error = opened.error();
  EXPECT_EQ(error.kind, StoreError::Kind::QuarantineDatabase);
  EXPECT_EQ(error.path, p.database_path);
  // Only the folder is compared, because the stamp in the name cannot be known beforehand.
  EXPECT_EQ(error.to.parent_path(), p.data_dir);
  const std::string message = error.message();
  // `rfind` with position 0 can match only at the start, so a result of 0 means that the message
  // has this prefix. The reason after the colon is left open.
  EXPECT_EQ(message.rfind("failed to move corrupt database file " + p.database_path.string() +
                              " to " + error.to.string() + ": ",
                          0),
            0u)
      << message;
  // After a failed move the old file has to remain in place, with no new database written over it.
  EXPECT_TRUE(fs::exists(p.database_path));
}

TEST_F(OpenTest, ADataDirectoryThatCannotBeCreatedIsReported) {
  // A regular file in the place of a parent directory stops the creation even for root, which
  // permission bits would not.
  write_bytes(dir_.path() / "deep", "a file where a directory should be");
  auto opened = Store::open_with_recovery(paths());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, StoreError::Kind::CreateDataDirectory);
  // The path named is the data directory that was wanted, not the "deep" that stands in its way.
  EXPECT_EQ(opened.error().path, paths().data_dir);
  EXPECT_EQ(opened.error().message().rfind(
                "failed to create data directory " + paths().data_dir.string() + ": ", 0),
            0u);
}

}  // namespace
}  // namespace tavik::testing
