/*
 * Checks how a command's JSON arguments are read and how a command name finds its handler. The
 * table rows name a reader kind, a key and a payload; one helper picks the matching ArgReader
 * method and another flattens its result to a string, so values and rejections are compared in the
 * same way. The dispatcher rows go through a TestApp, whose replies use the same "err:" form, and
 * the last test calls dispatch_command directly with each name that command_names lists.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "test_app.h"

namespace tavik::commands {
namespace {

using testing::TestApp;

// Renders a read as the bridge would see it: the value or "err:" and the
// rejection.
template <class T, class F>
std::string render(const std::expected<T, Json>& read, F&& to_json) {
  // The rejection is dumped as JSON, so a plain string keeps its quotes: `err:"invalid args ..."`.
  if (!read) return "err:" + read.error().dump();
  return to_json(*read).dump();
}

std::string read(std::string_view kind, std::string_view key, std::string_view payload) {
  // The reader is given the address of this local, so it has to live until the result has been
  // rendered. Malformed JSON in a table row throws here instead of giving a rejection.
  const Json args = Json::parse(payload);
  ArgReader reader("cmd", &args);
  if (kind == "text") return render(reader.text(key), [](auto& v) { return Json(v); });
  if (kind == "flag") return render(reader.flag(key), [](auto& v) { return Json(v); });
  if (kind == "otext") {
    // An empty optional renders as `null`, so a missing key and an explicit null give the same
    // text.
    return render(reader.optional_text(key), [](auto& v) { return v ? Json(*v) : Json(); });
  }
  if (kind == "ocount") {
    return render(reader.optional_count(key), [](auto& v) { return v ? Json(*v) : Json(); });
  }
  if (kind == "bytes") return render(reader.byte_array(key), [](auto& v) { return Json(v); });
  if (kind == "mode") {
    // Enums are rendered as their underlying number, which ties the rows to the enumerator values:
    // "history" must stay 0 and "snippets" 1.
    return render(reader.mode(key), [](auto& v) { return Json(static_cast<int>(v)); });
  }
  if (kind == "filter") {
    return render(reader.kind_filter(key), [](auto& v) { return Json(static_cast<int>(v)); });
  }
  if (kind == "source") {
    return render(reader.pinned_source(key), [](auto& v) { return Json(static_cast<int>(v)); });
  }
  if (kind == "form") {
    return render(reader.snippet_form(key), [](const SnippetFormInput& f) {
      // The fields go into an array in a fixed order, with null for an absent group, so
      // `{"title":"T","content":"C"}` comes out as `["T","C",null,false]`.
      Json out = Json::array(
          {f.title, f.content, f.group_name ? Json(*f.group_name) : Json(), f.is_secret});
      return out;
    });
  }
  // No row expects this text, so a mistyped kind in the table fails its comparison.
  return "unknown kind";
}

// `expected` is the whole string that `read` returns: the JSON text of the value, or "err:" and
// the JSON text of the rejection.
struct ArgCase {
  const char* kind;
  const char* key;
  const char* payload;
  const char* expected;
};

TEST(ArgReader, ReadsLenientlyAndRejectsWithTheReaderComplaint) {
  // Unknown keys are ignored, key names are case sensitive, and an array payload counts as lacking
  // the key. A negative or too large integer is an "invalid value", while 1.5 and even 1.0 are an
  // "invalid type". In the form, an absent isSecret means false but a null one is rejected. The
  // array form may leave out the last element only: three values are accepted, two give "invalid
  // length 2".
  const ArgCase cases[] = {
      {"text", "id", R"({"id":"a","other":1})", R"("a")"},
      {"text", "id", R"({})",
       R"(err:"invalid args `id` for command `cmd`: missing required key id")"},
      {"text", "id", R"({"id":null})",
       R"(err:"invalid args `id` for command `cmd`: invalid type: null, expected a string")"},
      {"text", "id", R"({"id":5})",
       R"(err:"invalid args `id` for command `cmd`: invalid type: integer `5`, expected a string")"},
      {"text", "id", R"({"Id":"a"})",
       R"(err:"invalid args `id` for command `cmd`: missing required key id")"},
      {"text", "id", R"(["a"])",
       R"(err:"invalid args `id` for command `cmd`: missing required key id")"},
      {"flag", "paste", R"({"paste":true})", "true"},
      {"flag", "paste", R"({"paste":"true"})",
       R"(err:"invalid args `paste` for command `cmd`: invalid type: string \"true\", expected a boolean")"},
      {"otext", "action", R"({})", "null"},
      {"otext", "action", R"({"action":null})", "null"},
      {"otext", "action", R"({"action":"crop"})", R"("crop")"},
      {"otext", "action", R"({"action":5})",
       R"(err:"invalid args `action` for command `cmd`: invalid type: integer `5`, expected a string")"},
      {"ocount", "delayMs", R"({"delayMs":250})", "250"},
      {"ocount", "delayMs", R"({"delayMs":null})", "null"},
      {"ocount", "delayMs", R"({"delayMs":-1})",
       R"(err:"invalid args `delayMs` for command `cmd`: invalid value: integer `-1`, expected u64")"},
      {"ocount", "delayMs", R"({"delayMs":1.5})",
       R"(err:"invalid args `delayMs` for command `cmd`: invalid type: floating point `1.5`, expected u64")"},
      {"bytes", "pngBytes", R"({"pngBytes":[0,255,7]})", "[0,255,7]"},
      {"bytes", "pngBytes", R"({"pngBytes":[0,256]})",
       R"(err:"invalid args `pngBytes` for command `cmd`: invalid value: integer `256`, expected u8")"},
      {"bytes", "pngBytes", R"({"pngBytes":[-1]})",
       R"(err:"invalid args `pngBytes` for command `cmd`: invalid value: integer `-1`, expected u8")"},
      {"bytes", "pngBytes", R"({"pngBytes":[1.0]})",
       R"(err:"invalid args `pngBytes` for command `cmd`: invalid type: floating point `1.0`, expected u8")"},
      {"mode", "mode", R"({"mode":"snippets"})", "1"},
      {"mode", "mode", R"({"mode":{"history":null}})", "0"},
      {"mode", "mode", R"({"mode":{"history":1}})",
       R"(err:"invalid args `mode` for command `cmd`: invalid type: integer `1`, expected unit variant")"},
      {"filter", "kindFilter", R"({"kindFilter":"Text"})",
       R"(err:"invalid args `kindFilter` for command `cmd`: unknown variant `Text`, expected one of `all`, `text`, `image`")"},
      {"filter", "kindFilter", R"({"kindFilter":"image"})", "2"},
      {"source", "source", R"({"source":"hotkey"})", "1"},
      {"form", "input", R"({"input":{"title":"T","content":"C","color":"red"}})",
       R"(["T","C",null,false])"},
      {"form", "input", R"({"input":{"title":"T","content":"C","groupName":"g","isSecret":true}})",
       R"(["T","C","g",true])"},
      {"form", "input", R"({"input":{"title":"T","content":"C","isSecret":null}})",
       R"(err:"invalid args `input` for command `cmd`: invalid type: null, expected a boolean")"},
      {"form", "input", R"({"input":{}})",
       R"(err:"invalid args `input` for command `cmd`: missing field `title`")"},
      {"form", "input", R"({"input":{"title":"T"}})",
       R"(err:"invalid args `input` for command `cmd`: missing field `content`")"},
      {"form", "input", R"({"input":["Title","Body",null]})", R"(["Title","Body",null,false])"},
      {"form", "input", R"({"input":["Title","Body","g",true]})", R"(["Title","Body","g",true])"},
      {"form", "input", R"({"input":["Title","Body"]})",
       R"(err:"invalid args `input` for command `cmd`: invalid length 2, expected struct SnippetFormInput with 4 elements")"},
      {"form", "input", R"({"input":"x"})",
       R"(err:"invalid args `input` for command `cmd`: invalid type: string \"x\", expected struct SnippetFormInput")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.kind, c.key, c.payload), c.expected) << c.kind << " " << c.payload;
  }
}

TEST(ArgReader, BytesTheBridgeReadAlreadyAreTakenAsTheyCame) {
  Json args = Json::object();
  // JSON text has no way to write a binary value, so this object is built in code instead of going
  // through `read`.
  args["pngBytes"] = Json::binary({137, 80, 78, 71});
  args["id"] = Json::binary({1});
  ArgReader reader("cmd", &args);
  EXPECT_EQ(reader.byte_array("pngBytes"), (std::vector<std::uint8_t>{137, 80, 78, 71}));
  // A binary value is accepted only where bytes are asked for; under a text key it is a type error
  // that names it as "bytes".
  EXPECT_EQ(reader.text("id").error(),
            Json("invalid args `id` for command `cmd`: invalid type: bytes, expected a string"));
}

TEST(ArgReader, RawBytesPayloadRejectsEveryArgument) {
  // A null arguments pointer tells the reader that the payload was raw bytes.
  ArgReader reader("paste_item", nullptr);
  EXPECT_EQ(
      reader.mode("mode").error().dump(),
      R"("invalid args `mode` for command `paste_item`: the arguments are raw bytes, not a JSON object")");
  // `has_value` belongs to the outer std::expected. An optional argument that reads as empty from
  // `{}` is still a rejection here.
  EXPECT_FALSE(reader.optional_text("action").has_value());
}

struct DispatchCase {
  const char* name;
  const char* payload;
  const char* expected;
};

TEST(Dispatcher, MatchesNamesExactlyAndAnswersFixedCommands) {
  // Names are compared byte for byte, so "ping " with a trailing space is unknown and its message
  // shows two spaces. A ping ignores its payload, even an array. The paste spike reads its
  // arguments before it answers that pasting is unavailable, so a delay of -3 yields the argument
  // complaint.
  const DispatchCase cases[] = {
      {"ping", R"({})", R"("pong")"},
      {"ping", R"([1,2])", R"("pong")"},
      {"Ping", R"({})", R"(err:"command Ping not found")"},
      {"ping ", R"({})", R"(err:"command ping  not found")"},
      {"plugin:event|emit", R"({})", R"(err:"command plugin:event|emit not found")"},
      {"run_msix_runtime_probe", R"({"x":1})",
       R"(err:{"message":"MSIX is not available on this OS"})"},
      {"run_paste_spike", R"({})",
       R"(err:"invalid args `text` for command `run_paste_spike`: missing required key text")"},
      {"run_paste_spike", R"({"text":"hi"})",
       R"(err:{"message":"automatic paste is not yet available on this OS"})"},
      {"run_paste_spike", R"({"text":"hi","delayMs":-3})",
       R"(err:"invalid args `delayMs` for command `run_paste_spike`: invalid value: integer `-3`, expected u64")"},
      {"save_annotated_png", R"({})",
       R"(err:"invalid args `path` for command `save_annotated_png`: missing required key path")"},
  };
  // All rows share this app, so a row must not leave behind state that changes a later answer.
  TestApp app;
  for (const auto& c : cases) {
    EXPECT_EQ(app.call(c.name, c.payload), c.expected) << c.name << " " << c.payload;
  }
}

TEST(Dispatcher, ARepeatedNameIsFoundWhereItIsRepeated) {
  using Names = std::vector<std::string_view>;
  const struct {
    Names names;
    // The index of the earliest name that already occurred before it, or the list's size when none
    // did. In a, b, c, b, a the second b at index 3 comes before the second a at index 4, so the
    // answer is 3.
    std::size_t expected;
  } cases[] = {
      {{}, 0},
      {{"ping"}, 1},
      {{"ping", "ping "}, 2},
      {{"ping", "Ping"}, 2},
      {{"ping", "paste_item", "ping"}, 2},
      {{"a", "b", "c", "b", "a"}, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_repeated_name(c.names), c.expected) << c.names.size();
  }
}

TEST(Dispatcher, RegistersEveryCommandOnce) {
  const auto names = command_names();
  // Adding or removing a command means changing this count.
  ASSERT_EQ(names.size(), 40u);
  EXPECT_EQ(first_repeated_name(names), names.size());
  TestApp app;
  for (const auto name : names) {
    const Json args = Json::object();
    // A value here says only that the name was recognised. With empty arguments save_annotated_png
    // answers with a rejection, yet it still counts as found.
    EXPECT_TRUE(dispatch_command(app, name, &args).has_value()) << name;
  }
  EXPECT_FALSE(dispatch_command(app, "get_snippets", nullptr).has_value());
}

}  // namespace
}  // namespace tavik::commands
