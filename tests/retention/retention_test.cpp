/*
 * Checks the retention plan as a plain calculation: items, limits and a given time go in, and a
 * list of ids with totals comes out, with no store or clock involved. A table covers the count,
 * age and byte rules and how they combine, comparing whole plans so that order and totals count
 * too. Two further tests cover a large list and the marking step by itself.
 */
#include "retention/retention.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavik::retention {
namespace {

// Item times and the current time are in milliseconds, while the age limit is given in days.
constexpr int64_t kDay = 86'400'000;
constexpr uint64_t kMb = 1'000'000;

// Texts carry 0 bytes, so they never add to the image budget.
RetentionItem text(std::string id, int64_t used, bool pinned = false) {
  return {std::move(id), used, 0, false, pinned};
}
RetentionItem image(std::string id, int64_t used, uint64_t bytes, bool pinned = false) {
  return {std::move(id), used, bytes, true, pinned};
}

// In order: text count, image count, image bytes and age in days. An age of 0 days means no age
// limit, whereas a count of 0 allows no unpinned item of that kind.
constexpr RetentionLimits kLoose{1000, 1000, std::numeric_limits<uint64_t>::max(), 0};

TEST(RetentionPlan, MarksByEachRuleInOrder) {
  struct Case {
    const char* name;
    std::vector<RetentionItem> items;
    RetentionLimits limits;
    int64_t now;
    // In order: ids to delete, number of texts, number of images and image bytes. A case that
    // marks nothing expects an empty plan.
    RetentionPlan expected;
  };
  const int64_t now = 100 * kDay;
  // In the first case a (5) and d (4) fill the two places, so c (3) goes before b (1). In the byte
  // budget case 1500 MB exceed 1 GiB (about 1074 MB); dropping a600 leaves 900 MB, which fits.
  // With a budget of 0 the sum runs 12, 7, 7, 0 as a, z and b go, and c is never reached. In the
  // last case the cut-off would fall below the smallest int64_t; clamped to that value, it leaves
  // even "min" in place, as nothing is older.
  const Case cases[] = {
      {"text count: the oldest beyond the limit go, newest of them first",
       {text("a", 5), text("b", 1), text("c", 3), text("d", 4), text("p", 0, true)},
       {2, 1000, UINT64_MAX, 0},
       now,
       {{"c", "b"}, 2, 0, 0}},
      {"equal times across the boundary: the greater id goes",
       {text("y", 7), text("x", 7), text("z", 9)},
       {2, 1000, UINT64_MAX, 0},
       now,
       {{"y"}, 1, 0, 0}},
      {"a count limit of 0 marks every unpinned item of the kind",
       {text("a", 1), text("p", 2, true), image("i", 3, 10)},
       {0, 1000, UINT64_MAX, 0},
       now,
       {{"a"}, 1, 0, 0}},
      {"image count before age, age in row order",
       {text("old", now - 40 * kDay), image("i1", now - 2, 1), image("i2", now - 1, 1),
        text("older", now - 50 * kDay)},
       {1000, 1, UINT64_MAX, 30},
       now,
       {{"i1", "old", "older"}, 2, 1, 1}},
      {"an item exactly at the cut-off stays, one millisecond older goes",
       {text("edge", now - 30 * kDay), text("past", now - 30 * kDay - 1)},
       {1000, 1000, UINT64_MAX, 30},
       now,
       {{"past"}, 1, 0, 0}},
      {"no age limit with 0 days",
       {text("ancient", std::numeric_limits<int64_t>::min())},
       kLoose,
       now,
       {}},
      {"marked by count and too old: listed once, at its first place",
       {text("keep", now), text("both", 0), text("aged", 1)},
       {2, 1000, UINT64_MAX, 30},
       now,
       {{"both", "aged"}, 2, 0, 0}},
      {"byte budget: oldest first until the rest fits",
       {image("b500", 2, 500 * kMb), image("a600", 1, 600 * kMb), image("c400", 3, 400 * kMb)},
       {1000, 1000, 1ull << 30, 0},
       now,
       {{"a600"}, 0, 1, 600 * kMb}},
      {"a budget of 0: zero-size images after the sum reaches 0 stay",
       {image("a", 1, 5), image("z", 2, 0), image("b", 3, 7), image("c", 4, 0)},
       {1000, 1000, 0, 0},
       now,
       {{"a", "z", "b"}, 0, 3, 12}},
      {"pinned images neither count nor go",
       {image("p1", 1, 900 * kMb, true), image("p2", 2, 900 * kMb, true), image("u", 3, 1)},
       {1000, 1000, 1ull << 30, 0},
       now,
       {}},
      {"images marked by count are not counted again for the budget",
       {image("a", 1, 100), image("b", 2, 100), image("c", 3, 100)},
       {1000, 2, 100, 0},
       now,
       {{"a", "b"}, 0, 2, 200}},
      {"the age cut-off clamps instead of overflowing",
       {text("min", std::numeric_limits<int64_t>::min()), text("now", -5)},
       {1000, 1000, UINT64_MAX, std::numeric_limits<uint32_t>::max()},
       std::numeric_limits<int64_t>::min() + 10,
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_retention_plan(c.items, c.limits, c.now), c.expected) << c.name;
  }
}

TEST(RetentionPlan, ThousandAndThreeTextItemsLoseTheThreeOldest) {
  std::vector<RetentionItem> items;
  // Times fall as the index rises, so id1000 to id1002 are the oldest and come out newest first.
  for (int i = 0; i < 1003; ++i) items.push_back(text("id" + std::to_string(i), 10'000 - i));
  const RetentionPlan plan = build_retention_plan(items, {1000, 300, 1ull << 30, 0}, 0);
  EXPECT_EQ(plan.delete_ids, (std::vector<std::string>{"id1000", "id1001", "id1002"}));
  EXPECT_EQ(plan.text_count, 3u);
}

TEST(RetentionPlan, MarkingTwiceKeepsTheFirstPlace) {
  PlanInProgress progress;
  mark_deleted("a", progress);
  mark_deleted("b", progress);
  // The repeated mark must neither add a second entry nor move "a" behind "b".
  mark_deleted("a", progress);
  EXPECT_EQ(progress.plan.delete_ids, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tavik::retention
