#pragma once

// Busy days: one row per date. Writes find the existing row by its date (or
// id), keep that row's id, and otherwise follow the shared write rule.

#include <cstdint>
#include <string_view>
#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// Live busy days in ascending date order.
Result<std::vector<models::BusyDay>> list_busy_days(Connection& conn);
// A page of the live rows after a rowid (see RowPage).
Result<RowPage<models::BusyDay>> list_busy_days_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit);

// Returns the day as stored: the id of the row written (an existing row of the
// same date keeps its id, soft-deleted rows included), available minutes
// raised to 0 when negative, and the new version.
Result<models::BusyDay> upsert_busy_day(Connection& conn, const models::BusyDay& day, bool local);

// Soft-deletes the live busy day of `date`; no live row: nothing is written or queued.
Result<void> delete_busy_day_by_date(Connection& conn, std::string_view date, bool local);

}  // namespace telvo::store
