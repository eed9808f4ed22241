#pragma once

// Planner items: list, title-and-notes search, upsert and soft delete; every
// item write keeps the item's full-text row beside it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// Every live item: pinned first, then by start minute (none last), sort order, oldest first.
Result<std::vector<models::PlannerItem>> list_planner_items(Connection& conn);
// A page of the live items after a rowid (see RowPage).
Result<RowPage<models::PlannerItem>> list_planner_items_after(Connection& conn, std::int64_t after_rowid,
                                                              std::int64_t limit);

// Where a listed item was read from: its rowid and the stored pin value the
// list sorts on (a row may hold another number than 0 or 1).
struct ItemRow {
  std::int64_t rowid = 0;
  std::int64_t pinned = 0;
  bool operator==(const ItemRow&) const = default;
};

struct PlannerItemRows {
  std::vector<models::PlannerItem> items;
  std::vector<ItemRow> rows;  // rows[i] is where items[i] was read from
};

// What list_planner_items gives, with each item's row beside it; items equal in
// the four keys are in rowid order, as that list has them.
Result<PlannerItemRows> list_planner_item_rows(Connection& conn);

// Brings a list read by list_planner_item_rows up to date after the rows
// `changed` were written (Connection::changed_rows): those rows are dropped,
// read again when still live, and put at their place in the order, so the
// list equals a new full read. On failure the list is left as it was.
Result<void> patch_planner_item_rows(Connection& conn, std::vector<models::PlannerItem>& items,
                                     std::vector<ItemRow>& rows, std::span<const std::int64_t> changed);

// Live items whose title or notes contain the trimmed query (LIKE, "%" and "_"
// keep their meaning), most recently written first, at most 100. An empty
// query gives the whole list.
Result<std::vector<models::PlannerItem>> search_planner_items(Connection& conn, std::string_view query);

// The live items scheduled on `date` (byte for byte), in no defined order,
// read through the date's index rather than the whole list.
Result<std::vector<models::PlannerItem>> list_planner_items_on(Connection& conn, std::string_view date);

// Returns the item as passed with created_at, updated_at and version replaced.
// The row gets duration clamped to 5..720 and priority to 0..3.
Result<models::PlannerItem> upsert_planner_item(Connection& conn, const models::PlannerItem& item, bool local);

Result<void> delete_planner_item(Connection& conn, std::string_view id, bool local);

struct BatchWriteReport {
  std::int64_t stored = 0;
  std::int64_t failed = 0;
  std::optional<ApiError> first_error;
};
// Writes every item in one transaction; an item that fails on its own (a
// constraint, say) is skipped and the rest land. (Inside a caller's
// transaction: one savepoint for the batch.) Fails, writing none of it, when
// the database rather than an item fails (a full disk, an I/O error) or the
// batch cannot be committed.
Result<BatchWriteReport> upsert_planner_items_batch(Connection& conn, std::span<const models::PlannerItem> items,
                                                    bool local);

}  // namespace telvo::store
