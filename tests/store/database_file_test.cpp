// The store and its database file: a file deleted or replaced while the
// program runs is followed at the next write, and writes that cannot be
// written are told.
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <set>

#include "store/store_fixture.h"

namespace tavik::testing {
namespace {

namespace fs = std::filesystem;
using store::DatabaseReopened;
using store::Store;
using store::StoreError;

// The texts of the history rows in the database at this path, read by a
// connection of its own (the file alone when it has no log beside it).
std::set<std::string> texts_in(const fs::path& db) {
  std::set<std::string> texts;
  auto conn = store::Connection::open(db, SQLITE_OPEN_READONLY);
  EXPECT_TRUE(conn);
  if (!conn) return texts;
  auto stmt = conn->prepare("SELECT text_content FROM clipboard_items");
  EXPECT_TRUE(stmt) << stmt.error().message;
  if (!stmt) return texts;
  while (*stmt->step()) texts.insert(*stmt->text(0));
  return texts;
}

std::set<std::string> searched(Store& store) {
  std::set<std::string> texts;
  auto rows = store.search_history("", std::nullopt, 100);
  EXPECT_TRUE(rows) << rows.error().message();
  if (rows) {
    for (const auto& row : *rows) texts.insert(row.text_content.value_or(""));
  }
  return texts;
}

class DatabaseFileTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store().watch({[this](const DatabaseReopened& reopened) { reopens_.push_back(reopened); },
                   [this](const StoreError& error) { unwritable_.push_back(error.message()); }});
  }
  void add(const std::string& text) {
    auto done = store().upsert_clipboard_text({.text = text, .captured_at = ++clock_});
    ASSERT_TRUE(done) << done.error().message();
  }
  const fs::path& db() { return store().paths().database_path; }

  std::vector<DatabaseReopened> reopens_;
  std::vector<std::string> unwritable_;
  int64_t clock_ = 0;
};

// Deleted, moved away or replaced: the next write lands in the file at the
// path, which a later start opens, and the search answers from it. What the
// old file had in its log stays with it, never with the file now at the path.
TEST_F(DatabaseFileTest, ADatabaseDeletedOrReplacedIsFollowedAtTheNextWrite) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& db, const fs::path& dir)> change;
    std::set<std::string> there_before;  // what the file at the path holds after the change
    bool created;
    bool recovered;
  };
  const auto other_database = [](const fs::path& dir) {
    auto other = Store::open_with_recovery(store::data_paths_in(dir / "other"));
    EXPECT_TRUE(other);
    EXPECT_TRUE(other->store.upsert_clipboard_text({.text = "restored", .captured_at = 1}));
    return dir / "other" / "app.db";
  };
  const std::vector<Case> cases = {
      {"deleted", [](const fs::path& db, const fs::path&) { fs::remove(db); }, {}, true, false},
      {"moved away",
       [](const fs::path& db, const fs::path& dir) { fs::rename(db, dir / "moved.db"); },
       {},
       true,
       false},
      {"replaced by another database",
       [&](const fs::path& db, const fs::path& dir) { fs::rename(other_database(dir), db); },
       {"restored"},
       false,
       false},
      {"replaced by a damaged file",
       [](const fs::path& db, const fs::path& dir) {
         std::ofstream(dir / "junk", std::ios::binary) << std::string(8192, 'j');
         fs::rename(dir / "junk", db);
       },
       {},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "other");
    add("before one " + std::string(c.name));
    add("before two " + std::string(c.name));
    const auto before = searched(store());
    reopens_.clear();

    c.change(db(), dir_.path());
    add("after " + std::string(c.name));

    ASSERT_EQ(reopens_.size(), 1u);
    EXPECT_EQ(reopens_[0].path, db());
    EXPECT_EQ(reopens_[0].created, c.created);
    EXPECT_EQ(reopens_[0].recovery.has_value(), c.recovered);
    auto expected = c.there_before;
    expected.insert("after " + std::string(c.name));
    EXPECT_EQ(texts_in(db()), expected);
    EXPECT_EQ(searched(store()), expected);
    if (fs::exists(dir_.path() / "moved.db")) {
      // The file that went keeps everything written to it, its log included.
      EXPECT_FALSE(fs::exists(dir_.path() / "moved.db-wal"));
      EXPECT_EQ(texts_in(dir_.path() / "moved.db"), before);
      fs::remove(dir_.path() / "moved.db");
    }
    // Followed once: the writes after it go on in the same file.
    add("later " + std::string(c.name));
    EXPECT_EQ(reopens_.size(), 1u);
    EXPECT_TRUE(texts_in(db()).contains("later " + std::string(c.name)));
    // And each case starts from a store of its own.
    exec("DELETE FROM clipboard_items");
  }
  EXPECT_TRUE(unwritable_.empty());
}

// A write refused because the database cannot be written is told, with the
// write's error; a failing statement of any other kind and a failing read are not.
TEST_F(DatabaseFileTest, WritesThatCannotBeWrittenAreTold) {
  auto kept = store().upsert_clipboard_text({.text = "kept", .captured_at = 1});
  ASSERT_TRUE(kept);
  exec("PRAGMA query_only = 1");
  auto refused = store().upsert_clipboard_text({.text = "refused", .captured_at = 9});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(store().set_clipboard_item_pinned(kept->id, true));
  ASSERT_EQ(unwritable_.size(), 2u);
  EXPECT_EQ(unwritable_[0], refused.error().message());
  EXPECT_EQ(unwritable_[0], "sqlite operation failed: attempt to write a readonly database");

  exec("PRAGMA query_only = 0");
  EXPECT_FALSE(store().connection().execute_batch("INSERT INTO no_such_table VALUES (1)"));
  EXPECT_FALSE(store().connection().prepare("SELECT no_such_column FROM clipboard_items"));
  EXPECT_EQ(searched(store()), std::set<std::string>{"kept"});
  EXPECT_EQ(unwritable_.size(), 2u);
  EXPECT_FALSE(store().read_only());
  EXPECT_TRUE(reopens_.empty());
}

}  // namespace
}  // namespace tavik::testing
