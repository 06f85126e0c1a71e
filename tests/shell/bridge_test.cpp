/*
 * Tests the bridge's message parser and the two helpers behind the save dialog. The parser is held
 * against nlohmann's own on valid and broken texts, and must differ from it in one way only: a
 * long array of byte values arrives as binary data. Random arrays are made twice from one seed, as
 * text and as bytes, so that what is parsed can be compared with what was meant. The dialog tests
 * cover the paths granted by an answer and the folder a dialog opens in.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "testing/temp_dir.h"

namespace {

using namespace tavik::shell;

// Comma-separated values from 0 to 255 without brackets. Whatever is passed as at_end follows the
// last number directly, so a caller supplies its own comma and can plant one misfit after many
// good values.
std::string numbers(std::size_t count, const std::string& at_end = "", std::uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += std::to_string(rng() % 256);
  }
  return out + at_end;
}

// Must draw from the generator exactly as numbers() does: same seed, one draw per element, same
// remainder. Only then are these the bytes which that text spells.
std::vector<std::uint8_t> bytes_of(std::size_t count, std::uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % 256);
  return out;
}

// Every message reads as nlohmann reads it, but for long byte arrays.
TEST(BridgeMessages, ReadLikeTheJsonParser) {
  // Each has 2000 byte values and one thing that makes it no byte array: out of range, negative, a
  // fraction, an exponent, or another type. In all but the last the misfit comes at the very end,
  // so the parser cannot know before then and must still give back every number as a plain array.
  const std::string long_but_not_bytes[] = {
      "[" + numbers(2000, ",256") + "]",   "[" + numbers(2000, ",-1") + "]",
      "[" + numbers(2000, ",1.0") + "]",   "[" + numbers(2000, ",1e2") + "]",
      "[" + numbers(2000, ",\"7\"") + "]", "[" + numbers(2000, ",null") + "]",
      "[" + numbers(2000, ",[1]") + "]",   "[" + numbers(2000, ",1000") + "]",
      "[-" + numbers(2000) + "]",
  };
  // Some of these probe limits: the largest unsigned and the smallest signed 64-bit integers, a
  // key given twice, and 300 nested arrays. The long arrays near the end of the list are broken
  // only after 2000 good values.
  std::vector<std::string> texts = {
      R"({"cmd":"search_items","args":{"mode":"history","query":"","kindFilter":"all"}})",
      R"({"cmd":"x","args":{"s":"a\"b\\c\n\u00e9\ud83d\ude00","t":"日本","u":"[1,2,3]"}})",
      R"({"n":[1,-2,3.5,1e3,18446744073709551615,-9223372036854775808,0.0,-0]})",
      R"( { "a" : [ true , false , null ] , "a" : { } , "b" : [ ] } )",
      R"({"pngBytes":[0,255,7]})",
      R"("just a string")",
      "42",
      "[[[[[[[[[[]]]]]]]]]]",
      std::string(300, '[') + std::string(300, ']'),
      // Not JSON: the parser must give up as nlohmann does.
      "",
      "{",
      R"({"a":})",
      R"({"a":1,})",
      "[1,2",
      "[01]",
      "[1 2]",
      R"({"a":"\x"})",
      R"({"a":tru})",
      "{\"a\":\"\x01\"}",
      "{\"a\":\"\xff\"}",
      "[1]x",
      "[" + numbers(2000, ",01") + "]",
      "[" + numbers(2000, ",") + "]",
  };
  // Wrapped as a command's argument, the place where a real message carries its bytes.
  for (const auto& t : long_but_not_bytes) texts.push_back(R"({"cmd":"c","args":{"b":)" + t + "}}");
  for (const auto& text : texts) {
    const Json ours = parse_message(text);
    // With exceptions turned off, a bad text gives a discarded value, so both parsers can be asked
    // the same question.
    const Json theirs = Json::parse(text, nullptr, false);
    EXPECT_EQ(ours.is_discarded(), theirs.is_discarded()) << text.substr(0, 120);
    if (!theirs.is_discarded()) {
      // Compared as text because nlohmann's equality holds 1 and 1.0 to be the same number. The
      // text also shows a binary value where an array was due.
      EXPECT_EQ(ours.dump(), theirs.dump()) << text.substr(0, 120);
    }
  }
}

TEST(BridgeMessages, LongByteArraysArriveAsBytes) {
  const std::string text =
      R"({"cmd":"commit_annotated_image","args":{"sourceId":"s","pngBytes":[)" + numbers(50000) +
      R"(],"tail":[)" + numbers(5) + "]}}";
  const Json message = parse_message(text);
  ASSERT_TRUE(message.is_object());
  const Json& bytes = message["args"]["pngBytes"];
  ASSERT_TRUE(bytes.is_binary());
  // The cast leaves out the binary subtype and compares the bytes alone.
  EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(bytes.get_binary()), bytes_of(50000));
  // Short arrays stay arrays.
  EXPECT_EQ(message["args"]["tail"], Json::parse("[" + numbers(5) + "]"));
  EXPECT_EQ(message["args"]["sourceId"], "s");

  // The shortest binary array, with spaces, zeros and the largest value.
  std::string edge = "[ 0 , 255";
  // Two elements are there already, so counting from 2 ends at exactly kMinBinaryArrayLength.
  for (std::size_t i = 2; i < kMinBinaryArrayLength; ++i) edge += ",0";
  const Json shortest = parse_message(edge + " ]");
  ASSERT_TRUE(shortest.is_binary());
  EXPECT_EQ(shortest.get_binary().size(), kMinBinaryArrayLength);
  EXPECT_EQ(shortest.get_binary()[1], 255);
  // Cutting the last two characters removes one ",0", which leaves one element too few: the result
  // must stay an array.
  EXPECT_TRUE(parse_message(edge.substr(0, edge.size() - 2) + "]").is_array());
}

TEST(BridgeMessages, SaveDialogGrantsEachAnswerOnce) {
  SaveDialogGrants grants;
  // Nothing has been granted yet, so there is nothing to take.
  EXPECT_FALSE(grants.take("/home/u/a.png"));
  grants.grant("/home/u/a.png");
  grants.grant("/home/u/a.png");
  EXPECT_FALSE(grants.take("/home/u/./a.png"));  // only the path exactly as answered
  EXPECT_TRUE(grants.take("/home/u/a.png"));
  // Two answers with the same path count as two grants. Each take uses one up, so the third one
  // below fails.
  EXPECT_TRUE(grants.take("/home/u/a.png"));
  EXPECT_FALSE(grants.take("/home/u/a.png"));
}

TEST(BridgeMessages, SaveDialogStartsInThePicturesFolderElseHome) {
  namespace fs = std::filesystem;
  const tavik::testing::TempDir temp;
  const fs::path& home = temp.path();
  fs::create_directories(home / "Pictures");
  const fs::path pictures = home / "Pictures";
  auto request = [](std::optional<std::string> path) {
    SaveDialogRequest r;
    r.default_path = std::move(path);
    return r;
  };
  struct Case {
    const char* name;
    SaveDialogRequest request;
    std::optional<fs::path> pictures;
    fs::path folder;
  };
  // Only an absolute folder in the suggested name wins; a bare name or a relative folder falls
  // back to the pictures folder. That one must in turn be absolute and an existing folder, else
  // home is used. The test never creates /srv/shots, yet expects it as named.
  const Case cases[] = {
      {"a bare name", request("annotated-image-20270104-101500.png"), pictures, pictures},
      {"no name", request(std::nullopt), pictures, pictures},
      {"an empty name", request(""), pictures, pictures},
      {"a name in a folder", request("/srv/shots/a.png"), pictures, "/srv/shots"},
      {"a relative folder", request("shots/a.png"), pictures, pictures},
      {"no pictures folder set", request("a.png"), std::nullopt, home},
      {"a pictures folder that is not there", request("a.png"), home / "Bilder", home},
      {"a pictures folder that is a file", request("a.png"), home / "file", home},
      {"a relative pictures folder", request("a.png"), fs::path("Pictures"), home},
  };
  // Needed before the loop, for the case whose pictures folder is a file.
  std::ofstream(home / "file") << "x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save_dialog_folder(c.request, c.pictures, home), c.folder);
  }
}

}  // namespace
