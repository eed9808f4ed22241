/*
 * Stores wrap-ups, of which there is one per period type and start date, whatever id the caller
 * brings. A write first looks for the row of that period and takes over its id and version, then
 * hands the row to write_upsert. The op that is queued and the wrap-up that is returned both carry
 * the id the write settled on, so callers should go on with the returned one. Reading lists the
 * live rows, latest period first.
 */
#include <telvo/store/wrap_ups.hpp>

#include <optional>
#include <string>

#include <telvo/store/write.hpp>

#include "repo_rows.hpp"

namespace telvo::store {
namespace {

const UpsertTable& wrap_ups_table() {
  // One row per period type and start date.
  static const UpsertTable table = make_upsert_table(
      "wrap_ups",
      {"period_type", "period_start_date", "period_end_date", "planned_minutes", "completed_minutes", "tasks_total",
       "tasks_done", "wins_note", "blockers_note", "next_focus_note", "mood_score", "reviewed_at"},
      {"period_type", "period_start_date"}, "period_type, period_start_date");
  return table;
}

// Reads by position in the order of the SELECT in list_wrap_ups, its only user here. The period
// goes through a string first, as the column holds the enum's text.
Result<models::WrapUp> read_wrap_up(const Statement& s) {
  models::WrapUp w;
  std::string period;
  TELVO_READ_COLUMN(w.id, s.text(0));
  TELVO_READ_COLUMN(period, s.text(1));
  TELVO_READ_COLUMN(w.period_start_date, s.text(2));
  TELVO_READ_COLUMN(w.period_end_date, s.text(3));
  TELVO_READ_COLUMN(w.planned_minutes, s.i32(4));
  TELVO_READ_COLUMN(w.completed_minutes, s.i32(5));
  TELVO_READ_COLUMN(w.tasks_total, s.i32(6));
  TELVO_READ_COLUMN(w.tasks_done, s.i32(7));
  TELVO_READ_COLUMN(w.wins_note, s.optional_text(8));
  TELVO_READ_COLUMN(w.blockers_note, s.optional_text(9));
  TELVO_READ_COLUMN(w.next_focus_note, s.optional_text(10));
  TELVO_READ_COLUMN(w.mood_score, s.optional_i32(11));
  TELVO_READ_COLUMN(w.reviewed_at, s.optional_i64(12));
  TELVO_READ_COLUMN(w.version, s.i64(13));
  w.period_type = models::parse<models::WrapUpPeriod>(period);
  return w;
}

}  // namespace

Result<std::vector<models::WrapUp>> list_wrap_ups(Connection& conn) {
  return detail::list_rows<models::WrapUp>(
      conn,
      "SELECT id, period_type, period_start_date, period_end_date, planned_minutes, completed_minutes, tasks_total, "
      "tasks_done, wins_note, blockers_note, next_focus_note, mood_score, reviewed_at, version FROM wrap_ups "
      "WHERE deleted_at IS NULL ORDER BY period_start_date DESC",
      read_wrap_up);
}

Result<models::WrapUp> upsert_wrap_up(Connection& conn, const models::WrapUp& wrap_up, bool local) {
  UpsertRequest req{wrap_ups_table(), wrap_up.id, local};
  req.record_version = wrap_up.version;
  // In the order of the columns in wrap_ups_table; the twelve values are bound by position, so two
  // swapped integers would go unnoticed.
  req.values = {sql_enum(wrap_up.period_type),      sql_text(wrap_up.period_start_date),
                sql_text(wrap_up.period_end_date),  sql_int(wrap_up.planned_minutes),
                sql_int(wrap_up.completed_minutes), sql_int(wrap_up.tasks_total),
                sql_int(wrap_up.tasks_done),        sql_opt_text(wrap_up.wins_note),
                sql_opt_text(wrap_up.blockers_note), sql_opt_text(wrap_up.next_focus_note),
                sql_opt_int(wrap_up.mood_score),    sql_opt_int(wrap_up.reviewed_at)};
  // Finds the row by period, not by id. If the period is stored as "a" at version 3 and a wrap-up
  // comes in with id "b", the write goes on with "a" and 3. Without this, the conflict clause
  // would update row "a" while the op and the result named "b". Deleted rows are found too, and
  // the upsert brings such a row back by clearing its deletion time.
  req.locate = [&](Connection& c) -> Result<std::optional<LocatedRow>> {
    auto stmt = c.prepare("SELECT id, version FROM wrap_ups WHERE period_type = ?1 AND period_start_date = ?2 LIMIT 1");
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind_all(models::as_str(wrap_up.period_type), wrap_up.period_start_date); !r) {
      return fail(r.error());
    }
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<LocatedRow>{};
    LocatedRow found;
    TELVO_READ_COLUMN(found.id, stmt->text(0));
    TELVO_READ_COLUMN(found.version, stmt->i64(1));
    return std::optional<LocatedRow>{std::move(found)};
  };
  // A wrap-up saved without a review time is stamped with this write's one
  // clock reading, which is only known inside the write.
  if (!wrap_up.reviewed_at) {
    // Runs after the row is written and within the same savepoint. It goes by d.id, since the row
    // may have been found under another id than the caller's.
    req.after_row = [](Connection& c, const WriteDecision& d) -> Result<void> {
      auto stmt = c.prepare("UPDATE wrap_ups SET reviewed_at = ?2 WHERE id = ?1");
      if (!stmt) return fail(stmt.error());
      if (auto r = stmt->bind_all(d.id, d.now); !r) return r;
      return stmt->run();
    };
  }
  // Serves both the op's payload and the return value, so the two cannot differ in id or version.
  auto stored = [&](const WriteDecision& d) {
    models::WrapUp s = wrap_up;
    s.id = d.id;
    s.version = d.new_version;
    return s;
  };
  req.payload = [&](const WriteDecision& d) -> Result<nlohmann::ordered_json> { return stored(d).to_json(); };
  auto d = write_upsert(conn, req);
  if (!d) return fail(d.error());
  return stored(*d);
}

}  // namespace telvo::store
