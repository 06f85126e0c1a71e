/*
 * Drives the history and snippet commands through app.call against a database and compares the
 * JSON answers, the emitted events and the image files on disk. Rows are put in with add_text,
 * through db() or by create_snippet, then read or changed by command name. Generated ids and
 * update times are replaced with * by masked() before whole answers are compared. The last test
 * uses a bare TestApp to show the answer when there is no store.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/asset_url.h"
#include "store_fixture.h"

namespace tavik::commands {
namespace {

using testing::masked;

class HistoryCommands : public testing::StoreFixture {};

TEST_F(HistoryCommands, SearchAnswersTheThreeRecordShapesInOrder) {
  const auto images = dir() / "images" / "original";
  const auto thumbs = dir() / "images" / "thumb";
  // No thumbnail is given, so the answer repeats the image's own address as thumbnailUrl. The
  // three bytes come back as byteSize 3, and the space in the name checks that the address is
  // encoded.
  ASSERT_TRUE(db().upsert_clipboard_image({.bytes = {1, 2, 3},
                                           .image_path = images / "a b.png",
                                           .thumbnail_path = std::nullopt,
                                           .source_app = std::nullopt,
                                           .captured_at = 3000,
                                           .width = 4,
                                           .height = 5}));
  // Stored out of time order, so the newest-first answer of 3000, 2000, 1000 has to come from
  // sorting. The RTF part is what makes hasRichText true for the second text.
  add_text("plain", 1000);
  add_text("rich", 2000, std::nullopt, "{\\rtf1}");
  // Encoding turns / into %2F, so the encoded folder followed by %2Fa%20b.png equals the encoded
  // full path.
  const std::string root = asset_file_url(images.string());

  EXPECT_EQ(
      masked(app.call("search_items", R"({"mode":"history","query":"","kindFilter":"all"})"),
             {"id"}),
      R"([{"mode":"history","kind":"image","id":"*","thumbnailUrl":")" + root +
          R"(%2Fa%20b.png","imageUrl":")" + root +
          R"(%2Fa%20b.png","copiedAt":3000,"sourceApp":null,"width":4,"height":5,"byteSize":3,"usedCount":0,"isPinned":false},)"
          R"({"mode":"history","kind":"text","id":"*","text":"rich","copiedAt":2000,"sourceApp":"org.example.editor","usedCount":0,"isPinned":false,"hasRichText":true},)"
          R"({"mode":"history","kind":"text","id":"*","text":"plain","copiedAt":1000,"sourceApp":"org.example.editor","usedCount":0,"isPinned":false,"hasRichText":false}])");

  // Upper-case RI finds rich, so the match ignores case; plain has no such letters and drops out.
  EXPECT_EQ(
      masked(app.call("search_items", R"({"mode":"history","query":"RI","kindFilter":"text"})"),
             {"id"}),
      R"([{"mode":"history","kind":"text","id":"*","text":"rich","copiedAt":2000,"sourceApp":"org.example.editor","usedCount":0,"isPinned":false,"hasRichText":true}])");
  EXPECT_EQ(app.call("search_items", R"({"mode":"history","query":"","kindFilter":"image"})")
                .find(R"("kind":"text")"),
            std::string::npos);

  // The kind filter does nothing in snippets mode.
  app.call("create_snippet", R"({"input":{"title":"Sig","content":"Regards","groupName":"mail"}})");
  EXPECT_EQ(
      masked(app.call("search_items", R"({"mode":"snippets","query":"","kindFilter":"image"})"),
             {"id", "updatedAt"}),
      R"([{"mode":"snippets","kind":"snippet","id":"*","title":"Sig","content":"Regards","groupName":"mail","updatedAt":"*","usedCount":0,"isPinned":false,"isSecret":false}])");
}

TEST_F(HistoryCommands, SearchNeverAnswersMoreThanOneHundred) {
  // The times run from 1000 to 1119 and each text matches the query, so a newest-first answer cut
  // at 100 starts with item 119 and leaves out the twenty oldest.
  for (int i = 0; i < 120; ++i) add_text("item " + std::to_string(i), 1000 + i);
  const Json list = Json::parse(
      app.call("search_items", R"({"mode":"history","query":"item","kindFilter":"all"})"));
  EXPECT_EQ(list.size(), 100u);
  EXPECT_EQ(list[0]["text"], "item 119");
}

TEST_F(HistoryCommands, MutationsAnswerAndEmitOnlyWhenSomethingChanged) {
  const std::string id = add_text("hello", 1000);
  struct Case {
    std::string name;
    std::string payload;
    std::string answer;
    std::vector<std::string> events;
  };
  // The rows share one store and run top to bottom, so their order matters: the item must still be
  // there to be pinned, and the first history clear then answers 1 and the second 0. A title of
  // two spaces counts as missing.
  const Case cases[] = {
      {"count_items", R"({"mode":"history"})", "1", {}},
      {"count_items", R"({"mode":"snippets"})", "0", {}},
      {"set_item_pinned", R"({"mode":"history","id":"nope","pinned":true})", "false", {}},
      {"set_item_pinned",
       R"({"mode":"history","id":")" + id + R"(","pinned":true})",
       "true",
       {"history_updated"}},
      // Pinning again still counts as a change.
      {"set_item_pinned",
       R"({"mode":"history","id":")" + id + R"(","pinned":true})",
       "true",
       {"history_updated"}},
      {"delete_item", R"({"mode":"history","id":"nope"})", "false", {}},
      {"delete_snippet", R"({"id":"nope"})", "false", {}},
      {"get_snippet", R"({"id":"nope"})", "null", {}},
      {"clear_items", R"({"mode":"snippets"})", "0", {}},
      // Clearing takes pinned rows too.
      {"clear_items", R"({"mode":"history"})", "1", {"history_updated"}},
      {"clear_items", R"({"mode":"history"})", "0", {}},
      {"create_snippet",
       R"({"input":{"title":"  ","content":"x"}})",
       R"(err:{"message":"snippet title is required"})",
       {}},
      {"create_snippet",
       R"({"input":{"title":"t","content":""}})",
       R"(err:{"message":"snippet content is required"})",
       {}},
      {"update_snippet",
       R"({"id":"nope","input":["t","c",null]})",
       R"(err:{"message":"snippet was not found"})",
       {}},
  };
  for (const auto& c : cases) {
    // Drops the events of the row before, so that each row is held to its own.
    app.clear_events();
    EXPECT_EQ(app.call(c.name, c.payload), c.answer) << c.name << " " << c.payload;
    std::vector<std::string> names;
    for (const auto& [event, payload] : app.events()) {
      names.push_back(event);
      // The event is a bare signal with a null payload; what changed has to be read with another
      // command.
      EXPECT_EQ(payload, "null");
    }
    EXPECT_EQ(names, c.events) << c.name << " " << c.payload;
  }
}

TEST_F(HistoryCommands, SnippetLifecycle) {
  // The title is stored trimmed, so " Addr " comes back as Addr.
  const Json created = Json::parse(app.call(
      "create_snippet", R"({"input":{"title":" Addr ","content":"1 Main St","isSecret":true}})"));
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].first, "snippets_updated");
  const std::string id = created["id"];
  EXPECT_EQ(
      masked(created.dump(), {"id", "updatedAt"}),
      R"({"mode":"snippets","kind":"snippet","id":"*","title":"Addr","content":"1 Main St","groupName":null,"updatedAt":"*","usedCount":0,"isPinned":false,"isSecret":true})");

  // An update replaces the whole form instead of merging it. The three-element array leaves out
  // the flag, so isSecret goes from true back to false.
  EXPECT_EQ(
      masked(app.call("update_snippet",
                      R"({"id":")" + id + R"(","input":["Home","2 Side St","places"]})"),
             {"updatedAt"}),
      R"({"mode":"snippets","kind":"snippet","id":")" + id +
          R"(","title":"Home","content":"2 Side St","groupName":"places","updatedAt":"*","usedCount":0,"isPinned":false,"isSecret":false})");
  EXPECT_EQ(Json::parse(app.call("get_snippet", R"({"id":")" + id + R"("})"))["title"], "Home");
  // delete_item reaches snippets as well when the mode says so, and the event is then the snippets
  // one.
  EXPECT_EQ(app.call("delete_item", R"({"mode":"snippets","id":")" + id + R"("})"), "true");
  EXPECT_EQ(app.events().back().first, "snippets_updated");
  EXPECT_EQ(app.call("count_items", R"({"mode":"snippets"})"), "0");
}

TEST_F(HistoryCommands, DeletingAndClearingRemoveTheImageFiles) {
  const auto image = dir() / "images" / "original" / "h1.png";
  const auto thumb = dir() / "images" / "thumb" / "h1.webp";
  // std::ofstream does not create folders, so both image folders have to exist by now.
  std::ofstream(image) << "png";
  std::ofstream(thumb) << "webp";
  auto row = db().upsert_clipboard_image({.bytes = {9},
                                          .image_path = image,
                                          .thumbnail_path = thumb,
                                          .source_app = std::nullopt,
                                          .captured_at = 1,
                                          .width = 1,
                                          .height = 1});
  ASSERT_TRUE(row);
  EXPECT_EQ(app.call("delete_item", R"({"mode":"history","id":")" + row->id + R"("})"), "true");
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_FALSE(std::filesystem::exists(thumb));
}

TEST_F(HistoryCommands, InputsAreReadInOrderAndFailuresTakeTheirForms) {
  struct Case {
    const char* name;
    const char* payload;
    const char* answer;
  };
  // Where several arguments are absent, the first one read is reported: {} complains about mode,
  // not about query or kindFilter.
  const Case cases[] = {
      {"search_items", R"({})",
       R"(err:"invalid args `mode` for command `search_items`: missing required key mode")"},
      {"search_items", R"({"mode":"history","query":"x","kindFilter":"Text"})",
       R"(err:"invalid args `kindFilter` for command `search_items`: unknown variant `Text`, expected one of `all`, `text`, `image`")"},
      {"set_item_pinned", R"({"mode":"history","id":"x"})",
       R"(err:"invalid args `pinned` for command `set_item_pinned`: missing required key pinned")"},
      {"create_snippet", R"({"input":["Title","Body"]})",
       R"(err:"invalid args `input` for command `create_snippet`: invalid length 2, expected struct SnippetFormInput with 4 elements")"},
  };
  for (const auto& c : cases) EXPECT_EQ(app.call(c.name, c.payload), c.answer) << c.name;
  EXPECT_TRUE(app.events().empty());

  // Breaks the store on purpose to reach the database error path. It comes last because snippet
  // commands cannot work after it.
  ASSERT_TRUE(db().connection().execute_batch("DROP TABLE snippets;"));
  const std::string failed = app.call("count_items", R"({"mode":"snippets"})");
  // rfind with position 0 tests for a prefix; the rest of the message comes from SQLite and is
  // left open.
  EXPECT_EQ(failed.rfind(R"(err:{"message":"sqlite operation failed: )", 0), 0u) << failed;
}

TEST(HistoryCommandsWithoutStore, MissingStateIsABareString) {
  testing::TestApp app;
  // Missing state is answered with a plain string, whereas a failing database gives an object with
  // a message.
  EXPECT_EQ(app.call("count_items", R"({"mode":"history"})"),
            R"(err:"state not managed for field `store` on command `count_items`")");
}

}  // namespace
}  // namespace tavik::commands
