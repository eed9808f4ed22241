#pragma once

// Daily time blocks: list, upsert and soft delete through the shared write
// rule. The weekday list is kept as JSON array text in `weekdays_json`.

#include <cstdint>
#include <string_view>
#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// Live blocks by sort order, then start minute. A weekday text that is not a
// JSON array of integers 0..255 reads as no weekdays; the block is still listed.
Result<std::vector<models::DailyTimeBlock>> list_daily_blocks(Connection& conn);
// A page of the live rows after a rowid (see RowPage).
Result<RowPage<models::DailyTimeBlock>> list_daily_blocks_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit);

// Returns no record: callers keep the block they passed. The first insert
// takes the block's `created_at` when greater than 0, else now.
Result<void> upsert_daily_block(Connection& conn, const models::DailyTimeBlock& block, bool local);

Result<void> delete_daily_block(Connection& conn, std::string_view id, bool local);

}  // namespace telvo::store
