#pragma once

// Wrap-ups: one row per period type and start date. Writes find the existing
// row by that key, keep its id, and otherwise follow the shared write rule.
// Wrap-ups are never deleted by the store.

#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// Live wrap-ups, newest start date first.
Result<std::vector<models::WrapUp>> list_wrap_ups(Connection& conn);

// Returns the wrap-up as passed with the id of the row written and the new
// version. A wrap-up without a review time has the time of the write stored
// in the row, while the returned record (and its payload) keeps none.
Result<models::WrapUp> upsert_wrap_up(Connection& conn, const models::WrapUp& wrap_up, bool local);

}  // namespace telvo::store
