#pragma once

// The write rule shared by every repository of a synced table.
//
// An upsert reads the sync row, finds the stored version of the row it lands
// on (by id, or by a natural key), decides the new version and sync state from
// the local flag, writes the row with INSERT .. ON CONFLICT DO UPDATE (which
// also revives a soft-deleted row), runs any extra writes of the table, and
// for a local write queues an "UPSERT" with the payload built from the
// returned record. A soft delete stamps deleted_at/updated_at, raises the
// version by one and queues a "DELETE" for a local write. Everything after
// the sync-row read happens inside one SAVEPOINT: all or nothing (inside a
// write_batch the batch's own scope stands in for it). A row found by id to be
// new is written with a plain INSERT, which needs no statement journal.
//
// Typical repository use:
//
//   static const store::UpsertTable kGoals = store::make_upsert_table(
//       "goals", {"title", "description", ...}, /*kept_on_conflict=*/{});
//   store::UpsertRequest req{kGoals, goal.id, local};
//   req.owner = goal.owner_id;
//   req.record_version = goal.version;
//   req.values = {sql_text(goal.title), sql_opt_text(goal.description), ...};
//   req.payload = [&](const store::WriteDecision& d) {
//     models::Goal out = goal; out.version = d.new_version; return out.to_json();
//   };
//   auto d = store::write_upsert(conn, req);   // Result<WriteDecision>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// Bindable values for a row's own columns.
inline SqlValue sql_null() { return nullptr; }
inline SqlValue sql_text(std::string_view v) { return std::string(v); }
inline SqlValue sql_opt_text(const std::optional<std::string>& v) {
  return v ? SqlValue(*v) : SqlValue(nullptr);
}
inline SqlValue sql_int(std::int64_t v) { return v; }
inline SqlValue sql_opt_int(std::optional<std::int64_t> v) { return v ? SqlValue(*v) : SqlValue(nullptr); }
inline SqlValue sql_opt_int(std::optional<std::int32_t> v) {
  return v ? SqlValue(static_cast<std::int64_t>(*v)) : SqlValue(nullptr);
}
inline SqlValue sql_real(double v) { return v; }
inline SqlValue sql_flag(bool v) { return std::int64_t{v ? 1 : 0}; }
template <models::StoredEnum E>
SqlValue sql_enum(E v) {
  return std::string(models::as_str(v));
}

// The sync-state texts.
inline constexpr std::string_view kPendingPush = "PENDING_PUSH";
inline constexpr std::string_view kSynced = "SYNCED";
inline constexpr std::string_view sync_state_for(bool local) { return local ? kPendingPush : kSynced; }

// The version after a local write: one more, held at the 64-bit limit (a
// file may keep a version that a service sent before such versions were refused).
constexpr std::int64_t next_version(std::int64_t stored_version) {
  return stored_version < std::numeric_limits<std::int64_t>::max() ? stored_version + 1 : stored_version;
}

// New version of an upsert: local = stored + 1; remote = the record's version
// when 2 or more, else 1.
constexpr std::int64_t upsert_version(bool local, std::int64_t stored_version, std::int64_t record_version) {
  if (local) return next_version(stored_version);
  return record_version >= 2 ? record_version : 1;
}

// One synced table's upsert statement, built once per repository. Table and
// column names are fixed text of the repository, never values.
struct UpsertTable {
  std::string table;                  // also the outbox entity type
  std::vector<std::string> columns;   // own columns in insert order (between owner_id and created_at)
  std::vector<std::string> kept;      // own columns that keep their first value on conflict
  std::string conflict_target;        // "id", "date", "period_type, period_start_date"
  std::string insert_sql;             // built by make_upsert_table
  std::string plain_insert_sql;       // the same without ON CONFLICT, for a row known to be new
  std::string version_sql;            // SELECT version FROM <table> WHERE id = ?1
};

UpsertTable make_upsert_table(std::string table, std::vector<std::string> columns,
                              std::vector<std::string> kept_on_conflict = {}, std::string conflict_target = "id");

// What the write rule decided; handed to the callbacks and returned.
struct WriteDecision {
  std::string id;                  // the id of the row written
  std::int64_t now = 0;            // the write's one clock reading
  std::int64_t stored_version = 0; // 0 when there was no row
  std::int64_t new_version = 0;
  std::int64_t created_at = 0;     // the creation time the insert used
  bool local = true;
  bool new_row = false;            // found by id to have no row: inserted, not updated
  models::SyncStateMeta meta;      // the sync row read at the start
};

// A row found by a natural key: its id and stored version.
struct LocatedRow {
  std::string id;
  std::int64_t version = 0;
};

struct UpsertRequest {
  UpsertRequest(const UpsertTable& t, std::string record_id, bool is_local)
      : table(t), id(std::move(record_id)), local(is_local) {}

  const UpsertTable& table;
  std::string id;                      // the record's id
  bool local = true;
  std::optional<std::string> owner;    // the record's own owner (items, goals, boards)
  std::int64_t record_created_at = 0;  // > 0: used as the first insert's creation time (items, blocks)
  std::int64_t record_version = 0;     // what a remote write takes
  // The sync row as the caller read it within the same transaction (a batch
  // reads it once for all its writes); null: the write reads it itself.
  const models::SyncStateMeta* meta = nullptr;
  std::vector<SqlValue> values;        // own columns, in table.columns order
  // When set, gives the own columns instead of `values` (for a value that
  // depends on the write's clock reading, such as a review time of "now").
  std::function<std::vector<SqlValue>(const WriteDecision&)> values_for;
  // Finds the row the write lands on (soft-deleted rows count); default: by id.
  std::function<Result<std::optional<LocatedRow>>(Connection&)> locate;
  // Extra writes after the row, inside the same savepoint.
  std::function<Result<void>(Connection&, const WriteDecision&)> after_row;
  // The JSON form of the returned record; called for local writes only, and
  // only while sync is on (nothing is queued otherwise).
  std::function<Result<nlohmann::ordered_json>(const WriteDecision&)> payload;
};

Result<WriteDecision> write_upsert(Connection& conn, const UpsertRequest& request);

struct SoftDeleteRequest {
  SoftDeleteRequest(std::string table_name, std::string record_id, bool is_local)
      : table(std::move(table_name)), id(std::move(record_id)), local(is_local) {}

  std::string table;   // table name and entity type (fixed text of the repository)
  std::string id;
  bool local = true;
  // Payload of the local "DELETE"; default {"id", "deletedAt": now}.
  std::function<nlohmann::ordered_json(const WriteDecision&)> payload;
};

// Soft delete by id (the row is updated whether or not it was deleted already;
// an id with no row changes nothing but still queues its "DELETE" locally).
Result<WriteDecision> write_soft_delete(Connection& conn, const SoftDeleteRequest& request);

// The stored version of a row by id (soft-deleted rows count); 0 when none.
Result<std::int64_t> stored_version(Connection& conn, const std::string& version_sql, std::string_view id);

// Gives an owner-less live row of a synced table (fixed text of the caller)
// the owner as a local write that changes nothing else: the version stepped,
// "PENDING_PUSH", the update time now; the other columns, and with them a
// planner item's full-text row, stay. Queues nothing: the caller queues the
// record with the decision's versions. None when the row has an owner or is
// gone.
Result<std::optional<WriteDecision>> write_owner(Connection& conn, std::string_view table, std::string_view id,
                                                 std::string_view owner);

}  // namespace telvo::store
