#pragma once

// Which history rows fall outside the user's limits. A pure computation over
// a snapshot of the rows; the store reads the rows and carries the plan out.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tavik::retention {

// One history row as retention sees it.
struct RetentionItem {
  std::string id{};
  int64_t last_used_at = 0;
  uint64_t byte_size = 0;  // 0 when the row has no size
  bool is_image = false;
  bool is_pinned = false;
};

// The limits from the settings. A count limit of 0 keeps no unpinned item of
// its kind; auto_delete_days 0 means no age limit; a byte budget of 0 keeps
// no unpinned image with a size above zero.
struct RetentionLimits {
  uint64_t max_text_items = 0;
  uint64_t max_image_items = 0;
  uint64_t max_image_total_bytes = 0;
  uint32_t auto_delete_days = 0;
};

struct RetentionPlan {
  std::vector<std::string> delete_ids{};  // each once, in marking (= deletion) order
  uint64_t text_count = 0;
  uint64_t image_count = 0;
  uint64_t image_bytes = 0;

  bool operator==(const RetentionPlan&) const = default;
};

// A plan while it is built: the marked ids beside the ordered list.
struct PlanInProgress {
  RetentionPlan plan{};
  std::unordered_set<std::string> marked{};
};

// Adds `id` to the plan unless it is marked already.
void mark_deleted(std::string_view id, PlanInProgress& progress);

// Marks the unpinned items of one kind beyond the newest `limit` of them.
void mark_count_overflow(const std::vector<RetentionItem>& items, bool images, uint64_t limit,
                         PlanInProgress& progress);

// The rows to delete, in the order: text over its count limit, images over
// theirs, items over the age limit, images over the byte budget (oldest
// first). Pinned items are never marked or counted.
RetentionPlan build_retention_plan(const std::vector<RetentionItem>& items,
                                   const RetentionLimits& limits, int64_t now_ms);

}  // namespace tavik::retention
