/*
 * Reads every clipboard row into plain items, lets build_retention_plan choose which to delete,
 * and deletes those through delete_clipboard_item. The preview ends with the plan. Both deleting
 * methods call follow_database_file first, then take that same preview and run it through
 * delete_planned. They differ in the files of a deleted row: one removes them at once, the other
 * hands the deletion results to its caller.
 */
#include <limits>

#include "common/try.h"
#include "store/store.h"

namespace tavik::store {
namespace {

constexpr std::string_view kRetentionRead =
    "SELECT id, kind, last_used_at, byte_size, is_pinned\n"
    "FROM clipboard_items";

}  // namespace

std::expected<retention::RetentionPlan, StoreError> Store::preview_retention(
    const retention::RetentionLimits& limits, int64_t now_ms) {
  std::vector<retention::RetentionItem> items;
  {
    TAVIK_TRY(Statement stmt, lift(conn_.cached(kRetentionRead)));
    while (true) {
      TAVIK_TRY(bool has_row, lift(stmt.step()));
      if (!has_row) break;
      retention::RetentionItem item;
      TAVIK_TRY(item.id, lift(stmt.text(0)));
      TAVIK_TRY(std::string kind, lift(stmt.text(1)));
      auto parsed = parse_clipboard_kind(kind);
      if (!parsed) {
        // A kind that does not parse fails the whole preview, so no plan is ever built from part
        // of the table.
        return std::unexpected(
            StoreError::sqlite_operation(stmt.column_error(1, "invalid column type Text")));
      }
      item.is_image = *parsed == ClipboardKind::Image;
      TAVIK_TRY(item.last_used_at, lift(stmt.integer(2)));
      // With the largest uint64_t as the bound, only a negative size is out of range; a NULL size
      // counts as 0 bytes below.
      TAVIK_TRY(auto size, lift(stmt.optional_unsigned(3, std::numeric_limits<uint64_t>::max())));
      item.byte_size = size.value_or(0);
      TAVIK_TRY(int64_t pinned, lift(stmt.integer(4)));
      item.is_pinned = pinned != 0;
      items.push_back(std::move(item));
    }
  }
  return retention::build_retention_plan(items, limits, now_ms);
}

namespace {

// Deletes the planned rows one by one, handing each deletion to `deleted`;
// the first failure ends the run.
template <class OnDeleted>
std::expected<retention::RetentionPlan, StoreError> delete_planned(Store& store,
                                                                   retention::RetentionPlan plan,
                                                                   OnDeleted&& deleted) {
  // If the third of five ids fails, the first two have already gone to the callback, and the
  // caller gets the error instead of the plan.
  for (const std::string& id : plan.delete_ids) {
    TAVIK_TRY(DeleteResult result, store.delete_clipboard_item(id));
    deleted(std::move(result));
  }
  return plan;
}

}  // namespace

std::expected<retention::RetentionPlan, StoreError> Store::apply_retention(
    const retention::RetentionLimits& limits, int64_t now_ms) {
  TAVIK_TRY_VOID(follow_database_file());
  TAVIK_TRY(retention::RetentionPlan plan, preview_retention(limits, now_ms));
  return delete_planned(*this, std::move(plan), [](const DeleteResult& deleted) {
    remove_file_if_present(deleted.image_path);
    remove_file_if_present(deleted.thumbnail_path);
  });
}

std::expected<Store::RetainedRows, StoreError> Store::delete_retained_rows(
    const retention::RetentionLimits& limits, int64_t now_ms) {
  RetainedRows retained;
  TAVIK_TRY_VOID(follow_database_file());
  TAVIK_TRY(retention::RetentionPlan plan, preview_retention(limits, now_ms));
  // The results are collected in the order of plan.delete_ids.
  TAVIK_TRY(retained.plan, delete_planned(*this, std::move(plan), [&](DeleteResult deleted) {
              retained.deleted.push_back(std::move(deleted));
            }));
  return retained;
}

}  // namespace tavik::store
