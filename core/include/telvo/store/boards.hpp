#pragma once

// Boards and their columns: list and upsert through the shared write rule.
// Neither is ever deleted by the store. A column's board is set by its first
// write and never moved.

#include <cstdint>
#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// Live boards (archived ones included) by sort order, oldest first.
Result<std::vector<models::Board>> list_boards(Connection& conn);
// A page of the live rows after a rowid (see RowPage).
Result<RowPage<models::Board>> list_boards_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit);

// Returns the board as passed with `version` set to the new version; an absent
// owner stays absent although the row gets the sync row's account id.
Result<models::Board> upsert_board(Connection& conn, const models::Board& board, bool local);

// Live columns of every board, by sort order, oldest first.
Result<std::vector<models::BoardColumn>> list_board_columns(Connection& conn);
// A page of the live rows after a rowid (see RowPage).
Result<RowPage<models::BoardColumn>> list_board_columns_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit);

// Returns the column as passed with `version` set to the new version. Fails
// with Db (foreign key) when its board has no row.
Result<models::BoardColumn> upsert_board_column(Connection& conn, const models::BoardColumn& column, bool local);

}  // namespace telvo::store
