#include "commands/asset_url.h"

#include <gtest/gtest.h>

namespace tavik::commands {
namespace {

TEST(AssetFileUrl, EncodesEveryByteButTheUnreservedOnes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/Users/a b/x.png", "asset://localhost/%2FUsers%2Fa%20b%2Fx.png"},
      {"/d/a+b~c_d-e.webp", "asset://localhost/%2Fd%2Fa%2Bb~c_d-e.webp"},
      {"/d/\xC3\xA9.png", "asset://localhost/%2Fd%2F%C3%A9.png"},
      // An invalid byte becomes U+FFFD, which then encodes as its three bytes.
      {"/d/\xFF.png", "asset://localhost/%2Fd%2F%EF%BF%BD.png"},
      {"", "asset://localhost/"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(asset_file_url(path), url) << path;
}

}  // namespace
}  // namespace tavik::commands
