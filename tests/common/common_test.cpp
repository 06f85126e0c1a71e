/*
 * Checks the shared helpers for hashing, ids, clocks, search text and error messages against fixed
 * expected values or, for hashing, against an outside program. Several tests walk a table of
 * inputs through one function, so a new case is a new row. The two hash tests form a chain: the
 * first ties the one-shot hash to the b3sum tool, which has to be installed, and the second ties
 * the incremental hasher to the one-shot result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <vector>

#include "common/blake3.h"
#include "common/kind_text.h"
#include "common/text.h"
#include "common/time.h"
#include "common/uuid.h"
#include "testing/temp_dir.h"

namespace {

// 251 is prime, so the pattern does not line up with BLAKE3's 64-byte blocks or 1024-byte chunks:
// byte 1024 is 1024 % 251 = 20, not 0. With identical chunks, a mix-up between them would be
// harder to notice.
std::vector<uint8_t> pattern_bytes(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

// Hashes `bytes` with the b3sum tool and returns its hex digest.
std::string b3sum_of(const std::vector<uint8_t>& bytes) {
  const tavik::testing::TempDir dir;
  const auto file = dir.path() / "bytes";
  {
    // The inner scope closes the stream, so the bytes are flushed before the tool opens the file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "b3sum --no-names '" + file.string() + "'";
  std::string output;
  // If the pipe or the tool fails, the output stays empty; the caller notices by the digest's
  // length.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

TEST(KindText, ATextIsFollowedByTheDetailOnlyWhereTheTableSaysSo) {
  enum class K { Fixed, WithDetail, DetailAlone, Missing };
  // Missing has no row on purpose: a kind without a text falls back to the detail alone.
  static constexpr tavik::common::KindText<K> texts[] = {
      {K::Fixed, "snippet was not found"},
      {K::WithDetail, "failed to read selected image: ", true},
      {K::DetailAlone, "", true},
  };
  const struct {
    K kind;
    const char* expected;
  } cases[] = {
      {K::Fixed, "snippet was not found"},
      {K::WithDetail, "failed to read selected image: disk gone"},
      {K::DetailAlone, "disk gone"},
      {K::Missing, "disk gone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tavik::common::kind_message(texts, c.kind, "disk gone"), c.expected);
  }
}

TEST(Blake3, MatchesB3sumAcrossChunkAndTreeBoundaries) {
  // Lengths on and beside the 64-byte block and 1024-byte chunk edges, then larger trees: 8193 is
  // eight chunks and one byte, 31744 is exactly 31 chunks.
  const size_t lengths[] = {0,    1,    63,   64,    65,     1023,    1024,
                            1025, 2048, 8193, 31744, 102400, 5u << 20};
  for (size_t length : lengths) {
    const auto bytes = pattern_bytes(length);
    const std::string expected = b3sum_of(bytes);
    ASSERT_EQ(expected.size(), 64u) << "b3sum gave no digest for length " << length;
    EXPECT_EQ(tavik::content_hash(std::span<const uint8_t>(bytes)), expected)
        << "length " << length;
  }
}

TEST(Blake3, IncrementalUpdatesEqualOneShot) {
  const auto bytes = pattern_bytes(9000);
  // Pieces below, at and above the block and chunk sizes. With 4097 the 9000 bytes arrive as 4097,
  // 4097 and 806, so updates end in the middle of a chunk.
  for (size_t piece : {1u, 63u, 64u, 1000u, 1024u, 4097u}) {
    tavik::Blake3Hasher hasher;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      hasher.update(
          std::span<const uint8_t>(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    EXPECT_EQ(hasher.finalize(), tavik::blake3(bytes)) << "piece " << piece;
  }
}

TEST(Uuid, IsLowercaseVersion4AndUnique) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = tavik::new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    // The set drops repeats, so a final size of 200 means that no id came twice.
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Time, ClampsBeforeTheEpochAndNeverOverflows) {
  using std::chrono::system_clock;
  const auto epoch = system_clock::time_point{};
  EXPECT_EQ(tavik::millis_since_epoch(epoch - std::chrono::hours(1)), 0);
  // Without the clamp, a negative count would wrap to a huge unsigned number.
  EXPECT_EQ(tavik::unsigned_millis_since_epoch(epoch - std::chrono::hours(1)), 0u);
  EXPECT_EQ(tavik::millis_since_epoch(epoch + std::chrono::milliseconds(1234)), 1234);
  EXPECT_GT(tavik::millis_since_epoch(system_clock::time_point::max()), 0);
  // A clock that answered in seconds would be about a thousand times too small and fail here.
  EXPECT_GT(tavik::now_millis(), 1'600'000'000'000);
}

TEST(SearchText, NormalisesWithNfkcThenFullLowerCase) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // The sharp s row tells lower-casing from case folding, which would give "ss". The sigma row
  // needs lower-casing that looks at the position in the word.
  const Case cases[] = {
      {"Hello World", "hello world"},
      {"\xEF\xBC\xA8\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBD\x8F", "hello"},  // full-width
      {"\xEF\xAC\x81le", "file"},                                                 // "ﬁ" ligature
      {"STRASSE \xE1\xBA\x9E", "strasse \xC3\x9F"},                               // capital sharp s
      {"\xC4\xB0", "i\xCC\x87"},                 // İ lower-cases to two characters
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},  // final sigma
      {"  tab\there  ", "  tab\there  "},        // white space kept
      {"\xE2\x84\xAB", "\xC3\xA5"},              // Ångström sign
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tavik::normalize_search_text(c.input), c.expected) << c.input;
  }
}

TEST(SearchText, LikePatternEscapesOnlyWildcardsAndBackslash) {
  EXPECT_EQ(tavik::like_contains_pattern(""), "%%");
  // The backslash must be escaped too, or it would change the meaning of the character after it.
  EXPECT_EQ(tavik::like_contains_pattern("50% off_now\\x"), "%50\\% off\\_now\\\\x%");
  EXPECT_EQ(tavik::like_contains_pattern("a*b?[c]'"), "%a*b?[c]'%");
}

TEST(SearchText, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"  word\t\n", "word"},
      {"\xE3\x80\x80word\xC2\xA0", "word"},      // ideographic space, no-break space
      {"\xE2\x80\x8Bword", "\xE2\x80\x8Bword"},  // zero-width space is not White_Space
      {"in side", "in side"},
      {" \t ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tavik::trim_white_space(c.input), c.expected);
}

TEST(Utf8, ReplacesEachMaximalInvalidPart) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A maximal part is the longest start of a valid sequence: E2 82 could still become a character
  // and counts once, while ED cannot be followed by A0, so each byte there counts alone.
  const Case cases[] = {
      {"plain/path", "plain/path"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82"
       "x",
       r + "x"},                    // truncated three-byte sequence: one replacement
      {"\xED\xA0\x80", r + r + r},  // surrogate: each byte on its own
      {"\xF0\x9F\x98", r},          // truncated at the end
      {"\xC0\xAF", r + r},          // overlong
  };
  for (const Case& c : cases) EXPECT_EQ(tavik::to_valid_utf8(c.input), c.expected);
}

}  // namespace
