/*
 * Gives each store test its own data directory and an open store, plus small SQL helpers that
 * report failures through gtest.
 */
#include "store/store_fixture.h"

#include <sqlite3.h>
#include <stdlib.h>

namespace tavik::testing {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and path_ is
  // set only afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "tavik-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing. Owner rights are added back first,
  // since a test may have removed them and so blocked the deletion.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void StoreTest::SetUp() {
  auto opened = store::Store::open_with_recovery(store::data_paths_in(dir_.path() / "data"));
  ASSERT_TRUE(opened) << opened.error().message();
  // A new directory has nothing to recover, so a reported recovery stops the test before its body.
  ASSERT_FALSE(opened->recovery);
  store_.emplace(std::move(opened->store));
}

void StoreTest::exec(const std::string& sql) {
  auto done = store_->connection().execute_batch(sql);
  ASSERT_TRUE(done) << done.error().message;
}

int64_t StoreTest::query_int(const std::string& sql) {
  auto stmt = store_->connection().prepare(sql);
  EXPECT_TRUE(stmt);
  if (!stmt) return -1;
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  auto value = stmt->integer(0);
  EXPECT_TRUE(value);
  return value ? *value : -1;
}

}  // namespace tavik::testing
