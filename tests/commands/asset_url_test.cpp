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

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"ok \xE2\x82\xAC", "ok \xE2\x82\xAC"},
      {"\xE2\x82", "\xEF\xBF\xBD"},              // truncated sequence: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong lead bytes: one each
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

}  // namespace
}  // namespace tavik::commands
