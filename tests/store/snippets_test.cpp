/*
 * Checks how snippets are cleaned, stored, searched, changed and removed. The first test calls
 * prepare_snippet_form directly and needs no store. The others run on SnippetsTest, whose base
 * opens a new store for each test, so counts and search results depend only on rows the test adds
 * itself. Times are passed in as small numbers, which makes the expected order and timestamps
 * exact.
 */
#include "store/store_fixture.h"

namespace tavik::testing {
namespace {

using store::SnippetMutationError;

TEST(SnippetForm, TrimsValidatesAndBuildsTheSearchText) {
  struct Case {
    const char* title;
    const char* content;
    std::optional<std::string> group;
    bool secret;
    const char* error;        // expected message, or nullptr
    const char* search_text;  // when valid
    std::optional<std::string> stored_group;
  };
  // The secret row keeps "PIN 1234" out of its search text: only title and group go in, giving
  // "bank work". A group of blanks is stored as no group. In the last row the literal is split
  // after \xA1 because B and C are hex digits too and would otherwise be read as part of the
  // escape.
  const Case cases[] = {
      {"   ", "", std::nullopt, false, "snippet title is required", nullptr, std::nullopt},
      {"Title", " \t\n\xE3\x80\x80", std::nullopt, false, "snippet content is required", nullptr,
       std::nullopt},
      {" Greeting ", "Hello there\n", std::nullopt, false, nullptr, "greeting hello there",
       std::nullopt},
      {"Bank", "PIN 1234", "  Work ", true, nullptr, "bank work", "Work"},
      {"Note", "Body", "   ", false, nullptr, "note body", std::nullopt},
      {"\xEF\xBC\xA1"
       "BC",
       "x", std::nullopt, true, nullptr, "abc", std::nullopt},
  };
  for (const Case& c : cases) {
    auto form = store::prepare_snippet_form(c.title, c.content, c.group, c.secret);
    if (c.error) {
      ASSERT_FALSE(form) << c.title;
      EXPECT_EQ(form.error().message(), c.error);
      // Failing rows carry a null search_text and their form holds no value, so the checks below
      // must not run for them.
      continue;
    }
    ASSERT_TRUE(form) << c.title;
    EXPECT_EQ(form->search_text, c.search_text);
    EXPECT_EQ(form->group_name, c.stored_group);
  }
}

class SnippetsTest : public StoreTest {
 protected:
  // Returns the new id, or an empty string after a recorded failure. It uses EXPECT because
  // gtest's ASSERT macros return without a value and do not compile in a function that returns
  // one.
  std::string add(const std::string& title, const std::string& content, int64_t now,
                  std::optional<std::string> group = std::nullopt, bool secret = false) {
    auto made = store().create_snippet(
        {.title = title, .content = content, .group_name = group, .now = now, .is_secret = secret});
    EXPECT_TRUE(made) << made.error().message();
    return made ? made->id : "";
  }
  // Keeps the order the search returned, so comparing the result checks ranking as well as
  // matching.
  std::vector<std::string> titles(std::string_view query, uint32_t limit = 100) {
    auto found = store().search_snippets(query, limit);
    EXPECT_TRUE(found);
    std::vector<std::string> out;
    for (const auto& s : *found) out.push_back(s.title);
    return out;
  }
};

TEST_F(SnippetsTest, CreateStoresTheTrimmedFormAndReadsItBack) {
  auto made = store().create_snippet({.title = " Bank ",
                                      .content = " PIN 1234 ",
                                      .group_name = "Work",
                                      .now = 42,
                                      .is_secret = true});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id.size(), 36u);
  EXPECT_EQ(made->title, "Bank");
  EXPECT_EQ(made->content, "PIN 1234");
  EXPECT_EQ(made->search_text, "bank work");
  EXPECT_EQ(made->created_at, 42);
  EXPECT_EQ(made->updated_at, 42);
  EXPECT_TRUE(made->is_secret);
  EXPECT_FALSE(made->is_pinned);
  // The two stars unwrap the call's result and then the row inside it. Comparing with the created
  // record shows that the value returned by create matches what a later read gives.
  EXPECT_EQ(**store().get_snippet(made->id), *made);
}

TEST_F(SnippetsTest, SearchFindsSecretsByTitleAndGroupOnly) {
  add("Bank", "PIN 1234", 1, "Work", true);
  add("Greeting", "Hello there", 2);
  // Time 0 makes this the oldest row, so it can only come first in the listing through its pin.
  const std::string pinned = add("Old", "pinned body", 0);
  ASSERT_TRUE(*store().set_snippet_pinned(pinned, true));

  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  // "1234" occurs only in the secret content and must find nothing, while "HELLO" matches ordinary
  // content despite its case. The empty query lists everything: the pinned row first, then time 2
  // before time 1.
  const Case cases[] = {
      {"1234", {}},
      {"work", {"Bank"}},
      {"HELLO", {"Greeting"}},
      {"", {"Old", "Greeting", "Bank"}},
  };
  for (const Case& c : cases) EXPECT_EQ(titles(c.query), c.expected) << c.query;
  // A limit of 1 still gives the pinned row, so ordering has to happen before the cut.
  EXPECT_EQ(titles("", 1), std::vector<std::string>{"Old"});
}

TEST_F(SnippetsTest, UpdateChangesTheFormAndKeepsTheRest) {
  const std::string id = add("Draft", "first", 1);
  // Use count and pin are set before the update so that the checks below can tell kept values from
  // defaults.
  ASSERT_TRUE(store().mark_snippet_used(id));
  ASSERT_TRUE(*store().set_snippet_pinned(id, true));
  auto updated = store().update_snippet(
      {.id = id, .title = "Final", .content = "second", .group_name = " ", .now = 9});
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->title, "Final");
  EXPECT_EQ(updated->search_text, "final second");
  EXPECT_EQ(updated->group_name, std::nullopt);
  EXPECT_EQ(updated->created_at, 1);
  EXPECT_EQ(updated->updated_at, 9);
  EXPECT_EQ(updated->used_count, 1u);
  EXPECT_TRUE(updated->is_pinned);

