// Records written straight to JSON text read exactly as the JSON writer
// would have written them, whatever their texts hold.
#include <gtest/gtest.h>

#include "commands/records.h"
#include "shell/shell.h"

namespace tavik::commands {
namespace {

// The text record as the JSON writer writes it.
std::string written_by_json(const store::ClipboardItem& item) {
  // The records are compared as text, so the order in which the keys are set here is part of what
  // is checked.
  Json record = Json::object();
  record["mode"] = "history";
  record["kind"] = "text";
  record["id"] = item.id;
  record["text"] = item.text_content.value_or("");
  record["copiedAt"] = item.last_used_at;
  record["sourceApp"] = item.source_app ? Json(*item.source_app) : Json(nullptr);
  record["usedCount"] = item.used_count;
  record["isPinned"] = item.is_pinned;
  record["hasRichText"] = item.html_content.has_value() || item.rtf_content.has_value();
  // Invalid UTF-8 is written as the replacement character; the default handler would throw on the
  // broken texts below.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(Records, TextIsWrittenAsTheJsonWriterWritesIt) {
  const std::string texts[] = {
      "",
      "plain words",
      "quote \" backslash \\ slash /",
      std::string("controls \b\f\n\r\t \x01\x1f\x7f and a NUL \0 inside", 40),
      "ünïcödé 日本語 😀",
      "broken \xff\xfe utf-8 \xe2\x82",
      "overlong \xc0\xaf and surrogate \xed\xa0\x80",
      std::string(100000, 'x') + "\"",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    // Cutting the source at 10 bytes can split a character: in the accented text the first nine
    // bytes are whole characters and the tenth is half of "é". The count is the largest 32-bit
    // unsigned value.
    store::ClipboardItem item{.id = "id-1",
                              .text_content = text,
                              .rtf_content = "{\\rtf1}",
                              .source_app = text.substr(0, 10),
                              .last_used_at = -5,
                              .used_count = 4294967295u,
                              .is_pinned = true};
    std::string out;
    append_history_item_json(out, item);
    EXPECT_EQ(out, written_by_json(item));
    // Without its optional fields the record must hold a null source but an empty string as text.
    item.source_app.reset();
    item.text_content.reset();
    out.clear();
    append_history_item_json(out, item);
    EXPECT_EQ(out, written_by_json(item));
  }
}

TEST(Records, JsonTextTravelsAsItIsAndReadsBackAsJson) {
  const Json envelope = {{"ok", shell::json_text(R"([{"a":"\u00e9"},1])")}};
  EXPECT_EQ(shell::dump_json(envelope), R"({"ok":[{"a":"\u00e9"},1]})");
  EXPECT_EQ(shell::expand_json_text(envelope), Json::parse(R"({"ok":[{"a":"é"},1]})"));
  EXPECT_EQ(shell::dump_json(Json{{"ok", "plain"}}), R"({"ok":"plain"})");
}

}  // namespace
}  // namespace tavik::commands
