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

// Live items whose title or notes contain the trimmed query (LIKE, "%" and "_"
// keep their meaning), most recently written first, at most 100. An empty
// query gives the whole list.
Result<std::vector<models::PlannerItem>> search_planner_items(Connection& conn, std::string_view query);

// Returns the item as passed with created_at, updated_at and version replaced.
// The row gets duration clamped to 5..720 and priority to 0..3.
Result<models::PlannerItem> upsert_planner_item(Connection& conn, const models::PlannerItem& item, bool local);

Result<void> delete_planner_item(Connection& conn, std::string_view id, bool local);

struct BatchWriteReport {
  std::int64_t stored = 0;
  std::int64_t failed = 0;
  std::optional<ApiError> first_error;
};
// Writes every item in one transaction; a failing item is skipped and the rest land.
// (Inside a caller's transaction: one savepoint for the batch.) Fails only when
// the batch as a whole cannot be committed.
Result<BatchWriteReport> upsert_planner_items_batch(Connection& conn, std::span<const models::PlannerItem> items,
                                                    bool local);

}  // namespace telvo::store
