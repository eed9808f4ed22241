/*
 * Stores the subtasks of planner items: lists them whole or page by page, and writes or deletes
 * one at a time. Reads go through the shared row helpers with one column list and one reader.
 * Writes only describe the row, and write_upsert or write_soft_delete settles version, time and
 * sync state and queues the op of a local change.
 */
#include <telvo/store/subtasks.hpp>

#include <string>

#include <telvo/store/write.hpp>

#include "repo_rows.hpp"

namespace telvo::store {
namespace {

// Built on the first call and kept, since the SQL texts in it are the same for every write.
const UpsertTable& subtasks_table() {
  // A subtask never moves to another item.
  static const UpsertTable table =
      make_upsert_table("item_subtasks", {"item_id", "title", "is_done", "sort_order"}, {"item_id"});
  return table;
}

// What read_subtask reads, in its order.
constexpr std::string_view kSubtaskColumns = "id, item_id, title, is_done, sort_order, updated_at, version";

Result<models::ItemSubtask> read_subtask(const Statement& s) {
  models::ItemSubtask st;
  TELVO_READ_COLUMN(st.id, s.text(0));
  TELVO_READ_COLUMN(st.item_id, s.text(1));
  TELVO_READ_COLUMN(st.title, s.text(2));
  TELVO_READ_COLUMN(st.is_done, s.flag(3));
  TELVO_READ_COLUMN(st.sort_order, s.f64(4));
  TELVO_READ_COLUMN(st.updated_at, s.i64(5));
  TELVO_READ_COLUMN(st.version, s.i64(6));
  return st;
}

}  // namespace

Result<std::vector<models::ItemSubtask>> list_item_subtasks(Connection& conn) {
  return detail::list_rows<models::ItemSubtask>(
      conn,
      fmt::format("SELECT {} FROM item_subtasks WHERE deleted_at IS NULL ORDER BY sort_order ASC, created_at ASC",
                  kSubtaskColumns),
      read_subtask);
}

// Pages by rowid, not by sort order. The last_rowid of one page is the after_rowid of the next,
// and an empty page returns the value it was given.
Result<RowPage<models::ItemSubtask>> list_item_subtasks_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit) {
  return detail::page_rows<models::ItemSubtask>(conn, kSubtaskColumns, "item_subtasks", after_rowid, limit,
                                                read_subtask);
}

Result<models::ItemSubtask> upsert_item_subtask(Connection& conn, const models::ItemSubtask& subtask, bool local) {
  UpsertRequest req{subtasks_table(), subtask.id, local};
  req.record_version = subtask.version;
  // In the order of the columns named in subtasks_table, because write_upsert binds them by
  // position.
  req.values = {sql_text(subtask.item_id), sql_text(subtask.title), sql_flag(subtask.is_done),
                sql_real(subtask.sort_order)};
  // The record's own update time is not written: the row and the returned
  // subtask carry the time of this write.
  auto returned = [&](const WriteDecision& d) {
    models::ItemSubtask out = subtask;
    out.updated_at = d.now;
    out.version = d.new_version;
    return out;
  };
  req.payload = [&](const WriteDecision& d) -> Result<nlohmann::ordered_json> { return returned(d).to_json(); };
  auto d = write_upsert(conn, req);
  if (!d) return fail(d.error());
  return returned(*d);
}

// The row stays in the table with its deletion time set, and both lists above then leave it out.
Result<void> delete_item_subtask(Connection& conn, std::string_view id, bool local) {
  auto d = write_soft_delete(conn, SoftDeleteRequest{"item_subtasks", std::string(id), local});
  if (!d) return fail(d.error());
  return {};
}

}  // namespace telvo::store