  // The form itself is valid here, so the error can only come from the unknown id.
  auto missing = store().update_snippet({.id = "nope", .title = "t", .content = "c", .now = 1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SnippetMutationError::Kind::SnippetNotFound);
  EXPECT_EQ(missing.error().message(), "snippet was not found");
  // Title and content are both empty, and the title is the one reported.
  auto invalid = store().update_snippet({.id = id, .title = "", .content = "", .now = 1});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "snippet title is required");
  // Still one row: an update with an unknown id must not insert one.
  EXPECT_EQ(*store().count_snippets(), 1);
}

TEST_F(SnippetsTest, DeleteAndClearReportWhatWentAndLeaveHistory) {
  const std::string a = add("a", "1", 1);
  const std::string b = add("b", "2", 2);
  add("c", "3", 3);
  ASSERT_TRUE(*store().set_snippet_pinned(b, true));
  ASSERT_TRUE(store().upsert_clipboard_text({.text = "history", .captured_at = 1}));
  EXPECT_TRUE(*store().delete_snippet(a));
  // The star reads the answer of a call that succeeded: false means no row had that id, which is
  // different from a store error.
  EXPECT_FALSE(*store().delete_snippet(a));
  EXPECT_FALSE(*store().set_snippet_pinned(a, true));
  EXPECT_TRUE(store().mark_snippet_used(a));  // no row is no error
  // Two rows are left after deleting a, and the pinned b is counted too, so a pin does not protect
  // a snippet from clearing.
  EXPECT_EQ(*store().clear_snippets(), 2);
  EXPECT_EQ(*store().count_snippets(), 0);
  EXPECT_EQ(*store().count_clipboard_items(), 1);
}

}  // namespace
}  // namespace tavik::testing
