#pragma once

// Row-reading helpers shared by the goal, board, subtask, daily-block,
// busy-day and wrap-up repositories.

#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <telvo/api/error.hpp>
#include <telvo/store/db.hpp>

// Reads one column into `target`, returning the column's error from the
// enclosing function (whose result is a Result<...>).
#define TELVO_READ_COLUMN(target, expr)          \
  do {                                           \
    auto telvo_col_ = (expr);                    \
    if (!telvo_col_) return telvo::fail(std::move(telvo_col_.error())); \
    (target) = std::move(*telvo_col_);           \
  } while (0)

namespace telvo::store::detail {

// Steps `stmt` to the end and reads every row with `read_row`; one row that
// cannot be read fails the whole list.
template <class T, class ReadRow>
Result<std::vector<T>> collect_rows(Statement& stmt, ReadRow&& read_row) {
  std::vector<T> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more) return fail(more.error());
    if (!*more) break;
    Result<T> row = read_row(stmt);
    if (!row) return fail(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

// Prepares `sql` (no parameters) and reads every row.
template <class T, class ReadRow>
Result<std::vector<T>> list_rows(Connection& conn, std::string_view sql, ReadRow&& read_row) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  return collect_rows<T>(*stmt, std::forward<ReadRow>(read_row));
}

// How many columns a plain column list names (one comma between each two).
constexpr int column_count(std::string_view columns) {
  int n = 1;
  for (const char c : columns) n += c == ',' ? 1 : 0;
  return n;
}

// Reads a page of `table`'s live rows in rowid order: `columns` (what
// `read_row` reads, a plain list) of the rows after `after_rowid`, at most `limit`.
template <class T, class ReadRow>
Result<RowPage<T>> page_rows(Connection& conn, std::string_view columns, std::string_view table,
                             std::int64_t after_rowid, std::int64_t limit, ReadRow&& read_row) {
  auto stmt = conn.prepare(fmt::format(
      "SELECT {}, rowid FROM {} WHERE rowid > ?1 AND deleted_at IS NULL ORDER BY rowid LIMIT ?2", columns, table));
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_all(after_rowid, limit); !r) return fail(r.error());
  RowPage<T> page;
  page.last_rowid = after_rowid;
  const int rowid_column = column_count(columns);
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    Result<T> row = read_row(*stmt);
    if (!row) return fail(row.error());
    auto rowid = stmt->i64(rowid_column);
    if (!rowid) return fail(rowid.error());
    page.records.push_back(std::move(*row));
    page.last_rowid = *rowid;
  }
  return page;
}

}  // namespace telvo::store::detail
