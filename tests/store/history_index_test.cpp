// The history search answers from its in-memory copy exactly what the search
// statement answers from the table, after every way the table can change.
#include <sqlite3.h>

#include <functional>
#include <thread>

#include "common/text.h"

#include "store/shared_store.h"
#include "store/store_fixture.h"

namespace tavik::testing {
namespace {

using store::ClipboardKind;

// The wildcards and the backslash have to match as plain characters, the full-width and upper-case
// forms after normalising, and "zzz" matches none of the rows used here.
const char* const kQueries[] = {"",   "a",   "item",     "ITEM 1", "％",  "%", "_",
                                "\\", "ß x", "ｂｅｔａ", " ",      "zzz", "7"};

std::vector<std::string> ids_of(const std::vector<store::ClipboardItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

// The search through the copy answers what the store's own search statement
// answers: the same rows in the same order, or the same failure. True when
// the search answered.
bool expect_agree(store::Store& s, const std::string& query, std::optional<ClipboardKind> kind,
                  std::uint32_t limit) {
  // Both calls run with no write between them, so a difference comes from the way of searching and
  // not from the data.
  auto found = s.search_history(query, kind, limit);
  auto expected = s.search_history_by_statement(query, kind, limit);
  if (!expected) {
    EXPECT_FALSE(found) << "the statement failed with " << expected.error().message();
    if (!found) {
      EXPECT_EQ(found.error().message(), expected.error().message());
    }
  } else if (!found) {
    ADD_FAILURE() << "the statement answered, the search failed with " << found.error().message();
  } else {
    // The ids are compared in order, so rows with equal times must come out in the statement's
    // order as well.
    EXPECT_EQ(ids_of(*found), ids_of(*expected));
  }
  return found.has_value();
}

// The members are public because the step lambdas reach them through a HistoryIndexTest&, which
// protected access from a derived test class does not allow.
class HistoryIndexTest : public StoreTest {
 public:
  using StoreTest::store;

  // Every query, kind filter and a small and a large limit agree. With
  // `unreadable` a row in the answer cannot be read, and the whole search
  // fails as the statement's does.
  void expect_same(store::Store& s, const char* after, bool unreadable = false) {
    SCOPED_TRACE(after);
    bool failed = false;
    for (const char* query : kQueries) {
      for (auto kind : {std::optional<ClipboardKind>{}, std::optional(ClipboardKind::Text),
                        std::optional(ClipboardKind::Image)}) {
        // A limit of 3 cuts into the order, while 100 has room for all 42 rows that fill() writes.
        for (std::uint32_t limit : {3u, 100u}) {
          SCOPED_TRACE("query '" + std::string(query) + "' limit " + std::to_string(limit));
          // expect_agree stands on the left so that it still runs for the remaining combinations
          // after one has failed.
          failed = !expect_agree(s, query, kind, limit) || failed;
        }
      }
    }
    // One failed combination is enough for `unreadable`; a query that does not reach the damaged
    // row may still answer.
    EXPECT_EQ(failed, unreadable);
  }

  std::string add_text(const std::string& text, int64_t at) {
    auto done = store().upsert_clipboard_text({.text = text, .captured_at = at});
    EXPECT_TRUE(done) << done.error().message();
    return done ? done->id : "";
  }
  std::string add_image(const std::string& name, int64_t at) {
    // The name doubles as the image's bytes, so adding the same name again is a capture of the
    // same content.
    auto done = store().upsert_clipboard_image({.bytes = {name.begin(), name.end()},
                                                .image_path = store().paths().images_dir / name,
                                                .captured_at = at,
                                                .width = 1,
                                                .height = 1});
    EXPECT_TRUE(done) << done.error().message();
    return done ? done->id : "";
  }

  void fill() {
    for (int i = 0; i < 40; ++i) {
      // The padding grows by 97 letters a row, from none to 3783 at i = 39, which gives the copy
      // texts of many lengths.
      add_text("Item " + std::to_string(i) + (i % 3 ? " alpha" : " Beta %_\\ ß x") +
                   std::string(static_cast<std::size_t>(i * 97 % 5000), 'a'),
               1000 + i / 2);  // pairs share a time: ties keep the table's order
    }
    // Time 1005 is shared with items 10 and 11, a tie across kinds; 2000 is later than any text
    // written above.
    add_image("one.png", 1005);
    add_image("two.png", 2000);
  }
};

TEST_F(HistoryIndexTest, EveryChangeOfTheTableIsFollowed) {
  fill();
  expect_same(store(), "filling");
  // Taken after the first comparison, so the read that built the copy is already counted.
  const uint64_t loads = store().history_index().full_loads();

  struct Step {
    const char* name;
    std::function<void(HistoryIndexTest&)> apply;
  };
  // The steps run in this order on one table, and later ones work on the rows that earlier ones
  // left.
  const std::vector<Step> steps = {
      {"a new text", [](auto& t) { t.add_text("new ITEM 7 at the top", 5000); }},
      {"the same text again", [](auto& t) { t.add_text("Item 4 alpha", 6000); }},
      {"a new image", [](auto& t) { t.add_image("three.png", 6500); }},
      {"the same image again", [](auto& t) { t.add_image("one.png", 7000); }},
      {"pinning",
       [](auto& t) {
         auto found = t.store().search_history("item 3", std::nullopt, 1);
         ASSERT_TRUE(t.store().set_clipboard_item_pinned(found->at(0).id, true));
       }},
      {"a use after a paste",
       [](auto& t) {
         // The last match is the lowest in the order, so marking it used at 8000 has to move it a
         // long way up.
         auto found = t.store().search_history("item 2", std::nullopt, 100);
         ASSERT_TRUE(t.store().mark_clipboard_item_used(found->back().id, 8000));
       }},
      {"deleting one",
       [](auto& t) {
         auto found = t.store().search_history("beta", std::nullopt, 1);
         ASSERT_TRUE(t.store().delete_clipboard_item(found->at(0).id));
       }},
      {"the retention plan",
       [](auto& t) {
         // More than 30 texts and three images exist by now, so the plan has rows to remove.
         ASSERT_TRUE(t.store().apply_retention({.max_text_items = 30, .max_image_items = 2}, 9000));
       }},
  };
  for (const Step& step : steps) {
    step.apply(*this);
    expect_same(store(), step.name);
  }
  // None of these made the copy read the whole table again.
  EXPECT_EQ(store().history_index().full_loads(), loads);

  ASSERT_TRUE(store().clear_clipboard_items());
  expect_same(store(), "clearing");
  fill();
  expect_same(store(), "filling again");
}

TEST_F(HistoryIndexTest, ChangesFromOutsideTheStoreOperationsAreFollowed) {
  fill();
  expect_same(store(), "filling");
  // The statement decides how a pin of 2 sorts beside a pin of 1, and the copy has to follow it.
  exec("UPDATE clipboard_items SET is_pinned = 2 WHERE search_text LIKE '%item 1%'");
  expect_same(store(), "a pin value above one");
  exec("UPDATE clipboard_items SET search_text = 'ITEM UPPER' WHERE search_text LIKE '%item 2%'");
  expect_same(store(), "upper-case search text (LIKE folds ASCII)");
  // LIKE stops reading at the NUL, so "item" must not find this row although the word stands
  // behind it.
  exec(
      "UPDATE clipboard_items SET search_text = 'cut' || char(0) || 'item hidden'"
      " WHERE search_text LIKE '%item 5%'");
  expect_same(store(), "a NUL in the search text");
  // The rows are back before the next search, so a copy that dropped them at the DELETE would now
  // miss them.
  exec("BEGIN; DELETE FROM clipboard_items WHERE search_text LIKE '%item 3%'; ROLLBACK;");
  expect_same(store(), "a rolled back deletion");
  exec("DELETE FROM clipboard_items WHERE kind = 'image'");
  expect_same(store(), "a deletion by statement");
  {
    // Another connection to the same file.
    auto other = store::Connection::open(store().paths().database_path, SQLITE_OPEN_READWRITE);
    // SQLite's change hooks on the store's connection do not fire for writes made here, so the
    // copy cannot learn of this update from them.
    ASSERT_TRUE(other);
    ASSERT_TRUE(
        other->execute_batch("UPDATE clipboard_items SET last_used_at = 1 "
                             "WHERE search_text LIKE '%alpha%'"));
  }
  expect_same(store(), "a write through another connection");
  // SQLite stores the word as text even in an integer column, and a search that reaches the row
  // then fails.
  exec("UPDATE clipboard_items SET last_used_at = 'late' WHERE search_text LIKE '%item 4%'");
  expect_same(store(), "a time of the wrong type", true);
  // With the damaged row gone, the searches have to answer again.
  exec("DELETE FROM clipboard_items");
  expect_same(store(), "emptying by statement");
}

TEST_F(HistoryIndexTest, QueriesTheStatementWouldTreatDifferentlyStillAgree) {
  fill();
  // The length 6 keeps the NUL and the x, which a plain literal would lose. The second query is
  // above SQLite's default limit of 50000 bytes for a LIKE pattern.
  for (const std::string& query : {std::string("item\0x", 6), std::string(60000, 'a')}) {
    SCOPED_TRACE(query.size());
    expect_agree(store(), query, std::nullopt, 100);
  }
  // SQLite refuses a pattern this long.
  EXPECT_FALSE(store().search_history(std::string(60000, 'a'), std::nullopt, 100));
}

TEST_F(HistoryIndexTest, ACopyReadAheadTakesInWhatChangedWhileItWasRead) {
  fill();
  store().prepare_history_search();
  // Searches answer meanwhile, and the table changes under the reading.
  for (int i = 0; i < 30; ++i) {
    add_text("while reading " + std::to_string(i), 3000 + i);
    // Compared at writes 0, 10 and 20 only, so the changes between them pile up unsearched.
    if (i % 10 == 0) expect_same(store(), "while reading");
  }
  auto found = store().search_history("item 1", std::nullopt, 100);
  ASSERT_TRUE(found);
  // Waits at most 200 rounds of 5 ms, about a second, and searches in each round.
  for (int i = 0; i < 200 && store().history_index().full_loads() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(store().search_history("x", std::nullopt, 1));
  }
  // One load in all: the 30 texts added meanwhile must not have caused a second reading of the
  // table.
  EXPECT_EQ(store().history_index().full_loads(), 1u);
  add_text("after reading", 9000);
  expect_same(store(), "after the copy was taken over");
  EXPECT_EQ(store().history_index().full_loads(), 1u);
}

TEST_F(HistoryIndexTest, TextsTooLongToCopyAreAskedOfTheTable) {
  fill();
  expect_same(store(), "filling");
  // The copy's size before any long text exists, for the comparison further down.
  const std::size_t copied = store().history_index().copied_bytes();
  ASSERT_GT(copied, 0u);
  const std::size_t longest = store::HistoryIndex::kLongestCopied;
  // Matches at the start, in the middle and at the end of texts longer than
  // the copy keeps, and a NUL that hides the rest of one from LIKE.
  add_text("Item long head " + std::string(longest, 'b'), 1500);
  add_text(std::string(longest, 'b') + " item long TAIL %_\\", 1501);
  add_text(std::string(3 * longest, 'c') + "ß x" + std::string(10, 'c'), 1502);
  // The pattern takes item 1 alone, as items 10 to 19 have a digit where it has a space. hex()
  // turns the 40000 zero bytes into 80000 digits, and the query "a" must miss the row because its
  // only letter a stands behind the NUL.
  exec(
      "UPDATE clipboard_items SET search_text = 'item 1 ' || char(0) || 'alpha' || "
      "hex(zeroblob(40000)) WHERE search_text LIKE 'item 1 alpha%'");
  expect_same(store(), "long texts");
  // Less, not equal: item 1's short text has left the copy and the long ones added nothing in its
  // place.
  EXPECT_LT(store().history_index().copied_bytes(), copied);
  ASSERT_TRUE(
      store().delete_clipboard_item(store().search_history("tail", std::nullopt, 1)->at(0).id));
  expect_same(store(), "a long text deleted");
}

TEST_F(HistoryIndexTest, TheCopyStaysWithinItsBudget) {
  using store::HistoryIndex;
  // Eight rows beyond what the budget divides into, so the copy cannot hold all of them.
  const std::size_t rows = HistoryIndex::kCopyBudget / HistoryIndex::kLongestCopied + 8;
  // One transaction around the inserts saves a commit for each row.
  ASSERT_TRUE(store().connection().execute_batch("BEGIN"));
  for (std::size_t i = 0; i < rows; ++i) {
    std::string text = "row " + std::to_string(i) + " ";
    // Brings the text to exactly kLongestCopied. Even rows end in y and odd ones in x, so "yyy"
    // finds half of them.
    text.resize(HistoryIndex::kLongestCopied, i % 2 ? 'x' : 'y');
    add_text(text, 1000 + static_cast<int64_t>(i));
  }
  ASSERT_TRUE(store().connection().execute_batch("COMMIT"));
  for (const char* query : {"row 1", "row 5", "yyy", "zzz"}) {
    SCOPED_TRACE(query);
    expect_agree(store(), query, std::nullopt, 100);
  }
  EXPECT_LE(store().history_index().copied_bytes(), HistoryIndex::kCopyBudget);
  // The lower bound shows that the copy is in use; an empty one would meet the upper bound as
  // well.
  EXPECT_GT(store().history_index().copied_bytes(), HistoryIndex::kCopyBudget / 2);
}

TEST_F(HistoryIndexTest, CapturesOnAnotherThreadAreFollowed) {
  fill();
  store::SharedStore shared(std::move(*store_));
  // The store has been moved into `shared`, so the fixture must not go on using the emptied
  // object.
  store_.reset();
  // The lock is taken anew for each capture, which lets the searches run in between. Rounds 150 to
  // 199 capture the first 50 texts again, so rows also move up while being searched.
  std::thread capture([&] {
    for (int i = 0; i < 200; ++i) {
      auto db = shared.lock();
      ASSERT_TRUE(db->upsert_clipboard_text(
          {.text = "captured item " + std::to_string(i % 150), .captured_at = 10000 + i}));
    }
  });
  for (int i = 0; i < 50; ++i) {
    auto db = shared.lock();
    ASSERT_TRUE(db->search_history("captured", std::nullopt, 100));
  }
  // The loop's lock is released by now; held across the join, it would keep the captures from
  // finishing. The comparison after it sees a table at rest.
  capture.join();
  auto db = shared.lock();
  expect_same(*db, "captures on another thread");
}

}  // namespace
}  // namespace tavik::testing
