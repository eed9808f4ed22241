/*
 * Stores busy days, where the date, not the id, decides which row a write belongs to. An upsert
 * first looks for a row with that date or id, then lets write_upsert decide the final id and
 * version, which go into both the payload and the result. Deletion looks up the live row for a
 * date and soft-deletes it by id. Both lookups share first_located.
 */
#include <telvo/store/busy_days.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include <telvo/models/json.hpp>
#include <telvo/store/write.hpp>

#include "repo_rows.hpp"

namespace telvo::store {
namespace {

const UpsertTable& busy_days_table() {
  // One row per date: a write of a known date updates that row in place.
  static const UpsertTable table =
      make_upsert_table("busy_days", {"date", "level", "available_minutes", "label"}, {"date"}, "date");
  return table;
}

// What read_busy_day reads, in its order.
constexpr std::string_view kBusyDayColumns = "id, date, level, available_minutes, label, version";

// Indexes follow kBusyDayColumns; level is fetched as text and converted after the last column.
Result<models::BusyDay> read_busy_day(const Statement& s) {
  models::BusyDay d;
  std::string level;
  TELVO_READ_COLUMN(d.id, s.text(0));
  TELVO_READ_COLUMN(d.date, s.text(1));
  TELVO_READ_COLUMN(level, s.text(2));
  TELVO_READ_COLUMN(d.available_minutes, s.i32(3));
  TELVO_READ_COLUMN(d.label, s.optional_text(4));
  TELVO_READ_COLUMN(d.version, s.i64(5));
  d.level = models::parse<models::BusyDayLevel>(level);
  return d;
}

// The first row of a `SELECT id, version ...` lookup, if any.
Result<std::optional<LocatedRow>> first_located(Statement& stmt) {
  auto row = stmt.step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<LocatedRow>{};
  LocatedRow found;
  TELVO_READ_COLUMN(found.id, stmt.text(0));
  TELVO_READ_COLUMN(found.version, stmt.i64(1));
  return std::optional<LocatedRow>{std::move(found)};
}

}  // namespace

// Date alone is enough to order by, as there is one row per date.
Result<std::vector<models::BusyDay>> list_busy_days(Connection& conn) {
  return detail::list_rows<models::BusyDay>(
      conn, fmt::format("SELECT {} FROM busy_days WHERE deleted_at IS NULL ORDER BY date ASC", kBusyDayColumns),
      read_busy_day);
}

Result<RowPage<models::BusyDay>> list_busy_days_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit) {
  return detail::page_rows<models::BusyDay>(conn, kBusyDayColumns, "busy_days", after_rowid, limit, read_busy_day);
}

Result<models::BusyDay> upsert_busy_day(Connection& conn, const models::BusyDay& day, bool local) {
  models::BusyDay out = day;
  // A negative amount is stored as 0, so -30 becomes 0 in the row, the payload and the result
  // alike.
  out.available_minutes = std::max(day.available_minutes, 0);

  UpsertRequest req{busy_days_table(), day.id, local};
  req.record_version = day.version;
  req.values = {sql_text(day.date), sql_enum(day.level), sql_int(out.available_minutes), sql_opt_text(day.label)};
  req.locate = [&](Connection& c) -> Result<std::optional<LocatedRow>> {
    // Has no deleted_at condition, so a soft-deleted row for the date is found too and can be
    // reused.
    auto stmt = c.prepare("SELECT id, version FROM busy_days WHERE date = ?1 OR id = ?2 LIMIT 1");
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind_all(day.date, day.id); !r) return fail(r.error());
    return first_located(*stmt);
  };
  // The row found may have another id than day.id, so id and version come from the decision.
  // Payload and return value both go through here, which keeps them in agreement.
  auto stored = [&](const WriteDecision& d) {
    models::BusyDay s = out;
    s.id = d.id;
    s.version = d.new_version;
    return s;
  };
  req.payload = [&](const WriteDecision& d) -> Result<nlohmann::ordered_json> { return stored(d).to_json(); };
  auto d = write_upsert(conn, req);
  if (!d) return fail(d.error());
  return stored(*d);
}

// Succeeds without writing when the date has no live row, so deleting the same date twice is
// harmless.
Result<void> delete_busy_day_by_date(Connection& conn, std::string_view date, bool local) {
  auto stmt = conn.prepare("SELECT id, version FROM busy_days WHERE date = ?1 AND deleted_at IS NULL");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, date); !r) return fail(r.error());
  auto found = first_located(*stmt);
  if (!found) return fail(found.error());
  if (!*found) return {};

  // The soft delete works by id, hence the lookup above; the payload still carries the date next
  // to the id.
  SoftDeleteRequest req{"busy_days", (*found)->id, local};
  req.payload = [&](const WriteDecision& d) { return models::busy_day_delete_payload(d.id, date, d.now); };
  auto d = write_soft_delete(conn, req);
  if (!d) return fail(d.error());
  return {};
}

}  // namespace telvo::store
