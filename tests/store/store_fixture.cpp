#include "store/store_fixture.h"

#include <sqlite3.h>

namespace tavik::testing {

void StoreTest::SetUp() {
  auto opened = store::Store::open_with_recovery(store::data_paths_in(dir_.path() / "data"));
  ASSERT_TRUE(opened) << opened.error().message();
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
