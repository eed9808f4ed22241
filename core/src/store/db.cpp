#include <telvo/store/db.hpp>
#include <telvo/store/damage.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <optional>
#include <vector>

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <telvo/models/records.hpp>
#include <telvo/util.hpp>

#include "items_fts.hpp"

namespace telvo::store {

namespace {

// The items' full-text table indexes trigrams, so that a search for any
// substring of three or more characters reads only the rows that hold it.
constexpr const char* kItemsFtsTable =
    "CREATE VIRTUAL TABLE planner_items_fts USING fts5(item_id UNINDEXED, title, notes, tokenize='trigram')";

// Every writer of the file, other programs included, notes each item row it
// inserts, deletes, or changes in its searched columns or its deletion, in
// items_fts_dirty; the store brings those rows' full-text rows in step after
// its own writes (once per batch), and a search reads the rows noted since
// then beside the index. (Writing the full-text rows from the triggers
// themselves would flush the index's pending writes at every statement: an
// import of 20 000 items took six times as long.)
constexpr const char* kItemsFtsDirtyTable = "CREATE TABLE items_fts_dirty (item_rowid INTEGER PRIMARY KEY)";

// The schema objects the search relies on, each as sqlite_master holds it.
struct SchemaObject {
  const char* kind;  // for its DROP statement
  const char* name;
  const char* sql;
};
constexpr std::array<SchemaObject, 5> kItemsFtsObjects = {{
    {"TABLE", "planner_items_fts", kItemsFtsTable},
    {"TABLE", "items_fts_dirty", kItemsFtsDirtyTable},
    {"TRIGGER", "planner_items_fts_insert",
     "CREATE TRIGGER planner_items_fts_insert AFTER INSERT ON planner_items BEGIN "
     "INSERT INTO items_fts_dirty (item_rowid) SELECT new.rowid "
     "WHERE NOT EXISTS (SELECT 1 FROM items_fts_dirty WHERE item_rowid = new.rowid); END"},
    {"TRIGGER", "planner_items_fts_update",
     "CREATE TRIGGER planner_items_fts_update AFTER UPDATE ON planner_items "
     "WHEN old.rowid IS NOT new.rowid OR old.id IS NOT new.id OR old.title IS NOT new.title "
     "OR old.notes IS NOT new.notes OR (old.deleted_at IS NULL) IS NOT (new.deleted_at IS NULL) BEGIN "
     "INSERT INTO items_fts_dirty (item_rowid) SELECT old.rowid "
     "WHERE NOT EXISTS (SELECT 1 FROM items_fts_dirty WHERE item_rowid = old.rowid); "
     "INSERT INTO items_fts_dirty (item_rowid) SELECT new.rowid "
     "WHERE NOT EXISTS (SELECT 1 FROM items_fts_dirty WHERE item_rowid = new.rowid); END"},
    {"TRIGGER", "planner_items_fts_delete",
     "CREATE TRIGGER planner_items_fts_delete AFTER DELETE ON planner_items BEGIN "
     "INSERT INTO items_fts_dirty (item_rowid) SELECT old.rowid "
     "WHERE NOT EXISTS (SELECT 1 FROM items_fts_dirty WHERE item_rowid = old.rowid); END"},
}};

}  // namespace

Result<bool> detail::items_fts_kept(Connection& conn) {
  static_assert(kItemsFtsObjects.size() == 5, "one parameter of the query below each");
  auto stmt = conn.prepare(
      "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE sql IN (?1, ?2, ?3, ?4, ?5)) = 5 AND EXISTS "
      "(SELECT 1 FROM items_fts_alignment WHERE id = 1 AND schema_version = "
      "(SELECT schema_version FROM pragma_schema_version))");
  if (!stmt) return false;  // no such table
  for (std::size_t i = 0; i < kItemsFtsObjects.size(); ++i) {
    if (auto r = stmt->bind(static_cast<int>(i) + 1, std::string_view(kItemsFtsObjects[i].sql)); !r) return fail(r.error());
  }
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return false;
  return stmt->flag(0);
}

namespace {

ApiError db_error(sqlite3* db, int rc) {
  if (db == nullptr) return ApiError::db(rc, sqlite3_errstr(rc));
  return ApiError::db(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS user_settings (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  language_code TEXT NOT NULL DEFAULT 'fa',
  calendar_system TEXT NOT NULL DEFAULT 'jalali',
  numeral_system TEXT NOT NULL DEFAULT 'persian',
  week_start_day INTEGER NOT NULL DEFAULT 6,
  theme_mode TEXT NOT NULL DEFAULT 'system',
  theme_style TEXT NOT NULL DEFAULT 'playful',
  accent_preset TEXT NOT NULL DEFAULT 'coral',
  use_case TEXT NULL,
  compact_mode INTEGER NOT NULL DEFAULT 0,
  show_completed_tasks INTEGER NOT NULL DEFAULT 1,
  show_week_progress_bar INTEGER NOT NULL DEFAULT 1,
  highlight_weekends INTEGER NOT NULL DEFAULT 1,
  use_24_hour_clock INTEGER NOT NULL DEFAULT 1,
  default_daily_capacity_m INTEGER NOT NULL DEFAULT 240,
  default_task_duration_m INTEGER NOT NULL DEFAULT 45,
  busy_day_capacity_m INTEGER NOT NULL DEFAULT 60,
  workday_start_hour INTEGER NOT NULL DEFAULT 9,
  reminder_lead_minutes INTEGER NOT NULL DEFAULT 15,
  notifications_enabled INTEGER NOT NULL DEFAULT 1,
  overload_warning_enabled INTEGER NOT NULL DEFAULT 1,
  onboarding_completed INTEGER NOT NULL DEFAULT 0,
  api_base_url TEXT NOT NULL DEFAULT 'https://api.telvoplan.ir',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS daily_blocks (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  title TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'study',
  is_fixed INTEGER NOT NULL DEFAULT 0,
  weekdays_json TEXT NOT NULL,
  start_minute INTEGER NOT NULL,
  end_minute INTEGER NOT NULL,
  goal_id TEXT NULL,
  color_token TEXT NOT NULL DEFAULT 'mint',
  is_enabled INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS goals (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  title TEXT NOT NULL,
  description TEXT NULL,
  period_type TEXT NOT NULL DEFAULT 'month',
  target_date TEXT NULL,
  status TEXT NOT NULL DEFAULT 'active',
  is_pinned_to_week INTEGER NOT NULL DEFAULT 1,
  color_token TEXT NOT NULL DEFAULT 'jade',
  sort_order REAL NOT NULL DEFAULT 0.0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS goal_steps (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  goal_id TEXT NOT NULL REFERENCES goals(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  is_done INTEGER NOT NULL DEFAULT 0,
  linked_item_id TEXT NULL,
  sort_order REAL NOT NULL DEFAULT 0.0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS boards (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  title TEXT NOT NULL,
  description TEXT NULL,
  icon_key TEXT NOT NULL DEFAULT 'layers',
  color_token TEXT NOT NULL DEFAULT 'jade',
  view_mode TEXT NOT NULL DEFAULT 'kanban',
  is_archived INTEGER NOT NULL DEFAULT 0,
  sort_order REAL NOT NULL DEFAULT 0.0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS board_columns (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  board_id TEXT NOT NULL REFERENCES boards(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  wip_limit INTEGER NULL,
  sort_order REAL NOT NULL DEFAULT 0.0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS planner_items (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  title TEXT NOT NULL,
  notes TEXT NULL,
  kind TEXT NOT NULL DEFAULT 'task',
  status TEXT NOT NULL DEFAULT 'todo',
  scheduled_date TEXT NULL,
  end_date TEXT NULL,
  start_minute INTEGER NULL,
  duration_minutes INTEGER NOT NULL DEFAULT 60,
  due_at INTEGER NULL,
  reminder_at INTEGER NULL,
  is_pinned INTEGER NOT NULL DEFAULT 0,
  priority INTEGER NOT NULL DEFAULT 0,
  goal_id TEXT NULL REFERENCES goals(id) ON DELETE SET NULL,
  board_id TEXT NULL REFERENCES boards(id) ON DELETE SET NULL,
  board_column_id TEXT NULL REFERENCES board_columns(id) ON DELETE SET NULL,
  recurrence_rule TEXT NULL,
  sort_order REAL NOT NULL DEFAULT 0.0,
  completed_at INTEGER NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS item_subtasks (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  item_id TEXT NOT NULL REFERENCES planner_items(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  is_done INTEGER NOT NULL DEFAULT 0,
  sort_order REAL NOT NULL DEFAULT 0.0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS busy_days (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  date TEXT NOT NULL UNIQUE,
  level TEXT NOT NULL DEFAULT 'busy',
  available_minutes INTEGER NOT NULL DEFAULT 60,
  label TEXT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS wrap_ups (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  period_type TEXT NOT NULL,
  period_start_date TEXT NOT NULL,
  period_end_date TEXT NOT NULL,
  planned_minutes INTEGER NOT NULL DEFAULT 0,
  completed_minutes INTEGER NOT NULL DEFAULT 0,
  tasks_total INTEGER NOT NULL DEFAULT 0,
  tasks_done INTEGER NOT NULL DEFAULT 0,
  wins_note TEXT NULL,
  blockers_note TEXT NULL,
  next_focus_note TEXT NULL,
  mood_score INTEGER NULL,
  reviewed_at INTEGER NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL,
  UNIQUE(period_type, period_start_date)
);
CREATE TABLE IF NOT EXISTS attachments (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  parent_type TEXT NOT NULL,
  parent_id TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  file_name TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  local_rel_path TEXT NULL,
  remote_blob_key TEXT NULL,
  upload_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS quick_captures (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NULL,
  raw_text TEXT NOT NULL,
  parsed_meta_json TEXT NULL,
  created_item_ids TEXT NULL,
  processor TEXT NOT NULL DEFAULT 'local_parser',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER NULL,
  version INTEGER NOT NULL DEFAULT 1,
  sync_state TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
  last_synced_at INTEGER NULL,
  origin_device_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sync_outbox (
  op_id TEXT PRIMARY KEY NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  operation TEXT NOT NULL,
  base_version INTEGER NOT NULL,
  payload_json TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  retry_count INTEGER NOT NULL DEFAULT 0,
  last_error TEXT NULL
);
CREATE TABLE IF NOT EXISTS sync_state_meta (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  device_id TEXT NOT NULL,
  account_id TEXT NULL,
  sync_enabled INTEGER NOT NULL DEFAULT 0,
  pull_cursor TEXT NOT NULL DEFAULT '0',
  last_pull_at INTEGER NULL,
  last_push_at INTEGER NULL
);
CREATE INDEX IF NOT EXISTS idx_items_scheduled ON planner_items(scheduled_date, sort_order) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_items_board ON planner_items(board_id, board_column_id, sort_order) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_items_goal ON planner_items(goal_id) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_subtasks_item ON item_subtasks(item_id, sort_order) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_goal_steps_goal ON goal_steps(goal_id, sort_order) WHERE deleted_at IS NULL;
)SQL";

// The push reads the outbox oldest first, 100 rows a pass: without this index
// every pass scans and sorts the whole queue. (rowid, its tie-breaker, is the
// index's implicit last column.)
//
// Queueing checks a record for a waiting operation before it queues one, and
// a re-base looks up one record's operations: both by idx_outbox_entity.
//
// The tail indexes give the rows where a search of one or two characters falls
// within the last two characters of the title or notes: the trigram index
// misses those (and texts shorter than three).
//
// The queueing of the local records for a newly linked account runs in many
// short commits; its table holds where it stands until it is done, so that a
// start after a crash queues the rest. An older build ignores it.
constexpr const char* kSchemaAdditions = R"SQL(
CREATE INDEX IF NOT EXISTS idx_outbox_created ON sync_outbox(created_at);
CREATE INDEX IF NOT EXISTS idx_items_updated ON planner_items(updated_at) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_items_title_tail2 ON planner_items(lower(substr(title, -2))) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_items_title_tail1 ON planner_items(lower(substr(title, -1))) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_items_notes_tail2 ON planner_items(lower(substr(notes, -2))) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_items_notes_tail1 ON planner_items(lower(substr(notes, -1))) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_outbox_entity ON sync_outbox(entity_type, entity_id);
CREATE TABLE IF NOT EXISTS sync_link_queue (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  stage INTEGER NOT NULL,
  after_rowid INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS items_fts_alignment (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  schema_version INTEGER NOT NULL
);
)SQL";

// Whether sqlite_master holds `sql` under `name`.
Result<bool> schema_holds(Connection& conn, std::string_view name, std::string_view sql) {
  auto stmt = conn.prepare("SELECT 1 FROM sqlite_master WHERE name = ?1 AND sql = ?2");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_all(name, sql); !r) return fail(r.error());
  return stmt->step();
}

// Makes the full-text table, the table of rows to bring in step and its
// triggers the ones above (a file made before trigrams, or before the
// triggers, or by a program that dropped them), then brings every full-text
// row in step with its item unless they are known to be but for the rows
// noted since: a table or trigger made here, an outside VACUUM that
// renumbered the items' rowids, or writes made while a trigger was missing
// all change the schema cookie at which they were last found in step.
Result<void> ensure_items_fts(Connection& conn) {
  return with_savepoint(conn, [&]() -> Result<void> {
    for (const SchemaObject& object : kItemsFtsObjects) {
      auto held = schema_holds(conn, object.name, object.sql);
      if (!held) return fail(held.error());
      if (*held) continue;
      if (auto r = conn.execute_batch(fmt::format("DROP {} IF EXISTS {}; {};", object.kind, object.name, object.sql)); !r) {
        return r;
      }
    }
    auto kept = detail::items_fts_kept(conn);
    if (!kept) return fail(kept.error());
    if (*kept) return detail::catch_up_items_fts(conn);  // what other programs wrote
    // Rows of no live item, at another item's rowid or out of date go; then
    // each live item without a row at its rowid gets one.
    return conn.execute_batch(
        "DELETE FROM planner_items_fts WHERE rowid IN (SELECT f.rowid FROM planner_items_fts f "
        "LEFT JOIN planner_items p ON p.rowid = f.rowid WHERE p.deleted_at IS NOT NULL OR p.id IS NOT f.item_id "
        "OR p.title IS NOT f.title OR COALESCE(p.notes, '') IS NOT f.notes); "
        "INSERT INTO planner_items_fts (rowid, item_id, title, notes) "
        "SELECT p.rowid, p.id, p.title, COALESCE(p.notes, '') FROM planner_items p WHERE p.deleted_at IS NULL "
        "AND NOT EXISTS (SELECT 1 FROM planner_items_fts f WHERE f.rowid = p.rowid); "
        "DELETE FROM items_fts_dirty; "
        "INSERT OR REPLACE INTO items_fts_alignment (id, schema_version) "
        "SELECT 1, schema_version FROM pragma_schema_version;");
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Statement

Statement::Statement(Statement&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)) {}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (in_use_ != nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *in_use_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

Result<void> Statement::bind(int index, std::nullptr_t) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return fail(conn_->error());
  return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(conn_->error());
  return {};
}

Result<void> Statement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(conn_->error());
  return {};
}

Result<void> Statement::bind(int index, std::string_view value) {
  const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(conn_->error());
  return {};
}

Result<void> Statement::bind(int index, const SqlValue& value) {
  return std::visit([&](const auto& v) -> Result<void> {
    using V = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<V, std::string>) {
      return bind(index, std::string_view(v));
    } else {
      return bind(index, v);
    }
  }, value);
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(conn_->error());
}

Result<void> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return fail(r.error());
    if (!*r) return {};
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

ApiError Statement::column_type_error(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return ApiError::db(-1, fmt::format("Invalid column type {} at index: {}, name: {}",
                                      storage_class_name(sqlite3_column_type(stmt_, col)), col,
                                      name ? name : ""));
}

Result<std::string> Statement::text(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return fail(column_type_error(col));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

Result<std::optional<std::string>> Statement::optional_text(int col) const {
  if (is_null(col)) return std::optional<std::string>{};
  auto t = text(col);
  if (!t) return fail(t.error());
  return std::optional<std::string>(std::move(*t));
}

Result<std::int64_t> Statement::i64(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return fail(column_type_error(col));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<std::int64_t>> Statement::optional_i64(int col) const {
  if (is_null(col)) return std::optional<std::int64_t>{};
  auto v = i64(col);
  if (!v) return fail(v.error());
  return std::optional<std::int64_t>(*v);
}

Result<std::int32_t> Statement::i32(int col) const {
  auto v = i64(col);
  if (!v) return fail(v.error());
  if (*v < INT32_MIN || *v > INT32_MAX) {
    return fail(ApiError::db(-1, fmt::format("Integer {} is out of range at index {}", *v, col)));
  }
  return static_cast<std::int32_t>(*v);
}

Result<std::optional<std::int32_t>> Statement::optional_i32(int col) const {
  if (is_null(col)) return std::optional<std::int32_t>{};
  auto v = i32(col);
  if (!v) return fail(v.error());
  return std::optional<std::int32_t>(*v);
}

Result<double> Statement::f64(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(column_type_error(col));
  return sqlite3_column_double(stmt_, col);
}

Result<bool> Statement::flag(int col) const {
  auto v = i64(col);
  if (!v) return fail(v.error());
  return *v != 0;
}

// ---------------------------------------------------------------------------
// Connection

// Row changes per table, counted by SQLite's update hook. Every count is drawn
// from one counter that starts at a base of its own per connection, so a
// number seen on one connection never reappears on another. Each table also
// keeps the rowids of its recent changes, so that a reader can re-read just
// those rows; past kMaxRows the older half is forgotten and `trimmed` says up
// to which count the rowids are no longer known.
struct Connection::ChangeLog {
  static constexpr std::size_t kMaxRows = 512;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Row {
    std::uint64_t count;
    std::int64_t rowid;
  };
  struct Table {
    std::uint64_t last = 0;     // the count of the table's last change
    std::uint64_t trimmed = 0;  // rowids of changes up to this count are forgotten
    std::vector<Row> rows;      // in count order
  };
  std::unordered_map<std::string, Table, Hash, std::equal_to<>> tables;
  std::uint64_t base = 0;
  std::uint64_t counter = 0;
  std::uint64_t everything = 0;  // the last change that may have touched any table
  std::optional<std::int64_t> data_version;

  ChangeLog() {
    static std::atomic<std::uint64_t> next_base{1};
    base = next_base.fetch_add(std::uint64_t{1} << 40);
    counter = base;
    everything = counter;
  }
  void changed(std::string_view table, std::int64_t rowid) {
    ++counter;
    auto it = tables.find(table);
    if (it == tables.end()) it = tables.emplace(std::string(table), Table{}).first;
    Table& t = it->second;
    t.last = counter;
    if (t.rows.size() == kMaxRows) {
      t.trimmed = t.rows[kMaxRows / 2 - 1].count;
      t.rows.erase(t.rows.begin(), t.rows.begin() + kMaxRows / 2);
    }
    t.rows.push_back(Row{counter, rowid});
  }
  void changed_everything() { everything = ++counter; }

  // The authoriser's answer (see the constructor). Two deletes must go on as
  // asked: SQLite's own tables (a DROP's delete from the schema), and the
  // implicit delete of a table or view being dropped; for them the answer
  // would skip the DROP.
  std::string dropping;
  static bool is_drop(int action) {
    switch (action) {
      case SQLITE_DROP_TABLE:
      case SQLITE_DROP_TEMP_TABLE:
      case SQLITE_DROP_VTABLE:
      case SQLITE_DROP_VIEW:
      case SQLITE_DROP_TEMP_VIEW:
      case SQLITE_DROP_INDEX:
      case SQLITE_DROP_TEMP_INDEX:
      case SQLITE_DROP_TRIGGER:
      case SQLITE_DROP_TEMP_TRIGGER: return true;
      default: return false;
    }
  }
  int authorize(int action, const char* table) {
    if (is_drop(action)) {
      dropping = table != nullptr ? table : "";
      return SQLITE_OK;
    }
    if (action != SQLITE_DELETE || table == nullptr) {
      dropping.clear();
      return SQLITE_OK;
    }
    const std::string_view name(table);
    if (name.starts_with("sqlite_")) return SQLITE_OK;
    if (name == dropping) {
      dropping.clear();
      return SQLITE_OK;
    }
    return SQLITE_IGNORE;
  }
};

Connection::Connection() = default;

Connection::Connection(sqlite3* db) : db_(db), changes_(std::make_unique<ChangeLog>()) {
  if (db_ == nullptr) return;
  // Rows written through this connection (triggers included) name their table;
  // a full rollback may undo any of them.
  sqlite3_update_hook(
      db_,
      [](void* log, int, const char* database, const char* table, sqlite3_int64 rowid) {
        if (std::string_view(database) == "main") static_cast<ChangeLog*>(log)->changed(table, rowid);
      },
      changes_.get());
  sqlite3_rollback_hook(db_, [](void* log) { static_cast<ChangeLog*>(log)->changed_everything(); }, changes_.get());
  // A DELETE without WHERE empties the table in one go (the truncate
  // optimisation) and tells the update hook nothing; answering SQLITE_IGNORE
  // to its authorisation makes SQLite delete row by row instead, each row
  // reported. The statement itself is still carried out.
  sqlite3_set_authorizer(
      db_,
      [](void* log, int action, const char* table, const char*, const char*, const char*) {
        return static_cast<ChangeLog*>(log)->authorize(action, table);
      },
      changes_.get());
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      changes_(std::move(other.changes_)),
      damage_(std::exchange(other.damage_, std::nullopt)) {
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
    changes_ = std::move(other.changes_);
    damage_ = std::exchange(other.damage_, std::nullopt);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry->stmt);
  cache_.clear();
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  changes_.reset();
  damage_.reset();
}

void Connection::poll_other_writers() {
  if (!changes_) changes_ = std::make_unique<ChangeLog>();
  ChangeLog& log = *changes_;
  // Commits of other connections (and processes) reach no hook of this one.
  std::optional<std::int64_t> version;
  if (db_ != nullptr) {
    if (auto stmt = prepare("PRAGMA data_version")) {
      if (auto row = stmt->step(); row && *row) {
        if (auto v = stmt->i64(0)) version = *v;
      }
    }
  }
  if (!version || version != log.data_version) {
    log.data_version = version;
    log.changed_everything();
  }
}

std::uint64_t Connection::table_version(std::string_view table) {
  poll_other_writers();
  const ChangeLog& log = *changes_;
  const auto it = log.tables.find(table);
  return std::max(log.everything, it != log.tables.end() ? it->second.last : 0);
}

std::optional<std::vector<std::int64_t>> Connection::changed_rows(std::string_view table, std::uint64_t since) {
  poll_other_writers();
  const ChangeLog& log = *changes_;
  // A number of another connection, or one from before a change that may
  // have touched any row, cannot be answered row by row.
  if (since < log.everything || since > log.counter) return std::nullopt;
  std::vector<std::int64_t> rowids;
  const auto it = log.tables.find(table);
  if (it == log.tables.end()) return rowids;
  const ChangeLog::Table& t = it->second;
  if (since < t.trimmed) return std::nullopt;
  const auto first = std::upper_bound(t.rows.begin(), t.rows.end(), since,
                                      [](std::uint64_t v, const ChangeLog::Row& r) { return v < r.count; });
  for (auto r = first; r != t.rows.end(); ++r) rowids.push_back(r->rowid);
  std::sort(rowids.begin(), rowids.end());
  rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
  return rowids;
}

void Connection::note_rollback() {
  if (changes_) changes_->changed_everything();
}

ApiError Connection::error() const {
  if (db_ == nullptr) return ApiError::db(SQLITE_MISUSE, "connection is closed");
  return ApiError::db(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

std::int64_t Connection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

Result<Statement> Connection::prepare(std::string_view sql) {
  if (db_ == nullptr) return fail(error());
  auto it = cache_.find(sql);
  if (it != cache_.end() && !it->second->in_use) {
    it->second->in_use = true;
    return Statement(this, it->second->stmt, &it->second->in_use);
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    it == cache_.end() ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error());
  }
  if (stmt == nullptr) return fail(ApiError::db(SQLITE_MISUSE, "empty statement"));
  if (it != cache_.end()) return Statement(this, stmt, nullptr);  // same text already in use
  auto entry = std::make_unique<CachedStatement>();
  entry->stmt = stmt;
  entry->in_use = true;
  bool* flag = &entry->in_use;
  cache_.emplace(std::string(sql), std::move(entry));
  return Statement(this, stmt, flag);
}

Result<void> Connection::execute_batch(const std::string& sql) {
  if (db_ == nullptr) return fail(error());
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return fail(ApiError::db(sqlite3_extended_errcode(db_), std::move(text)));
  }
  return {};
}

ApiError no_row_error() { return ApiError::db(-1, "Query returned no rows"); }

namespace {
Result<void> run_cached(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  return stmt->run();
}
}  // namespace

Result<void> detail::catch_up_items_fts(Connection& conn) {
  // A few rows (one write's) are taken one by one; more (a batch's) at once.
  constexpr int kOneByOne = 8;
  struct Noted {
    std::int64_t rowid = 0;
    std::optional<std::array<std::string, 3>> live;  // id, title, notes
  };
  std::vector<Noted> noted;
  {
    auto stmt = conn.prepare(fmt::format(
        "SELECT d.item_rowid, p.id, p.title, COALESCE(p.notes, ''), p.rowid IS NOT NULL AND p.deleted_at IS NULL "
        "FROM items_fts_dirty d LEFT JOIN planner_items p ON p.rowid = d.item_rowid LIMIT {}",
        kOneByOne + 1));
    if (!stmt) return fail(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      Noted& n = noted.emplace_back();
      auto rowid = stmt->i64(0);
      auto live = stmt->flag(4);
      if (!rowid || !live) return fail(!rowid ? rowid.error() : live.error());
      n.rowid = *rowid;
      if (!*live) continue;
      auto id = stmt->text(1);
      auto title = stmt->text(2);
      auto notes = stmt->text(3);
      if (!id || !title || !notes) return fail(!id ? id.error() : !title ? title.error() : notes.error());
      n.live = std::array<std::string, 3>{std::move(*id), std::move(*title), std::move(*notes)};
    }
  }
  if (noted.empty()) return {};
  // One-row statements: a statement that may write several full-text rows
  // opens a savepoint in the index, which flushes its pending writes, and
  // once per write of a long transaction that costs more than the write.
  if (noted.size() <= kOneByOne) {
    return with_savepoint(conn, [&]() -> Result<void> {
      for (const Noted& n : noted) {
        auto del = conn.prepare("DELETE FROM planner_items_fts WHERE rowid = ?1");
        if (!del) return fail(del.error());
        if (auto r = del->bind(1, n.rowid); !r) return r;
        if (auto r = del->run(); !r) return r;
        if (n.live) {
          auto ins = conn.prepare("INSERT INTO planner_items_fts (rowid, item_id, title, notes) VALUES (?1, ?2, ?3, ?4)");
          if (!ins) return fail(ins.error());
          if (auto r = ins->bind_all(n.rowid, (*n.live)[0], (*n.live)[1], (*n.live)[2]); !r) return r;
          if (auto r = ins->run(); !r) return r;
        }
      }
      return run_cached(conn, "DELETE FROM items_fts_dirty");
    });
  }
  return with_savepoint(conn, [&]() -> Result<void> {
    for (const char* sql : {"DELETE FROM planner_items_fts WHERE rowid IN (SELECT item_rowid FROM items_fts_dirty)",
                            "INSERT INTO planner_items_fts (rowid, item_id, title, notes) "
                            "SELECT p.rowid, p.id, p.title, COALESCE(p.notes, '') FROM items_fts_dirty d "
                            "JOIN planner_items p ON p.rowid = d.item_rowid WHERE p.deleted_at IS NULL",
                            "DELETE FROM items_fts_dirty"}) {
      if (auto r = run_cached(conn, sql); !r) return r;
    }
    return {};
  });
}


// Prepared once and reused: every store write opens and releases one.
Result<void> savepoint_begin(Connection& conn) { return run_cached(conn, "SAVEPOINT telvo_write"); }
Result<void> savepoint_release(Connection& conn) { return run_cached(conn, "RELEASE telvo_write"); }
void savepoint_rollback(Connection& conn) {
  conn.note_rollback();
  // Fails only when SQLite already rolled the transaction back itself.
  (void)run_cached(conn, "ROLLBACK TO telvo_write");
  (void)run_cached(conn, "RELEASE telvo_write");
}

Result<bool> read_transaction_begin(Connection& conn) {
  if (sqlite3_get_autocommit(conn.handle()) == 0) return false;
  if (auto r = run_cached(conn, "BEGIN"); !r) return fail(r.error());
  return true;
}

void read_transaction_end(Connection& conn) {
  // Only reads ran in it: a COMMIT that fails loses nothing, and the ROLLBACK frees the file.
  if (sqlite3_get_autocommit(conn.handle()) == 0 && !run_cached(conn, "COMMIT")) (void)run_cached(conn, "ROLLBACK");
}

Result<void> write_batch(Connection& conn, const std::function<Result<void>()>& body, bool write_savepoints) {
  const bool own = sqlite3_get_autocommit(conn.handle()) != 0;
  if (auto r = own ? run_cached(conn, "BEGIN") : run_cached(conn, "SAVEPOINT telvo_batch"); !r) return r;
  auto roll_back = [&] {
    if (own) {
      // SQLite may have ended the transaction itself (a full disk).
      if (sqlite3_get_autocommit(conn.handle()) == 0) (void)run_cached(conn, "ROLLBACK");
    } else {
      conn.note_rollback();
      (void)run_cached(conn, "ROLLBACK TO telvo_batch");
      (void)run_cached(conn, "RELEASE telvo_batch");
    }
  };
  const bool outer = conn.in_write_batch();
  conn.set_in_write_batch(!write_savepoints);
  auto result = body();
  conn.set_in_write_batch(outer);
  if (!result) {
    roll_back();
    return result;
  }
  if (own && sqlite3_get_autocommit(conn.handle()) != 0) {
    return fail(ApiError::db(-1, "the batch transaction was rolled back"));
  }
  if (auto r = own ? run_cached(conn, "COMMIT") : run_cached(conn, "RELEASE telvo_batch"); !r) {
    roll_back();
    return r;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Opening and migration

namespace {

ApiError newer_schema_error(std::int64_t version) {
  return ApiError::db(kNewerSchemaErrorCode,
                      fmt::format("this database was written by a newer version of Telvo (schema version {}; this "
                                  "version knows {}) and was left unchanged; update Telvo to open it",
                                  version, kSchemaVersion));
}

// The user_version field of an SQLite file's header (big-endian, offset 60),
// read from the file itself so that nothing is opened, created or written;
// none when the file is missing or no SQLite database.
std::optional<std::int64_t> header_user_version(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<unsigned char, 64> header{};
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  static constexpr std::string_view kMagic{"SQLite format 3\0", 16};
  if (std::string_view(reinterpret_cast<const char*>(header.data()), 16) != kMagic) return std::nullopt;
  const std::uint32_t v = (std::uint32_t{header[60]} << 24) | (std::uint32_t{header[61]} << 16) |
                          (std::uint32_t{header[62]} << 8) | std::uint32_t{header[63]};
  return static_cast<std::int64_t>(static_cast<std::int32_t>(v));
}

}  // namespace

bool is_newer_schema_error(const ApiError& error) {
  const auto* db = error.get_if<ApiError::Db>();
  return db != nullptr && db->code == kNewerSchemaErrorCode;
}

bool is_damaged_database_error(const ApiError& error) {
  const auto* db = error.get_if<ApiError::Db>();
  if (db == nullptr || db->code < 0) return false;
  const int primary = db->code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Result<void> refuse_writes(Connection& conn, ApiError damage) {
  conn.damage_ = std::move(damage);
  if (const int rc = sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); rc != SQLITE_OK) {
    return fail(db_error(conn.handle(), rc));
  }
  return conn.execute_batch("PRAGMA query_only = ON;");
}

namespace {

// What SQLite's quick check finds first: none when every page reads as sound.
// Any finding counts as the damage SQLite reports on a read.
Result<std::optional<ApiError>> quick_check(Connection& conn) {
  auto stmt = conn.prepare("PRAGMA quick_check(1)");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(no_row_error());
  auto finding = stmt->text(0);
  if (!finding) return fail(finding.error());
  if (*finding == "ok") return std::optional<ApiError>{};
  return std::optional<ApiError>(ApiError::db(SQLITE_CORRUPT, sqlite3_errstr(SQLITE_CORRUPT)));
}

// Why `path` cannot be opened or written, naming what is in the way; empty
// when nothing on disk explains it.
std::string open_failure_cause(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fmt::format("{} is a folder, not a file", path.string());
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
      std::error_code ec;
      const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
      return fmt::format("{} is a link to {}, which does not exist", path.string(), target.string());
    }
    if (::access(path.c_str(), R_OK | W_OK) != 0) return fmt::format("{} cannot be written", path.string());
  }
  // The nearest folder on the way that exists.
  for (std::filesystem::path dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (::stat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fmt::format("{} is a file, not a folder", dir.string());
      if (::access(dir.c_str(), W_OK | X_OK) != 0) return fmt::format("the folder {} is not writable", dir.string());
      break;
    }
    if (dir == dir.parent_path()) break;
  }
  return {};
}

Result<Connection> open_checked(const std::filesystem::path& db_path) {
  // A newer schema is refused before anything is written: no directory, no
  // journal-mode switch, no pragma that writes, no migration.
  if (auto v = header_user_version(db_path); v && *v > kSchemaVersion) return fail(newer_schema_error(*v));
  if (db_path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(db_path.parent_path(), ec);
    if (ec) {
      std::string cause = open_failure_cause(db_path);
      return fail(ApiError::io(ec.value(), fmt::format("cannot create the folder {}: {}", db_path.parent_path().string(),
                                                       cause.empty() ? ec.message() : cause)));
    }
  }
  const std::string& native = db_path.native();
  if (auto nul = native.find('\0'); nul != std::string::npos) {
    return fail(ApiError::db(SQLITE_MISUSE, fmt::format("nul byte found in provided data at position: {}", nul)));
  }
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(native.c_str(), &raw, flags, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return fail(db_error(raw, rc));
  if (auto r = conn.execute_batch("PRAGMA busy_timeout = 5000;"); !r) return fail(r.error());
  // Once more through SQLite, which also sees a header still in the WAL.
  {
    auto stmt = conn.prepare("PRAGMA user_version");
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (*row) {
      auto v = stmt->i64(0);
      if (!v) return fail(v.error());
      if (*v > kSchemaVersion) return fail(newer_schema_error(*v));
    }
  }
  // Every page is read before the first write: the journal-mode switch
  // rewrites the header and a checkpoint copies the WAL into the file, both
  // over damage no read has met yet. A schema that cannot be read fails here.
  auto damage = quick_check(conn);
  if (!damage) return fail(damage.error());
  if (*damage) {
    if (auto r = refuse_writes(conn, std::move(**damage)); !r) return fail(r.error());
    if (auto r = conn.execute_batch("PRAGMA foreign_keys = ON;"); !r) return fail(r.error());
    return conn;
  }
  if (auto r = conn.execute_batch(
          "PRAGMA journal_mode = WAL;"
          "PRAGMA synchronous = NORMAL;"
          "PRAGMA foreign_keys = ON;");
      !r) {
    return fail(r.error());
  }
  if (auto r = migrate_and_seed(conn); !r) return fail(r.error());
  return conn;
}

}  // namespace

namespace {

// Every statement that writes an item runs the triggers that note it for the
// search, so SQLite keeps a statement journal of the pages it changes, and by
// default moves one past 64 KiB to a temporary file: a batch of 20 000 items
// then wrote that file 1.8 million times. Kept in memory up to 8 MiB instead.
// The setting only takes before SQLite's first use in the process; after it,
// journals spill as before.
void keep_statement_journals_in_memory() {
  [[maybe_unused]] static const int configured = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 8 << 20);
}

}  // namespace

Result<Connection> open_database(const std::filesystem::path& db_path) {
  keep_statement_journals_in_memory();
  auto opened = open_checked(db_path);
  if (opened) return opened;
  // SQLite says only "unable to open database file": add the path and what
  // on disk stands in the way.
  const auto* db = opened.error().get_if<ApiError::Db>();
  if (db == nullptr || db->code < 0) return opened;
  if (const int primary = db->code & 0xff; primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY) return opened;
  std::string cause = open_failure_cause(db_path);
  if (cause.empty()) cause = db_path.string();
  return fail(ApiError::db(db->code, fmt::format("{}: {}", db->message, cause)));
}

Result<void> migrate_and_seed(Connection& conn) {
  // 1. Schema version.
  std::int32_t user_version = 0;
  {
    auto stmt = conn.prepare("PRAGMA user_version");
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(no_row_error());
    auto v = stmt->i32(0);
    if (!v) return fail(v.error());
    user_version = *v;
  }
  // 2. Schema batch, then the version.
  if (user_version <= 0) {
    if (auto r = conn.execute_batch(kSchema); !r) return r;
    if (auto r = conn.execute_batch(fmt::format("PRAGMA user_version = {};", kSchemaVersion)); !r) return r;
  }
  // Added to files of this schema version too: an index or a table of its
  // own changes no row and no query's result of the tables above, and an
  // older build opens the file as before. A file of
  // a newer schema is left as it is.
  if (user_version <= kSchemaVersion) {
    if (auto r = conn.execute_batch(kSchemaAdditions); !r) return r;
    if (auto r = ensure_items_fts(conn); !r) return r;
  }
  // 3. The sync row and its device id.
  std::string device_id;
  bool has_sync_row = false;
  {
    auto stmt = conn.prepare("SELECT device_id FROM sync_state_meta WHERE id = 1");
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (*row) {
      auto id = stmt->text(0);
      if (!id) return fail(id.error());
      device_id = std::move(*id);
      has_sync_row = true;
    }
  }
  if (!has_sync_row) {
    device_id = "linux-" + util::new_id();
    auto stmt = conn.prepare(
        "INSERT INTO sync_state_meta (id, device_id, sync_enabled, pull_cursor) VALUES (1, ?1, 0, '0')");
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind(1, device_id); !r) return r;
    if (auto r = stmt->run(); !r) return r;
  }
  // 4. The settings row.
  bool has_settings = false;
  {
    auto stmt = conn.prepare("SELECT id FROM user_settings LIMIT 1");
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    has_settings = *row;
  }
  if (!has_settings) {
    const models::UserSettings d;
    const std::int64_t now = util::now_ms();
    auto stmt = conn.prepare(
        "INSERT INTO user_settings (id, owner_id, language_code, calendar_system, numeral_system, "
        "week_start_day, theme_mode, theme_style, accent_preset, use_case, compact_mode, "
        "show_completed_tasks, show_week_progress_bar, highlight_weekends, use_24_hour_clock, "
        "default_daily_capacity_m, default_task_duration_m, busy_day_capacity_m, workday_start_hour, "
        "reminder_lead_minutes, notifications_enabled, overload_warning_enabled, onboarding_completed, "
        "api_base_url, created_at, updated_at, deleted_at, version, sync_state, last_synced_at, "
        "origin_device_id) VALUES ('singleton', NULL, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, NULL, 1, 'LOCAL_ONLY', NULL, ?25)");
    if (!stmt) return fail(stmt.error());
    auto r = stmt->bind_all(
        models::as_str(d.language_code), models::as_str(d.calendar_system), models::as_str(d.numeral_system),
        static_cast<std::int64_t>(d.week_start_day), models::as_str(d.theme_mode), models::as_str(d.theme_style),
        models::as_str(d.accent_preset), models::as_str(*d.use_case), d.compact_mode, d.show_completed_tasks,
        d.show_week_progress_bar, d.highlight_weekends, d.use_24_hour_clock, d.default_daily_capacity_m,
        d.default_task_duration_m, d.busy_day_capacity_m, static_cast<std::int64_t>(d.workday_start_hour),
        d.reminder_lead_minutes, d.notifications_enabled, d.overload_warning_enabled, d.onboarding_completed,
        d.api_base_url, now, now, device_id);
    if (!r) return r;
    if (auto run = stmt->run(); !run) return run;
  }
  return {};
}

}  // namespace telvo::store
