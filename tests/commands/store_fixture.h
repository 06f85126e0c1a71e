#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "store/shared_store.h"
#include "store/store.h"
#include "test_app.h"
#include "testing/temp_dir.h"

namespace tavik::commands::testing {

// A real store in a fresh temporary data directory, registered as the
// application's store.
class StoreFixture : public ::testing::Test {
  // First, so that it goes last, after the store has closed.
  ::tavik::testing::TempDir dir_;

 protected:
  void SetUp() override {
    auto opened = store::Store::open_with_recovery(store::data_paths_in(dir()));
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    shared = std::make_shared<store::SharedStore>(std::move(opened->store));
    store_ = &*shared->lock();
    app.state().manage(shared);
  }

  // Only while no command runs: the tests call commands on this thread.
  store::Store& db() { return *store_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  std::string add_text(std::string text, std::int64_t at, std::optional<std::string> html = {},
                       std::optional<std::string> rtf = {}) {
    auto r = db().upsert_clipboard_text({.text = std::move(text),
                                         .html = std::move(html),
                                         .rtf = std::move(rtf),
                                         .source_app = "org.example.editor",
                                         .captured_at = at});
    EXPECT_TRUE(r.has_value());
    return r ? r->id : "";
  }

  TestApp app;
  std::shared_ptr<store::SharedStore> shared;

 private:
  store::Store* store_ = nullptr;
};

// The serialized value with the named keys' values replaced by "*", so records
// with fresh ids and times compare as text (key order included).
inline std::string masked(std::string serialized, std::initializer_list<const char*> keys) {
  const bool err = serialized.rfind("err:", 0) == 0;
  Json value = Json::parse(err ? serialized.substr(4) : serialized);
  auto mask = [&](Json& record) {
    for (const char* key : keys) {
      if (record.is_object() && record.contains(key)) record[key] = "*";
    }
  };
  if (value.is_array()) {
    for (auto& record : value) mask(record);
  } else {
    mask(value);
  }
  return (err ? "err:" : "") + value.dump();
}

}  // namespace tavik::commands::testing
