#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "store/store.h"
#include "testing/temp_dir.h"

namespace tavik::testing {

// Another program's connection to a database, holding its write lock (as a
// backup or an sqlite3 shell in BEGIN IMMEDIATE does) until released.
class HeldDatabase {
 public:
  explicit HeldDatabase(const std::filesystem::path& database);
  ~HeldDatabase() { release(); }
  void release();

 private:
  std::optional<store::Connection> conn_;
};

// A FIFO where a file is about to be written: the writer stalls in its write
// (once more than a pipe's worth is written) until released, and its write
// then fails, for a FIFO cannot be flushed to disk.
class StalledWrite {
 public:
  explicit StalledWrite(std::filesystem::path path);
  ~StalledWrite() { release(); }
  // Whether a writer has begun, within `within`.
  bool writer_waiting(std::chrono::milliseconds within = std::chrono::seconds(10));
  // Reads what comes until the writer is done, so that it goes on.
  void release();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A store opened in a temporary data directory.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  store::Store& store() { return *store_; }
  void exec(const std::string& sql);
  int64_t query_int(const std::string& sql);

  TempDir dir_;
  std::optional<store::Store> store_;
};

}  // namespace tavik::testing
