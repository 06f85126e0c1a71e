#pragma once

#include <filesystem>

namespace tavik::testing {

// A fresh private directory under the system's temporary folder, removed with
// everything in it (whatever modes a test left) when it goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavik::testing
