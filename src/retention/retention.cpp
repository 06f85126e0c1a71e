/*
 * Decides which history items to delete by applying the limits one after another to the same list:
 * counts per kind, then age, then the image byte budget. PlanInProgress carries the marks from
 * step to step, so an id caught by two limits is listed once, and the budget weighs only images
 * that survived the earlier steps. The totals are counted last, from the marks.
 */
#include "retention/retention.h"

#include <algorithm>
#include <limits>

namespace tavik::retention {
namespace {

constexpr uint64_t kDayMs = 86'400'000;

// The cut-off of the age limit: now minus the days, clamped at the smallest
// signed 64-bit value instead of overflowing.
int64_t age_cutoff(int64_t now_ms, uint32_t days) {
  // The largest day count, 4,294,967,295, gives about 3.7e17 ms, which fits easily in 64 unsigned
  // bits.
  const uint64_t span = static_cast<uint64_t>(days) * kDayMs;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // now - span >= kMin  <=>  now - kMin >= span, computed in unsigned.
  const uint64_t room = static_cast<uint64_t>(now_ms) - static_cast<uint64_t>(kMin);
  if (span > room) return kMin;
  // The unsigned subtraction may wrap, and the cast restores the signed result: now 1,000 and one
  // day give -86,399,000.
  return static_cast<int64_t>(static_cast<uint64_t>(now_ms) - span);
}

}  // namespace

void mark_deleted(std::string_view id, PlanInProgress& progress) {
  auto [it, inserted] = progress.marked.emplace(id);
  if (inserted) progress.plan.delete_ids.emplace_back(id);
}

void mark_count_overflow(const std::vector<RetentionItem>& items, bool images, uint64_t limit,
                         PlanInProgress& progress) {
  std::vector<const RetentionItem*> kind;
  for (const RetentionItem& item : items) {
    if (!item.is_pinned && item.is_image == images) kind.push_back(&item);
  }
  // Past this point limit is below the list size, so it can serve as an index.
  if (limit >= kind.size()) return;
  std::stable_sort(kind.begin(), kind.end(), [](const RetentionItem* a, const RetentionItem* b) {
    if (a->last_used_at != b->last_used_at) return a->last_used_at > b->last_used_at;
    // Equal times fall back to the id, so the choice does not depend on the input order.
    return a->id < b->id;
  });
  // With limit 2 and times 50, 40, 30, only index 2, the item used at 30, is marked.
  for (size_t i = limit; i < kind.size(); ++i) mark_deleted(kind[i]->id, progress);
}

RetentionPlan build_retention_plan(const std::vector<RetentionItem>& items,
                                   const RetentionLimits& limits, int64_t now_ms) {
  PlanInProgress progress;
  mark_count_overflow(items, false, limits.max_text_items, progress);
  mark_count_overflow(items, true, limits.max_image_items, progress);

  if (limits.auto_delete_days > 0) {
    const int64_t cutoff = age_cutoff(now_ms, limits.auto_delete_days);
    for (const RetentionItem& item : items) {
      // An item last used exactly at the cutoff stays.
      if (!item.is_pinned && item.last_used_at < cutoff) mark_deleted(item.id, progress);
    }
  }

  std::vector<const RetentionItem*> images;
  uint64_t total = 0;
  for (const RetentionItem& item : items) {
    if (item.is_image && !item.is_pinned && !progress.marked.contains(item.id)) {
      images.push_back(&item);
      total += item.byte_size;
    }
  }
  if (total > limits.max_image_total_bytes) {
    std::stable_sort(images.begin(), images.end(),
                     [](const RetentionItem* a, const RetentionItem* b) {
                       if (a->last_used_at != b->last_used_at) {
                         return a->last_used_at < b->last_used_at;
                       }
                       return a->id < b->id;
                     });
    // With a budget of 100 and sizes 60, 50, 40 from the oldest, the total of 150 drops to 90
    // after the first image and the loop stops.
    for (const RetentionItem* image : images) {
      if (total <= limits.max_image_total_bytes) break;
      mark_deleted(image->id, progress);
      // Stops at zero, since an unsigned total would otherwise wrap to a huge value.
      total = image->byte_size >= total ? 0 : total - image->byte_size;
    }
  }

  RetentionPlan& plan = progress.plan;
  for (const RetentionItem& item : items) {
    if (!progress.marked.contains(item.id)) continue;
    if (item.is_image) {
      ++plan.image_count;
      plan.image_bytes += item.byte_size;
    } else {
      ++plan.text_count;
    }
  }
  return std::move(progress.plan);
}

}  // namespace tavik::retention
