#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "store/store.h"

namespace tavik::testing {

// A fresh temporary directory, removed after the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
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
