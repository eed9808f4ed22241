#pragma once

// Item subtasks: list, upsert and soft delete through the shared write rule.
// A subtask's item is set by its first write and never moved.

#include <cstdint>
#include <string_view>
#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// Live subtasks of every item (deleted items included), by sort order, oldest first.
Result<std::vector<models::ItemSubtask>> list_item_subtasks(Connection& conn);
// A page of the live rows after a rowid (see RowPage).
Result<RowPage<models::ItemSubtask>> list_item_subtasks_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit);

// Returns the subtask as passed with `updated_at` set to the time of the write
// and `version` to the new version. Fails with Db (foreign key) when its item
// has no row; a soft-deleted item accepts subtasks.
Result<models::ItemSubtask> upsert_item_subtask(Connection& conn, const models::ItemSubtask& subtask, bool local);

Result<void> delete_item_subtask(Connection& conn, std::string_view id, bool local);

}  // namespace telvo::store
