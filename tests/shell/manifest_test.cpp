/*
 * Checks the window list and the embedded asset table against fixed expectations. The script test
 * decompresses each asset, hashes the .js ones with SHA-256 and compares the base64 results with
 * the hashes the table carries. The last test cuts a compressed asset short and expects an error.
 */
#include <openssl/sha.h>

#include <string>

#include <gtest/gtest.h>

#include "manifest/manifest.h"

namespace {

using tavik::manifest::embedded_assets;

// Three bytes become four characters; missing bytes count as zero and their characters become '='.
// The single byte 0x4d gives "TQ==".
std::string base64(const unsigned char* data, std::size_t n) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; i += 3) {
    unsigned v = data[i] << 16 | (i + 1 < n ? data[i + 1] << 8 : 0) | (i + 2 < n ? data[i + 2] : 0);
    out += abc[v >> 18 & 63];
    out += abc[v >> 12 & 63];
    out += i + 1 < n ? abc[v >> 6 & 63] : '=';
    out += i + 2 < n ? abc[v & 63] : '=';
  }
  return out;
}

TEST(Manifest, WindowsInOrderWithTheirFlags) {
  auto w = tavik::manifest::windows();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].label, "main");
  EXPECT_EQ(w[0].url, "index.html");
  EXPECT_TRUE(w[0].create_at_start);
  EXPECT_TRUE(w[0].skip_taskbar);
  EXPECT_FALSE(w[0].resizable);
  EXPECT_EQ(w[1].label, "settings");
  EXPECT_EQ(w[1].url, "index.html?window=settings");
  EXPECT_EQ(w[1].width, 756u);
  EXPECT_FALSE(w[1].create_at_start);
  EXPECT_FALSE(w[1].resizable);
  EXPECT_EQ(w[2].label, "annotate");
  EXPECT_EQ(w[2].title, "tavik Annotate");
  EXPECT_TRUE(w[2].resizable);
  // Compares addresses, so windows() must be a view of the storage find_window searches. The
  // lookup is case-sensitive.
  EXPECT_EQ(tavik::manifest::find_window("settings"), &w[1]);
  EXPECT_EQ(tavik::manifest::find_window("Settings"), nullptr);
}

TEST(Manifest, EveryEmbeddedAssetDecompressesAndEveryScriptIsHashed) {
  const auto& table = embedded_assets();
  ASSERT_NE(table.find("/index.html"), nullptr);
  std::vector<std::string> expected_hashes;
  for (const auto& asset : table.assets) {
    auto data = tavik::manifest::decompress(asset);
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->size(), asset.size);
    if (asset.path.ends_with(".js")) {
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char*>(data->data()), data->size(), digest);
      expected_hashes.push_back("'sha256-" + base64(digest, sizeof digest) + "'");
    }
  }
  ASSERT_EQ(table.script_hashes.size(), expected_hashes.size());
  // Compared by index: the hashes must follow the order of the .js assets in the table.
  for (std::size_t i = 0; i < expected_hashes.size(); ++i) {
    EXPECT_EQ(table.script_hashes[i], expected_hashes[i]);
    // 8 characters of prefix, 44 of base64 for 32 bytes, and the closing quote: 53.
    EXPECT_EQ(table.script_hashes[i].size(), 53u);
  }
}

TEST(Manifest, DamagedAssetIsAnError) {
  const auto* index = embedded_assets().find("/index.html");
  ASSERT_NE(index, nullptr);
  std::vector<std::uint8_t> bytes(index->compressed.begin(), index->compressed.end());
  bytes.resize(bytes.size() / 2);
  // Keeps the full size beside half the data.
  tavik::manifest::Asset broken{index->path, bytes, index->size};
  EXPECT_FALSE(tavik::manifest::decompress(broken));
}

}  // namespace
