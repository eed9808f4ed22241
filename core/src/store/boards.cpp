/*
 * Reads and writes the boards and board_columns tables. Reads select a shared column list and hand
 * each row to a reader that fetches values by index. Writes fill an UpsertRequest with the values
 * and a payload callback, and leave the decision about the new version to write_upsert. The record
 * returned is the caller's copy with that version set, and errors come back through Result.
 */
#include <telvo/store/boards.hpp>

#include <string>

#include <telvo/store/write.hpp>

#include "repo_rows.hpp"

namespace telvo::store {
namespace {

// Built on the first call and then shared, so the returned reference stays valid. The order of
// names here is the order in which upsert_board lists its values; change both together.
const UpsertTable& boards_table() {
  static const UpsertTable table = make_upsert_table(
      "boards", {"title", "description", "icon_key", "color_token", "view_mode", "is_archived", "sort_order"});
  return table;
}

const UpsertTable& board_columns_table() {
  // A column never moves to another board.
  static const UpsertTable table =
      make_upsert_table("board_columns", {"board_id", "title", "wip_limit", "sort_order"}, {"board_id"});
  return table;
}

// What read_board and read_board_column read, in their order.
constexpr std::string_view kBoardColumns =
    "id, owner_id, title, description, icon_key, color_token, view_mode, is_archived, sort_order, version";
constexpr std::string_view kBoardColumnColumns = "id, board_id, title, wip_limit, sort_order, version";

// The indexes follow kBoardColumns, so a column inserted in the middle shifts the ones after it.
// Owner and description are read as optional because they may be null.
Result<models::Board> read_board(const Statement& s) {
  models::Board b;
  std::string view_mode;
  TELVO_READ_COLUMN(b.id, s.text(0));
  TELVO_READ_COLUMN(b.owner_id, s.optional_text(1));
  TELVO_READ_COLUMN(b.title, s.text(2));
  TELVO_READ_COLUMN(b.description, s.optional_text(3));
  TELVO_READ_COLUMN(b.icon_key, s.text(4));
  TELVO_READ_COLUMN(b.color_token, s.text(5));
  // Read as text first, then turned into the enum once the columns have been read.
  TELVO_READ_COLUMN(view_mode, s.text(6));
  TELVO_READ_COLUMN(b.is_archived, s.flag(7));
  TELVO_READ_COLUMN(b.sort_order, s.f64(8));
  TELVO_READ_COLUMN(b.version, s.i64(9));
  b.view_mode = models::parse<models::BoardViewMode>(view_mode);
  return b;
}

// Indexes follow kBoardColumnColumns. A null wip_limit stays an empty optional, distinct from a
// limit of 0.
Result<models::BoardColumn> read_board_column(const Statement& s) {
  models::BoardColumn c;
  TELVO_READ_COLUMN(c.id, s.text(0));
  TELVO_READ_COLUMN(c.board_id, s.text(1));
  TELVO_READ_COLUMN(c.title, s.text(2));
  TELVO_READ_COLUMN(c.wip_limit, s.optional_i32(3));
  TELVO_READ_COLUMN(c.sort_order, s.f64(4));
  TELVO_READ_COLUMN(c.version, s.i64(5));
  return c;
}

}  // namespace

// Skips soft-deleted rows; boards with equal sort_order fall back to creation time.
Result<std::vector<models::Board>> list_boards(Connection& conn) {
  return detail::list_rows<models::Board>(
      conn,
      fmt::format("SELECT {} FROM boards WHERE deleted_at IS NULL ORDER BY sort_order ASC, created_at ASC",
                  kBoardColumns),
      read_board);
}

// Pages by rowid rather than sort_order, so the sequence differs from list_boards.
Result<RowPage<models::Board>> list_boards_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit) {
  return detail::page_rows<models::Board>(conn, kBoardColumns, "boards", after_rowid, limit, read_board);
}

Result<models::Board> upsert_board(Connection& conn, const models::Board& board, bool local) {
  UpsertRequest req{boards_table(), board.id, local};
  // The owner travels in its own request field, since boards_table() does not list owner_id among
  // its columns.
  req.owner = board.owner_id;
  req.record_version = board.version;
  req.values = {sql_text(board.title),       sql_opt_text(board.description), sql_text(board.icon_key),
                sql_text(board.color_token), sql_enum(board.view_mode),       sql_flag(board.is_archived),
                sql_real(board.sort_order)};
  // The new version is known only once the write has been decided, so the payload is built in a
  // callback. If the decision says 4 while board carries 3, both the payload and the returned
  // board say 4. The lambda holds board by reference and must not outlive this call.
  req.payload = [&](const WriteDecision& d) -> Result<nlohmann::ordered_json> {
    models::Board out = board;
    out.version = d.new_version;
    return out.to_json();
  };
  auto d = write_upsert(conn, req);
  if (!d) return fail(d.error());
  models::Board out = board;
  out.version = d->new_version;
  return out;
}

Result<std::vector<models::BoardColumn>> list_board_columns(Connection& conn) {
  return detail::list_rows<models::BoardColumn>(
      conn,
      fmt::format("SELECT {} FROM board_columns WHERE deleted_at IS NULL ORDER BY sort_order ASC, created_at ASC",
                  kBoardColumnColumns),
      read_board_column);
}

Result<RowPage<models::BoardColumn>> list_board_columns_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit) {
  return detail::page_rows<models::BoardColumn>(conn, kBoardColumnColumns, "board_columns", after_rowid, limit,
                                                read_board_column);
}

// Works like upsert_board, but sets no owner. The values follow the column order in
// board_columns_table(), starting with board_id.
Result<models::BoardColumn> upsert_board_column(Connection& conn, const models::BoardColumn& column, bool local) {
  UpsertRequest req{board_columns_table(), column.id, local};
  req.record_version = column.version;
  req.values = {sql_text(column.board_id), sql_text(column.title), sql_opt_int(column.wip_limit),
                sql_real(column.sort_order)};
  req.payload = [&](const WriteDecision& d) -> Result<nlohmann::ordered_json> {
    models::BoardColumn out = column;
    out.version = d.new_version;
    return out.to_json();
  };
  auto d = write_upsert(conn, req);
  if (!d) return fail(d.error());
  models::BoardColumn out = column;
  out.version = d->new_version;
  return out;
}

}  // namespace telvo::store
