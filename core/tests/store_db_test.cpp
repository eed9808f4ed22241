/*
 * Tests the SQLite store from the file up: the schema and seed rows of a fresh database, what
 * reopening and migrating change, which files are refused or opened without write access, and the
 * savepoints and change counters of an open connection. Many tests start from a ready TempDb;
 * those about odd files build them first, close them, and then go through open_database. Closing
 * matters, since the last connection folds the WAL into the file and some tests compare its bytes
 * before and after. The helpers at the top turn schema and rows into text for comparison.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <telvo/store/damage.hpp>
#include <telvo/store/db.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/settings.hpp>

#include "damaged_file.hpp"
#include "temp_db.hpp"

using namespace telvo;
using telvo::testing::TempDb;
using telvo::testing::TempDir;

namespace {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "name TYPE notnull default pk" per column, as PRAGMA table_info reports it.
std::vector<std::string> columns_of(store::Connection& conn, const std::string& table) {
  auto stmt = conn.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
  EXPECT_TRUE(stmt);
  EXPECT_TRUE(stmt->bind(1, table));
  std::vector<std::string> out;
  while (*stmt->step()) {
    // The default is read through the raw handle so that NULL, meaning no default, can be told
    // apart and shown as a dash. The pointer does not outlive the next step, so its text is copied
    // into the string at once.
    const auto* dflt = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 3));
    out.push_back(*stmt->text(0) + " " + *stmt->text(1) + " " + std::to_string(*stmt->i64(2)) + " " +
                  (dflt ? dflt : "-") + " " + std::to_string(*stmt->i64(4)));
  }
  return out;
}

// Wraps a table's own columns in the ones the synced tables share: id and owner_id in front, the
// timestamps, version and sync fields behind. Column order is part of the comparison, so own
// columns must be listed in the order the schema declares them.
std::vector<std::string> frame(std::vector<std::string> own) {
  std::vector<std::string> cols = {"id TEXT 1 - 1", "owner_id TEXT 0 - 0"};
  cols.insert(cols.end(), own.begin(), own.end());
  for (const char* c : {"created_at INTEGER 1 - 0", "updated_at INTEGER 1 - 0", "deleted_at INTEGER 0 - 0",
                        "version INTEGER 1 1 0", "sync_state TEXT 1 'LOCAL_ONLY' 0", "last_synced_at INTEGER 0 - 0",
                        "origin_device_id TEXT 1 - 0"}) {
    cols.push_back(c);
  }
  return cols;
}

// Defaults are compared as the SQL text SQLite keeps, which is why text defaults carry their
// quotes and 0.0 differs from 0. An entry such as id TEXT 1 - 1 means not null, no default, first
// in the primary key. use_case has no default, so the seed has to supply its value. The two sync
// tables at the end have their own layout and skip frame.
std::map<std::string, std::vector<std::string>> expected_tables() {
  return {
      {"user_settings",
       frame({"language_code TEXT 1 'fa' 0", "calendar_system TEXT 1 'jalali' 0", "numeral_system TEXT 1 'persian' 0",
              "week_start_day INTEGER 1 6 0", "theme_mode TEXT 1 'system' 0", "theme_style TEXT 1 'playful' 0",
              "accent_preset TEXT 1 'coral' 0", "use_case TEXT 0 - 0", "compact_mode INTEGER 1 0 0",
              "show_completed_tasks INTEGER 1 1 0", "show_week_progress_bar INTEGER 1 1 0",
              "highlight_weekends INTEGER 1 1 0", "use_24_hour_clock INTEGER 1 1 0",
              "default_daily_capacity_m INTEGER 1 240 0", "default_task_duration_m INTEGER 1 45 0",
              "busy_day_capacity_m INTEGER 1 60 0", "workday_start_hour INTEGER 1 9 0",
              "reminder_lead_minutes INTEGER 1 15 0", "notifications_enabled INTEGER 1 1 0",
              "overload_warning_enabled INTEGER 1 1 0", "onboarding_completed INTEGER 1 0 0",
              "api_base_url TEXT 1 'https://api.telvoplan.ir' 0"})},
      {"daily_blocks",
       frame({"title TEXT 1 - 0", "kind TEXT 1 'study' 0", "is_fixed INTEGER 1 0 0", "weekdays_json TEXT 1 - 0",
              "start_minute INTEGER 1 - 0", "end_minute INTEGER 1 - 0", "goal_id TEXT 0 - 0",
              "color_token TEXT 1 'mint' 0", "is_enabled INTEGER 1 1 0", "sort_order INTEGER 1 0 0"})},
      {"goals", frame({"title TEXT 1 - 0", "description TEXT 0 - 0", "period_type TEXT 1 'month' 0",
                       "target_date TEXT 0 - 0", "status TEXT 1 'active' 0", "is_pinned_to_week INTEGER 1 1 0",
                       "color_token TEXT 1 'jade' 0", "sort_order REAL 1 0.0 0"})},
      {"goal_steps", frame({"goal_id TEXT 1 - 0", "title TEXT 1 - 0", "is_done INTEGER 1 0 0",
                            "linked_item_id TEXT 0 - 0", "sort_order REAL 1 0.0 0"})},
      {"boards", frame({"title TEXT 1 - 0", "description TEXT 0 - 0", "icon_key TEXT 1 'layers' 0",
                        "color_token TEXT 1 'jade' 0", "view_mode TEXT 1 'kanban' 0", "is_archived INTEGER 1 0 0",
                        "sort_order REAL 1 0.0 0"})},
      {"board_columns", frame({"board_id TEXT 1 - 0", "title TEXT 1 - 0", "wip_limit INTEGER 0 - 0",
                               "sort_order REAL 1 0.0 0"})},
      {"planner_items",
       frame({"title TEXT 1 - 0", "notes TEXT 0 - 0", "kind TEXT 1 'task' 0", "status TEXT 1 'todo' 0",
              "scheduled_date TEXT 0 - 0", "end_date TEXT 0 - 0", "start_minute INTEGER 0 - 0",
              "duration_minutes INTEGER 1 60 0", "due_at INTEGER 0 - 0", "reminder_at INTEGER 0 - 0",
              "is_pinned INTEGER 1 0 0", "priority INTEGER 1 0 0", "goal_id TEXT 0 - 0", "board_id TEXT 0 - 0",
              "board_column_id TEXT 0 - 0", "recurrence_rule TEXT 0 - 0", "sort_order REAL 1 0.0 0",
              "completed_at INTEGER 0 - 0"})},
      {"item_subtasks", frame({"item_id TEXT 1 - 0", "title TEXT 1 - 0", "is_done INTEGER 1 0 0",
                               "sort_order REAL 1 0.0 0"})},
      {"busy_days", frame({"date TEXT 1 - 0", "level TEXT 1 'busy' 0", "available_minutes INTEGER 1 60 0",
                           "label TEXT 0 - 0"})},
      {"wrap_ups",
       frame({"period_type TEXT 1 - 0", "period_start_date TEXT 1 - 0", "period_end_date TEXT 1 - 0",
              "planned_minutes INTEGER 1 0 0", "completed_minutes INTEGER 1 0 0", "tasks_total INTEGER 1 0 0",
              "tasks_done INTEGER 1 0 0", "wins_note TEXT 0 - 0", "blockers_note TEXT 0 - 0",
              "next_focus_note TEXT 0 - 0", "mood_score INTEGER 0 - 0", "reviewed_at INTEGER 0 - 0"})},
      {"attachments",
       frame({"parent_type TEXT 1 - 0", "parent_id TEXT 1 - 0", "mime_type TEXT 1 - 0", "file_name TEXT 1 - 0",
              "size_bytes INTEGER 1 - 0", "sha256 TEXT 1 - 0", "local_rel_path TEXT 0 - 0",
              "remote_blob_key TEXT 0 - 0", "upload_state TEXT 1 'LOCAL_ONLY' 0"})},
      {"quick_captures", frame({"raw_text TEXT 1 - 0", "parsed_meta_json TEXT 0 - 0", "created_item_ids TEXT 0 - 0",
                                "processor TEXT 1 'local_parser' 0"})},
      {"sync_outbox",
       {"op_id TEXT 1 - 1", "entity_type TEXT 1 - 0", "entity_id TEXT 1 - 0", "operation TEXT 1 - 0",
        "base_version INTEGER 1 - 0", "payload_json TEXT 1 - 0", "created_at INTEGER 1 - 0",
        "retry_count INTEGER 1 0 0", "last_error TEXT 0 - 0"}},
      {"sync_state_meta",
       {"id INTEGER 0 - 1", "device_id TEXT 1 - 0", "account_id TEXT 0 - 0", "sync_enabled INTEGER 1 0 0",
        "pull_cursor TEXT 1 '0' 0", "last_pull_at INTEGER 0 - 0", "last_push_at INTEGER 0 - 0"}},
  };
}

// Every row of sqlite_master plus the rows of the two singleton tables.
std::string snapshot(TempDb& db) {
  std::string out;
  // Sorting makes the text independent of the order in which objects were created. COALESCE is
  // needed because the indexes SQLite makes for keys have no SQL, and joining with NULL would turn
  // the whole row into NULL.
  auto stmt = db.conn().prepare(
      "SELECT type || '|' || name || '|' || COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
  while (*stmt->step()) out += *stmt->text(0) + "\n";
  auto rows = db.conn().prepare("SELECT * FROM sync_state_meta");
  while (*rows->step()) {
    for (int c = 0; c < sqlite3_column_count(rows->handle()); ++c) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(rows->handle(), c));
      out += t ? t : "NULL";
      out += "|";
    }
  }
  auto settings = db.conn().prepare("SELECT * FROM user_settings");
  while (*settings->step()) {
    for (int c = 0; c < sqlite3_column_count(settings->handle()); ++c) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(settings->handle(), c));
      out += t ? t : "NULL";
      out += "|";
    }
  }
  return out + "v" + std::to_string(db.query_int("PRAGMA user_version"));
}

}  // namespace

TEST(Schema, NewFileMatchesTheSchema) {
  TempDb db;
  EXPECT_EQ(db.query_int("PRAGMA user_version"), 1);
  const auto tables = expected_tables();
  for (const auto& [name, cols] : tables) EXPECT_EQ(columns_of(db.conn(), name), cols) << name;
  // The fourteen tables above plus sync_link_queue, items_fts_alignment and items_fts_dirty make
  // 17. The full-text table is excluded by prefix together with the helper tables FTS5 creates for
  // it.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'planner_items_fts%'"),
            17);
  EXPECT_EQ(columns_of(db.conn(), "sync_link_queue"), (std::vector<std::string>{"id INTEGER 0 - 1", "stage INTEGER 1 - 0", "after_rowid INTEGER 1 - 0"}));
  EXPECT_EQ(columns_of(db.conn(), "items_fts_alignment"),
            (std::vector<std::string>{"id INTEGER 0 - 1", "schema_version INTEGER 1 - 0"}));
  EXPECT_EQ(columns_of(db.conn(), "items_fts_dirty"), (std::vector<std::string>{"item_rowid INTEGER 0 - 1"}));
  // UNIQUE and foreign keys.
  EXPECT_NE(db.query_text("SELECT sql FROM sqlite_master WHERE name = 'wrap_ups'").find("UNIQUE(period_type, period_start_date)"),
            std::string::npos);
  EXPECT_NE(db.query_text("SELECT sql FROM sqlite_master WHERE name = 'busy_days'").find("date TEXT NOT NULL UNIQUE"),
            std::string::npos);
  // Deleting a goal row takes its steps with it, whereas three links from planner_items are
  // cleared and the item stays.
  EXPECT_EQ(db.query_text("SELECT \"table\" || ':' || \"from\" || ':' || on_delete FROM pragma_foreign_key_list('goal_steps')"),
            "goals:goal_id:CASCADE");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM pragma_foreign_key_list('planner_items') WHERE on_delete = 'SET NULL'"), 3);
  EXPECT_EQ(db.query_text("SELECT \"table\" FROM pragma_foreign_key_list('item_subtasks')"), "planner_items");
  EXPECT_EQ(db.query_text("SELECT \"table\" FROM pragma_foreign_key_list('board_columns')"), "boards");

  // Partial indexes over live rows.
  const std::map<std::string, std::string> indexes = {
      {"idx_items_scheduled", "planner_items:scheduled_date,sort_order"},
      {"idx_items_board", "planner_items:board_id,board_column_id,sort_order"},
      {"idx_items_goal", "planner_items:goal_id"},
      {"idx_subtasks_item", "item_subtasks:item_id,sort_order"},
      {"idx_goal_steps_goal", "goal_steps:goal_id,sort_order"},
      {"idx_items_updated", "planner_items:updated_at"},
  };
  // Six partial indexes, four on text endings and two on the outbox. The indexes SQLite makes
  // itself for keys start with sqlite_ and stay outside the pattern.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 12);
  // And four over the last characters of the searched texts.
  for (const std::string col : {"title", "notes"}) {
    for (const std::string n : {"1", "2"}) {
      // SQLite uses an index on an expression when the query contains the same expression, so this
      // text is compared exactly; rewording it on one side would keep a lookup from using the
      // index.
      EXPECT_EQ(db.query_text("SELECT sql FROM sqlite_master WHERE name = 'idx_items_" + col + "_tail" + n + "'"),
                "CREATE INDEX idx_items_" + col + "_tail" + n + " ON planner_items(lower(substr(" + col + ", -" + n +
                    "))) WHERE deleted_at IS NULL");
    }
  }
  EXPECT_EQ(db.query_text("SELECT sql FROM sqlite_master WHERE name = 'idx_outbox_created'"),
            "CREATE INDEX idx_outbox_created ON sync_outbox(created_at)");
  EXPECT_EQ(db.query_text("SELECT sql FROM sqlite_master WHERE name = 'idx_outbox_entity'"),
            "CREATE INDEX idx_outbox_entity ON sync_outbox(entity_type, entity_id)");
  for (const auto& [name, shape] : indexes) {
    const std::string table = db.query_text("SELECT tbl_name FROM sqlite_master WHERE name = '" + name + "'");
    const std::string cols = db.query_text("SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info('" +
                                           name + "') ORDER BY seqno)");
    EXPECT_EQ(table + ":" + cols, shape);
    EXPECT_EQ(db.query_int("SELECT partial FROM pragma_index_list('" + table + "') WHERE name = '" + name + "'"), 1);
    EXPECT_NE(db.query_text("SELECT sql FROM sqlite_master WHERE name = '" + name + "'").find("WHERE deleted_at IS NULL"),
              std::string::npos);
  }
  // The full-text table, and the triggers that keep it for every writer.
  EXPECT_EQ(db.query_text("SELECT sql FROM sqlite_master WHERE name = 'planner_items_fts'"),
            "CREATE VIRTUAL TABLE planner_items_fts USING fts5(item_id UNINDEXED, title, notes, tokenize='trigram')");
  EXPECT_EQ(db.query_text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'trigger' "
                          "AND tbl_name = 'planner_items' ORDER BY name)"),
            "planner_items_fts_delete,planner_items_fts_insert,planner_items_fts_update");
}

// A file whose full-text table still has the word tokenizer: opening it
// rebuilds the table with trigrams from the live items, each row at its
// item's rowid, and a second open leaves it alone.
TEST(Schema, OpenRebuildsAWordFullTextTableWithTrigrams) {
  TempDb db;
  // Turns a fresh database back into the older form: a full-text table without trigrams, a missing
  // index, two live items, one soft-deleted item and a full-text row that belongs to no item.
  db.exec("DROP TABLE planner_items_fts; DROP INDEX idx_items_updated;"
          "CREATE VIRTUAL TABLE planner_items_fts USING fts5(item_id UNINDEXED, title, notes);"
          "INSERT INTO planner_items (id, title, notes, created_at, updated_at, deleted_at, origin_device_id) VALUES "
          "('a', 'Buy Milk', NULL, 1, 1, NULL, 'd'), ('b', 'خرید نان', 'از نانوایی', 2, 2, NULL, 'd'), "
          "('c', 'gone', 'x', 3, 3, 9, 'd');"
          "INSERT INTO planner_items_fts (item_id, title, notes) VALUES ('stale', 'old row', '');");
  ASSERT_TRUE(store::migrate_and_seed(db.conn()));
  EXPECT_EQ(db.query_text("SELECT sql FROM sqlite_master WHERE name = 'planner_items_fts'"),
            "CREATE VIRTUAL TABLE planner_items_fts USING fts5(item_id UNINDEXED, title, notes, tokenize='trigram')");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_items_updated'"), 1);
  // Joining on rowid and on id together keeps a row only when it sits at its own item's rowid, so
  // a misplaced row would drop out of this text.
  EXPECT_EQ(db.query_text("SELECT group_concat(f.item_id || '|' || f.title || '|' || f.notes, ';') FROM planner_items_fts f "
                          "JOIN planner_items i ON i.rowid = f.rowid AND i.id = f.item_id"),
            "a|Buy Milk|;b|خرید نان|از نانوایی");
  // The join cannot see strays, so the plain count proves that the stale row and the deleted item
  // c are gone.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items_fts"), 2);
  // Substrings within words now reach the index.
  EXPECT_EQ(db.query_text("SELECT item_id FROM planner_items_fts WHERE planner_items_fts MATCH '\"y mi\"'"), "a");
  // A trigram index needs at least three characters. The query above crosses a word boundary and
  // this one lies inside a word; a word tokenizer would find neither.
  EXPECT_EQ(db.query_text("SELECT item_id FROM planner_items_fts WHERE planner_items_fts MATCH '\"انوا\"'"), "b");

  // This row belongs to no item, so a rebuild would remove it. Three rows after the second run,
  // two items and this one, show that no rebuild took place.
  db.exec("INSERT INTO planner_items_fts (item_id, title, notes) VALUES ('kept', 'row', '')");
  ASSERT_TRUE(store::migrate_and_seed(db.conn()));
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items_fts"), 3);
}

TEST(Schema, SeedsTheSyncRowAndTheSettingsRow) {
  TempDb db;
  auto meta = store::load_sync_meta(db.conn());
  ASSERT_TRUE(meta);
  // 42 characters are the six of linux- and a 36-character id, so the version digit sits at 6 + 14
  // = 20.
  ASSERT_EQ(meta->device_id.size(), 42u);
  EXPECT_EQ(meta->device_id.rfind("linux-", 0), 0u);
  EXPECT_EQ(meta->device_id[6 + 14], '7');
  EXPECT_FALSE(meta->sync_enabled);
  EXPECT_FALSE(meta->account_id);
  EXPECT_EQ(meta->pull_cursor, "0");
  EXPECT_FALSE(meta->last_pull_at);
  EXPECT_FALSE(meta->last_push_at);

  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM user_settings"), 1);
  // Joining the fields lets one comparison cover the row. COALESCE keeps a NULL owner_id from
  // turning the whole text into NULL.
  EXPECT_EQ(db.query_text("SELECT id || '|' || version || '|' || sync_state || '|' || origin_device_id || '|' || "
                          "COALESCE(owner_id, 'NULL') || '|' || use_case || '|' || api_base_url FROM user_settings"),
            "singleton|1|LOCAL_ONLY|" + meta->device_id + "|NULL|work|https://api.telvoplan.ir");
  EXPECT_EQ(db.query_int("SELECT created_at = updated_at FROM user_settings"), 1);
  auto settings = store::load_settings(db.conn());
  ASSERT_TRUE(settings);
  // The seeded row read back must equal a default UserSettings, so the defaults in the struct and
  // those in the schema and seed have to change together.
  EXPECT_EQ(*settings, models::UserSettings{});
}

TEST(Schema, SecondMigrationChangesNothing) {
  TempDb db;
  const std::string before = snapshot(db);
  ASSERT_TRUE(store::migrate_and_seed(db.conn()));
  EXPECT_EQ(snapshot(db), before);
  // Reopening the file the way the program does changes nothing either.
  {
    auto again = store::open_database(db.db_path());
    ASSERT_TRUE(again) << again.error().to_string();
  }
  EXPECT_EQ(snapshot(db), before);
}

TEST(Schema, AFileWithoutTheOutboxIndexGetsItAndKeepsItsRows) {
  TempDb db;
  // The version stays 1 while the index is missing, so opening has to add it without relying on
  // the version number.
  db.exec("DROP INDEX idx_outbox_created");
  db.set_sync(true, "user-1");
  ASSERT_TRUE(store::enqueue_outbox_op(db.conn(), "goals", "g1", "UPSERT", nlohmann::ordered_json::object(), 0));
  const std::string rows = "SELECT op_id || payload_json || created_at FROM sync_outbox";
  const std::string queued = db.query_text(rows);
  {
    auto again = store::open_database(db.db_path());
    ASSERT_TRUE(again) << again.error().to_string();
  }
  EXPECT_EQ(db.query_text(rows), queued);
  EXPECT_EQ(db.query_int("PRAGMA user_version"), 1);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_outbox_created'"), 1);

  // The push's read walks that index: no scan of the queue, no sort.
  std::string plan;
  // An index entry ends with the rowid, so idx_outbox_created already yields created_at and then
  // rowid order. With LIMIT 100 the read can stop after 100 entries however long the queue is.
  auto stmt = db.conn().prepare(
      "EXPLAIN QUERY PLAN SELECT op_id, entity_type, entity_id, operation, base_version, payload_json FROM "
      "sync_outbox ORDER BY created_at ASC, rowid ASC LIMIT 100");
  ASSERT_TRUE(stmt);
  while (*stmt->step()) plan += *stmt->text(3) + "\n";
  EXPECT_NE(plan.find("USING INDEX idx_outbox_created"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

TEST(Schema, MissingSyncRowGetsANewDeviceId) {
  TempDb db;
  const std::string old_device = store::load_sync_meta(db.conn())->device_id;
  const std::string settings_before = db.query_text("SELECT origin_device_id || updated_at FROM user_settings");
  db.exec("DELETE FROM sync_state_meta");
  ASSERT_TRUE(store::migrate_and_seed(db.conn()));
  const std::string new_device = store::load_sync_meta(db.conn())->device_id;
  EXPECT_NE(new_device, old_device);
  EXPECT_EQ(new_device.size(), 42u);
  // The settings row keeps the old device id as its origin: the replaced sync row gets a new
  // identity, but rows already written are not changed to match.
  EXPECT_EQ(db.query_text("SELECT origin_device_id || updated_at FROM user_settings"), settings_before);
}

// Seeding asks whether there is any settings row, not one with the usual id, so it adds no second
// row. Loading then fails with a Db error instead of falling back to defaults, and callers have to
// handle that.
TEST(Schema, AnySettingsRowCountsAsSeeded) {
  TempDb db;
  db.exec("UPDATE user_settings SET id = 'other'");
  ASSERT_TRUE(store::migrate_and_seed(db.conn()));
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM user_settings"), 1);
  auto settings = store::load_settings(db.conn());
  ASSERT_FALSE(settings);
  EXPECT_TRUE(settings.error().is(ApiError::Kind::Db));
}

TEST(Schema, VersionZeroWithTablesKeepsThemAndVersionAboveOneIsLeftAlone) {
  TempDir dir;
  {
    // A version-0 file whose goals table is an older shape.
    sqlite3* raw = nullptr;
    // The raw API is used so that none of the store's own setup reaches the file before the test
    // opens it.
    ASSERT_EQ(sqlite3_open((dir.path() / "old.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE goals (id TEXT PRIMARY KEY, title TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  auto old_db = store::open_database(dir.path() / "old.db");
  ASSERT_TRUE(old_db) << old_db.error().to_string();
  auto cols = columns_of(*old_db, "goals");
  // Two columns remain: creating the schema skips a table that exists and does not add the columns
  // it lacks, so a new column in the schema does not reach older files by itself.
  EXPECT_EQ(cols.size(), 2u);

  TempDb db;
  db.exec("PRAGMA user_version = 3; DROP TABLE quick_captures;");
  // Called directly on a version above 1, migrate_and_seed reports success and does not recreate
  // the dropped table. The refusal of newer files belongs to open_database, so the two entry
  // points must not be taken as equal.
  ASSERT_TRUE(store::migrate_and_seed(db.conn()));
  EXPECT_EQ(db.query_int("PRAGMA user_version"), 3);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'quick_captures'"), 0);
}

TEST(Schema, ConnectionSettings) {
  TempDb db;
  EXPECT_EQ(db.query_text("PRAGMA journal_mode"), "wal");
  // 1 is NORMAL. Apart from the WAL mode, which the file stores, these settings belong to a
  // connection, so each open has to set them again.
  EXPECT_EQ(db.query_int("PRAGMA synchronous"), 1);
  EXPECT_EQ(db.query_int("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(db.query_int("PRAGMA busy_timeout"), 5000);
  // A foreign key naming no row is refused; a soft-deleted parent still counts.
  auto bad = db.conn().execute_batch(
      "INSERT INTO goal_steps (id, goal_id, title, created_at, updated_at, origin_device_id) VALUES ('s', 'nope', 't', 0, 0, 'd')");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "database error: FOREIGN KEY constraint failed");
}

TEST(OpenDatabase, BadFilesGiveDbErrors) {
  TempDir dir;
  // Not a database.
  {
    std::ofstream(dir.path() / "junk.db") << std::string(4096, 'x');
    auto r = store::open_database(dir.path() / "junk.db");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "database error: file is not a database");
  }
  // Opened read-only: the schema cannot be written.
  {
    // mode=ro does not create a file, so a small database is made first; the open then fails on a
    // write and not on a missing file.
    const std::string uri = "file:" + (dir.path() / "ro.db").string() + "?mode=ro";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "ro.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE x (a)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    auto r = store::open_database(uri);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ApiError::Kind::Db));
    EXPECT_NE(r.error().to_string().find("readonly"), std::string::npos) << r.error().to_string();
  }
  // A read-only file (permissions only bind when not running as root).
  if (geteuid() != 0) {
    {
      auto fresh = store::open_database(dir.path() / "perm" / "p.db");
      ASSERT_TRUE(fresh);
    }
    // Leftover side files are removed so that the next open finds none, and the folder loses write
    // access too so that it cannot create them.
    std::filesystem::remove(dir.path() / "perm" / "p.db-wal");
    std::filesystem::remove(dir.path() / "perm" / "p.db-shm");
    std::filesystem::permissions(dir.path() / "perm" / "p.db", std::filesystem::perms::owner_read);
    std::filesystem::permissions(dir.path() / "perm", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto r = store::open_database(dir.path() / "perm" / "p.db");
    // Permissions are given back before the assertions, since a failed ASSERT returns at once and
    // the files in this folder could then not be deleted.
    std::filesystem::permissions(dir.path() / "perm", std::filesystem::perms::owner_all);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ApiError::Kind::Db)) << r.error().debug();
  }
  // The schema cannot be created: a view stands where a table belongs.
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "view.db").c_str(), &raw), SQLITE_OK);
    // A view with the name of the table satisfies the table creation, so the failure appears
    // later, when an index is put on it.
    ASSERT_EQ(sqlite3_exec(raw, "CREATE VIEW planner_items AS SELECT 1 AS id", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    auto r = store::open_database(dir.path() / "view.db");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "database error: views may not be indexed");
  }
  // A path with an embedded NUL byte.
  {
    // The length argument keeps the NUL in the string. SQLite takes C strings and would stop at
    // it, opening a file named a, so the path has to be refused earlier.
    auto r = store::open_database(std::string("a\0b.db", 6));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "database error: nul byte found in provided data at position: 1");
  }
  // A directory that cannot be created is an Io error.
  {
    // A plain file stands where a folder is needed, so creating the path fails before SQLite is
    // involved and the error kind is Io, not Db.
    std::ofstream(dir.path() / "plain") << "x";
    auto r = store::open_database(dir.path() / "plain" / "sub" / "telvo.db");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ApiError::Kind::Io)) << r.error().debug();
    EXPECT_EQ(r.error().to_string().rfind("io error: ", 0), 0u);
  }
}

// A database written by a newer Telvo is refused, and nothing touches it: not
// the file's bytes, and no -wal or -shm file appears (no journal-mode switch).
TEST(OpenDatabase, NewerSchemaIsRefusedUntouched) {
  // Both modes are tried because each can betray a write in its own way: a switch of journal mode
  // changes the header bytes of a rollback file, while a WAL file gains side files.
  for (const char* journal : {"DELETE", "WAL"}) {
    SCOPED_TRACE(journal);
    TempDir dir;
    const auto path = dir.path() / "telvo.db";
    {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
      const std::string sql = std::string("PRAGMA journal_mode = ") + journal +
                              "; CREATE TABLE future (x); INSERT INTO future VALUES (1); PRAGMA user_version = 2;";
      ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(raw);  // the last connection: the WAL is checkpointed and removed
    }
    auto bytes = [&] { return file_bytes(path); };
    const std::string before = bytes();
    // Guards the later checks: a -wal left over from the setup would make its presence afterwards
    // mean nothing.
    ASSERT_FALSE(std::filesystem::exists(path.string() + "-wal"));

    auto opened = store::open_database(path);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(store::is_newer_schema_error(opened.error()));
    EXPECT_EQ(opened.error().to_string(),
              "database error: this database was written by a newer version of Telvo (schema version 2; this "
              "version knows 1) and was left unchanged; update Telvo to open it");
    EXPECT_EQ(bytes(), before);
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-shm"));
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
  }
  // The version this program knows opens as before.
  TempDb db;
  EXPECT_FALSE(store::is_newer_schema_error(ApiError::db(1, "x")));
  EXPECT_TRUE(store::open_database(db.db_path()));
}

// Damage in any page, not only those the first reads meet, is found before
// the first write: the file keeps every byte (its journal mode included), and
// the connection refuses writes and says why.
TEST(OpenDatabase, DamageAnywhereIsFoundBeforeAnythingIsWritten) {
  // A table, an index, the full-text storage and the one-row sync table, each damaged alone, since
  // a check that read just the ordinary tables would miss the index.
  const char* const damaged[] = {"planner_items", "idx_items_scheduled", "planner_items_fts_data", "sync_state_meta"};
  for (const char* journal : {"DELETE", "WAL"}) {
    for (const char* name : damaged) {
      SCOPED_TRACE(std::string(journal) + " " + name);
      TempDir dir;
      const auto path = dir.path() / "telvo.db";
      std::int64_t root = 0;
      std::int64_t page_size = 0;
      {
        auto conn = store::open_database(path);
        ASSERT_TRUE(conn) << conn.error().to_string();
        // 400 items, with i from 0 to 399 and spread over 90 dates, give table, index and
        // full-text storage real content. The random hex keeps titles distinct.
        ASSERT_TRUE(conn->execute_batch(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 399) "
            "INSERT INTO planner_items (id, title, scheduled_date, created_at, updated_at, origin_device_id) "
            "SELECT 'item-' || i, 'Review chapter ' || i || ' ' || hex(randomblob(20)), "
            "date('2026-01-01', (i % 90) || ' days'), 0, 0, 'd' FROM n;"));
        // The journal mode is stored in the file when it is WAL, so it is set after the inserts
        // and the later open meets it.
        ASSERT_TRUE(conn->execute_batch(std::string("PRAGMA journal_mode = ") + journal));
        auto stmt = conn->prepare("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                                  "WHERE name = ?1");
        ASSERT_TRUE(stmt);
        ASSERT_TRUE(stmt->bind(1, std::string_view(name)));
        ASSERT_TRUE(*stmt->step());
        root = *stmt->i64(0);
        page_size = *stmt->i64(1);
      }  // the last connection: a WAL is copied into the file and removed
      // Page 1 holds the file header and the schema; overwriting that would make the file
      // unreadable as a database, which is a different failure.
      ASSERT_GT(root, 1);
      ASSERT_FALSE(std::filesystem::exists(path.string() + "-wal"));
      // Pages count from 1, so page 5 with 4096-byte pages starts at 4 * 4096 = 16384. One whole
      // page is overwritten.
      ASSERT_TRUE(test::overwrite_with_noise(path, (root - 1) * page_size, static_cast<std::size_t>(page_size)));
      const std::string before = file_bytes(path);

      // Damage does not make the open fail: the caller gets a connection that refuses writes and
      // has to ask damage() for the cause.
      if (auto opened = store::open_database(path); !opened) {
        ADD_FAILURE() << opened.error().to_string();
      } else {
        const std::optional<ApiError>& damage = opened->damage();
        EXPECT_TRUE(damage && store::is_damaged_database_error(*damage));
        EXPECT_EQ(damage ? damage->to_string() : "none", "database error: database disk image is malformed");
        auto write = opened->execute_batch("UPDATE sync_state_meta SET pull_cursor = 'x'");
        EXPECT_EQ(write ? "written" : write.error().to_string(), "database error: attempt to write a readonly database");
      }
      // Compared with == inside EXPECT_TRUE so that a failure prints the short message and not two
      // whole database files.
      EXPECT_TRUE(file_bytes(path) == before) << "the file was written";
      // Never switched to WAL: no -wal or -shm beside a rollback-journal file.
      if (std::string_view(journal) == "DELETE") {
        // A file already in WAL mode may get these side files on a mere read, so the check is
        // limited to the rollback journal.
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-shm"));
      }
    }
  }
  // A sound file is taken as sound.
  TempDb db;
  EXPECT_FALSE(db.conn().damage());
  auto again = store::open_database(db.db_path());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->damage());
}

// A file that cannot be opened is named, with what on disk stands in the way.
TEST(OpenDatabase, AFileThatCannotBeOpenedIsNamedWithTheCause) {
  namespace fs = std::filesystem;
  TempDir dir;
  struct Case {
    const char* what;
    fs::path db;
    std::string message;
  };
  fs::create_directories(dir.path() / "folder" / "telvo.db");
  std::ofstream(dir.path() / "file") << "x";
  fs::create_directories(dir.path() / "dangling");
  // Neither the target file nor its folder exists, so following the link cannot create the file.
  fs::create_symlink(dir.path() / "gone" / "telvo.db", dir.path() / "dangling" / "telvo.db");
  const std::string prefix = "database error: unable to open database file: ";
  // The second case fails while creating folders and so reports an io error; the others carry
  // SQLite's message, followed by the path and the obstacle found there.
  std::vector<Case> cases{
      {"the database path is a folder", dir.path() / "folder" / "telvo.db",
       prefix + (dir.path() / "folder" / "telvo.db").string() + " is a folder, not a file"},
      {"the data path is a file", dir.path() / "file" / "telvo.db",
       "io error: cannot create the folder " + (dir.path() / "file").string() + ": " + (dir.path() / "file").string() +
           " is a file, not a folder"},
      {"a dangling link", dir.path() / "dangling" / "telvo.db",
       prefix + (dir.path() / "dangling" / "telvo.db").string() + " is a link to " +
           (dir.path() / "gone" / "telvo.db").string() + ", which does not exist"},
  };
  // Permissions bind only when not running as root.
  if (geteuid() != 0) {
    fs::create_directories(dir.path() / "locked");
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({"a folder that is not writable", dir.path() / "locked" / "telvo.db",
                     prefix + "the folder " + (dir.path() / "locked").string() + " is not writable"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = store::open_database(c.db);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.message);
  }
  if (geteuid() != 0) fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

// Change tracking answers deletes, never drops: every kind of DROP goes through.
TEST(Authorizer, EveryDropIsCarriedOut) {
  TempDb db;
  // t and tt carry the indexes and triggers in the cases below; tt is needed because a temporary
  // index must belong to a temporary table.
  db.exec("CREATE TABLE t (a); CREATE TEMP TABLE tt (a);");
  struct Case {
    const char* create;
    const char* drop;
    const char* name;
    const char* schema;
  };
  // Temporary objects are listed in sqlite_temp_master, so each case names the catalogue to
  // search. Dropping a virtual table also drops the helper tables behind it, which makes it a case
  // of its own.
  const Case cases[] = {
      {"CREATE VIEW v AS SELECT 1", "DROP VIEW v", "v", "sqlite_master"},
      {"CREATE TEMP VIEW tv AS SELECT 1", "DROP VIEW tv", "tv", "sqlite_temp_master"},
      {"CREATE TABLE d (a)", "DROP TABLE d", "d", "sqlite_master"},
      {"CREATE TEMP TABLE td (a)", "DROP TABLE td", "td", "sqlite_temp_master"},
      {"CREATE INDEX i ON t (a)", "DROP INDEX i", "i", "sqlite_master"},
      {"CREATE INDEX temp.ti ON tt (a)", "DROP INDEX ti", "ti", "sqlite_temp_master"},
      {"CREATE TRIGGER g AFTER INSERT ON t BEGIN SELECT 1; END", "DROP TRIGGER g", "g", "sqlite_master"},
      {"CREATE TEMP TRIGGER tg AFTER INSERT ON t BEGIN SELECT 1; END", "DROP TRIGGER tg", "tg",
       "sqlite_temp_master"},
      {"CREATE VIRTUAL TABLE f USING fts5(x)", "DROP TABLE f", "f", "sqlite_master"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    const std::string count = std::string("SELECT COUNT(*) FROM ") + c.schema + " WHERE name = '" + c.name + "'";
    db.exec(c.create);
    // An authorizer that answers ignore to a drop makes SQLite skip it without an error, so
    // success alone proves nothing. The object must be seen before the drop and be gone after it.
    ASSERT_EQ(db.query_int(count), 1);
    db.exec(c.drop);
    EXPECT_EQ(db.query_int(count), 0);
  }
}

TEST(OpenDatabase, CreatesMissingParentDirectories) {
  TempDir dir;
  auto r = store::open_database(dir.path() / "a" / "b" / "telvo.db");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "a" / "b" / "telvo.db"));
}

TEST(Savepoint, FailureUndoesEverythingInside) {
  TempDb db;
  auto r = store::with_savepoint(db.conn(), [&]() -> Result<void> {
    // The write succeeds first, so the failure returned next has something to undo; the cursor
    // must be back at its seeded 0.
    if (auto w = db.conn().execute_batch("UPDATE sync_state_meta SET pull_cursor = 'x'"); !w) return w;
    return fail(ApiError::db(1, "boom"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(db.query_text("SELECT pull_cursor FROM sync_state_meta"), "0");
  auto ok = store::with_savepoint(db.conn(), [&]() -> Result<int> {
    if (auto w = db.conn().execute_batch("UPDATE sync_state_meta SET pull_cursor = 'y'"); !w) return fail(w.error());
    return 5;
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 5);
  EXPECT_EQ(db.query_text("SELECT pull_cursor FROM sync_state_meta"), "y");
  // SQLite reports autocommit as 1 when no transaction is open; a savepoint left open would give
  // 0.
  EXPECT_EQ(sqlite3_get_autocommit(db.conn().handle()), 1);  // nothing left open
}

// A version number tells a reader whether what it read from a table may be out of date. It may
// move without a real change, but must not stay the same after one, so the tests ask for equality
// where nothing was written to the table and inequality where something may have been.
TEST(TableVersion, ChangesOnlyWithWhatMayHaveChangedTheTable) {
  TempDb db;
  store::Connection& conn = db.conn();
  const auto goals = conn.table_version("goals");
  const auto items = conn.table_version("planner_items");
  EXPECT_EQ(conn.table_version("goals"), goals);  // reading changes nothing
  (void)db.query_int("SELECT COUNT(*) FROM goals");
  EXPECT_EQ(conn.table_version("goals"), goals);

  // A row written to one table moves that table only.
  db.exec("UPDATE sync_state_meta SET pull_cursor = 'a'");
  EXPECT_EQ(conn.table_version("goals"), goals);
  EXPECT_EQ(conn.table_version("planner_items"), items);
  const auto meta = conn.table_version("sync_state_meta");
  db.exec("UPDATE sync_state_meta SET pull_cursor = 'b'");
  EXPECT_NE(conn.table_version("sync_state_meta"), meta);
  // A statement that matches no row writes nothing.
  const auto meta_b = conn.table_version("sync_state_meta");
  db.exec("UPDATE sync_state_meta SET pull_cursor = 'c' WHERE id = 99");
  EXPECT_EQ(conn.table_version("sync_state_meta"), meta_b);

  // A rolled-back savepoint may undo what an earlier read saw: every table moves.
  auto r = store::with_savepoint(conn, [&]() -> Result<void> { return fail(ApiError::db(1, "boom")); });
  ASSERT_FALSE(r);
  const auto goals_after_rollback = conn.table_version("goals");
  EXPECT_NE(goals_after_rollback, goals);
  (void)conn.execute_batch("BEGIN; UPDATE sync_state_meta SET pull_cursor = 'd'; ROLLBACK;");
  EXPECT_NE(conn.table_version("goals"), goals_after_rollback);

  // A commit by another connection to the same file moves every table.
  const auto before_other = conn.table_version("goals");
  {
    auto other = store::open_database(db.db_path());
    ASSERT_TRUE(other);
    // A number taken from one connection therefore cannot match by accident on another, which
    // would let stale data pass as fresh.
    EXPECT_NE(other->table_version("goals"), before_other);  // no two connections share a number
    ASSERT_TRUE(other->execute_batch("UPDATE sync_state_meta SET pull_cursor = 'e'"));
  }
  // The other connection's write did not run through conn, so conn has to notice the commit when
  // the version is asked for.
  EXPECT_NE(conn.table_version("goals"), before_other);
}

// changed_rows has two answers that look alike: an empty list means nothing changed, while nullopt
// means it cannot say and the caller has to read the whole table again. Returning the first in
// place of the second would leave readers with old rows.
TEST(ChangedRows, NamesTheRowsWrittenSinceAVersionOrNothing) {
  TempDb db;
  store::Connection& conn = db.conn();
  db.exec("CREATE TABLE t (v INTEGER)");
  db.exec("INSERT INTO t (rowid, v) VALUES (1, 0), (2, 0), (3, 0)");
  const auto seen = conn.table_version("t");
  EXPECT_EQ(conn.changed_rows("t", seen), std::vector<std::int64_t>{});
  EXPECT_EQ(conn.changed_rows("goals", conn.table_version("goals")), std::vector<std::int64_t>{});

  // Sorted, each row once, deleted rows included.
  db.exec("UPDATE t SET v = 1 WHERE rowid = 3; UPDATE t SET v = 2 WHERE rowid IN (1, 3); DELETE FROM t WHERE rowid = 2");
  // Row 3 was written twice and appears once; row 2 is gone from the table but is still named, so
  // a reader can drop it.
  EXPECT_EQ(conn.changed_rows("t", seen), (std::vector<std::int64_t>{1, 2, 3}));
  const auto later = conn.table_version("t");
  db.exec("INSERT INTO t (rowid, v) VALUES (9, 0)");
  // The starting number limits the answer: from later, just the new row 9 counts, not the earlier
  // changes to 1, 2 and 3.
  EXPECT_EQ(conn.changed_rows("t", later), std::vector<std::int64_t>{9});

  // Numbers it cannot answer for: never read, another connection's, ahead of it.
  EXPECT_EQ(conn.changed_rows("t", 0), std::nullopt);
  auto other = store::open_database(db.db_path());
  ASSERT_TRUE(other);
  EXPECT_EQ(conn.changed_rows("t", other->table_version("t")), std::nullopt);
  // One past the current number has not been reached, so an empty list would be a false promise.
  EXPECT_EQ(conn.changed_rows("t", conn.table_version("t") + 1), std::nullopt);

  // A long run of writes forgets the oldest rowids only: a recent number is
  // still answered row by row.
  const auto before_run = conn.table_version("t");
  // The run writes one row 1000 times, which exceeds what is remembered. before_run then gets
  // nullopt, while recent, taken after the run, still gets its exact answer of row 3.
  for (int i = 0; i < 1000; ++i) db.exec("UPDATE t SET v = v + 1 WHERE rowid = 1");
  const auto recent = conn.table_version("t");
  db.exec("UPDATE t SET v = 0 WHERE rowid = 3");
  EXPECT_EQ(conn.changed_rows("t", before_run), std::nullopt);
  EXPECT_EQ(conn.changed_rows("t", recent), std::vector<std::int64_t>{3});

  // A delete of every row, with or without WHERE, names each row it removed
  // (SQLite's truncate shortcut would report none).
  for (const char* sql : {"DELETE FROM t", "DELETE FROM main.t", "DELETE FROM t WHERE v IS NOT NULL"}) {
    SCOPED_TRACE(sql);
    // Puts the same three rows back for each statement. The version is read after this, so the
    // reset itself is not in the answer.
    db.exec("DELETE FROM t WHERE rowid > 0; INSERT INTO t (rowid, v) VALUES (1, 0), (2, 0), (3, 0)");
    const auto full = conn.table_version("t");
    db.exec(sql);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM t"), 0);
    EXPECT_NE(conn.table_version("t"), full);
    EXPECT_EQ(conn.changed_rows("t", full), (std::vector<std::int64_t>{1, 2, 3}));
  }
  db.exec("INSERT INTO t (rowid, v) VALUES (1, 0), (3, 0)");

  // A rollback, or another connection's commit, may have changed any row.
  const auto before_rollback = conn.table_version("t");
  db.exec("BEGIN; UPDATE t SET v = 5 WHERE rowid = 1; ROLLBACK");
  EXPECT_EQ(conn.changed_rows("t", before_rollback), std::nullopt);
  const auto before_other = conn.table_version("t");
  ASSERT_TRUE(other->execute_batch("UPDATE t SET v = 7 WHERE rowid = 3"));
  // The other connection's commit reaches the file, but the rowids it wrote are unknown to conn,
  // so row 3 cannot be named.
  EXPECT_EQ(conn.changed_rows("t", before_other), std::nullopt);
}
