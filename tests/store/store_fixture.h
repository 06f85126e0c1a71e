#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "store/store.h"
#include "testing/temp_dir.h"

namespace tavik::testing {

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
